// The screen without a display: the picture is drawn for its file only.
// Nothing is kept here (the file's own buffer keeps the pixels); what is
// left is to show how far the drawing is, on standard error where that is a
// terminal: a bar, the percentage, the columns done and the time left, a
// few times a second and at once after a resize, fitted to the terminal's
// width, on one line that is cleared again at the end (and ended, where
// the program ends otherwise).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/images/palette.h"
#include "platform/screens/progress.h"
#include "platform/screens/screen.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto progress_interval = std::chrono::milliseconds(250);

class NoScreen final : public Screen {
 public:
  NoScreen(int width, int height, int first, int last)
      : width_(width), height_(height), first_(first), last_(last),
        progress_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_shown_(start_) {}

  ~NoScreen() override {
    if (!shown_) return;
    write_all(STDERR_FILENO, "\r\x1b[K");
    set_error_line_open(false);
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
    // A resize, or a continue after a stop: shown again at once, to the width now.
    bool again = take_terminal_events() != 0;
    if (!again && now - last_shown_ < progress_interval) return;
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
    long left = -1;
    if (done > 0 && done < total) {
      double part = static_cast<double>(done) / total;
      double elapsed = std::chrono::duration<double>(now - start_).count();
      left = static_cast<long>(elapsed / part * (1 - part) + 0.5);
    }
    std::string line = "\r";
    line += progress_line(done, total, left, terminal_columns(STDERR_FILENO));
    line += "\x1b[K";
    set_error_line_open(true);
    write_all(STDERR_FILENO, line);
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
