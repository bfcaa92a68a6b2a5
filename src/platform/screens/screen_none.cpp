// The screen without a display: the picture is drawn for its file only.
// Nothing is kept here (the file's own buffer keeps the pixels); what is
// left is to show how far the drawing is, on standard error where that is a
// terminal: a bar, the percentage, the columns done and the time left, a
// few times a second, on one line that is cleared again at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/screens/palette.h"
#include "platform/screens/screen.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto progress_interval = std::chrono::milliseconds(250);
constexpr int bar_width = 30;

class NoScreen final : public Screen {
 public:
  NoScreen(int width, int height, int first, int last)
      : width_(width), height_(height), first_(first), last_(last),
        progress_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_shown_(start_) {}

  ~NoScreen() override {
    if (shown_) write_all(STDERR_FILENO, "\r\x1b[K");
  }
  NoScreen(const NoScreen&) = delete;
  NoScreen& operator=(const NoScreen&) = delete;

  int16_t maxx() const override { return static_cast<int16_t>(width_ - 1); }
  int16_t maxy() const override { return static_cast<int16_t>(height_ - 1); }
  int16_t maxcolor() const override { return palette_maxcolor; }

  void put(int16_t, int16_t, int16_t) override {}
  void column_drawn(int16_t x) override { drawn_ = x + 1; }

  void service() override {
    if (!progress_) return;
    auto now = Clock::now();
    if (now - last_shown_ < progress_interval) return;
    last_shown_ = now;
    show(now, std::max(0, drawn_ - first_));
  }

  void flush() override {}

  void complete() override {
    if (progress_) show(Clock::now(), last_ - first_ + 1);
  }

  bool takes_keys() const override { return false; }

 private:
  void show(Clock::time_point now, int done) {
    int total = last_ - first_ + 1;
    double part = static_cast<double>(done) / total;
    int filled = static_cast<int>(part * bar_width);
    std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(bar_width - filled), '.') + "]";
    char text[120];
    std::snprintf(text, sizeof text, " %3d%%  %d/%d columns", static_cast<int>(part * 100), done, total);
    bar += text;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    if (done >= total) {
      bar += "  done";
    } else if (done > 0) {
      long left = static_cast<long>(elapsed / part * (1 - part) + 0.5);
      std::snprintf(text, sizeof text, "  %ld:%02ld:%02ld left", left / 3600, left / 60 % 60, left % 60);
      bar += text;
    }
    bar += "\x1b[K";
    write_all(STDERR_FILENO, bar);
    shown_ = true;
  }

  int width_, height_, first_, last_;
  bool progress_;
  int drawn_ = 0;  // the columns before it are drawn
  bool shown_ = false;
  Clock::time_point start_, last_shown_;
};

}  // namespace

std::unique_ptr<Screen> open_no_screen(const Picture& p) {
  return std::make_unique<NoScreen>(p.width, p.height, p.first, last_column_drawn(p));
}

}  // namespace platform
