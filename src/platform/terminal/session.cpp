#include "platform/terminal/session.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace platform {
namespace {

constexpr auto frame_interval = std::chrono::milliseconds(33);

}  // namespace

void take_terminal_for_picture(std::string_view restore) {
  set_input_mode(InputMode::key);
  set_screen_restore(picture_terminal(), restore);
}

TerminalSession::TerminalSession(int fd, Codes codes, int columns, int rows, bool entered)
    : fd_(fd), codes_(std::move(codes)), columns_(std::max(columns, 1)), rows_(std::max(rows, 1)) {
  if (fd_ == picture_terminal()) {
    HeldStops hold;
    take_terminal_for_picture(codes_.restore);
    // What came before the open is no concern of ours, but for the size:
    // the terminal may have changed it since it was measured for the grid.
    take_terminal_events();
    if (auto size = terminal_size()) columns_ = size->first, rows_ = size->second;
  }
  if (!entered) out_ = codes_.enter;
}

TerminalSession::~TerminalSession() {
  HeldStops hold;
  out_ += codes_.leave;
  send();
  if (fd_ == picture_terminal()) {
    clear_screen_restore();
    set_input_mode(InputMode::original);
  }
}

bool TerminalSession::frame_due() {
  if (fd_ == picture_terminal()) {
    if (unsigned events = take_terminal_events()) {
      events_ |= events;
      return true;
    }
  }
  return std::chrono::steady_clock::now() - last_frame_ >= frame_interval;
}

// After a continue the terminal is set up anew, after a resize everything
// is painted again for its new size. Taken with stops held, so that
// nothing of the picture is written between a stop's restore and this.
bool TerminalSession::take_events() {
  if (fd_ != picture_terminal()) return false;
  unsigned events = events_ | take_terminal_events();
  events_ = 0;
  if (!events) return false;
  bool resumed = events & terminal_resumed;
  if (resumed) take_terminal_for_picture(codes_.restore);  // the stop gave it back as it was found
  auto size = terminal_size();
  resize(size ? size->first : columns_, size ? size->second : rows_, resumed);
  return true;
}

std::optional<std::pair<int, int>> TerminalSession::terminal_size() const {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return std::pair<int, int>{ws.ws_col, ws.ws_row};
}

void TerminalSession::resize(int columns, int rows, bool reenter) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  if (reenter) out_ += codes_.enter;
  out_ += codes_.clear;
}

void TerminalSession::send() {
  if (out_.empty()) return;
  write_all(fd_, out_);
  out_.clear();
}

TerminalSession::Frame::Frame(TerminalSession& session) : session_(session) {
  repaint_ = session_.take_events();
  session_.last_frame_ = std::chrono::steady_clock::now();
}

TerminalSession::Frame::~Frame() { session_.send(); }

}  // namespace platform
