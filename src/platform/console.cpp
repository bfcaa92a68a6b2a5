// Console services on a POSIX terminal (or a pipe, or a file): the text
// screen, the formatted reads, and the keyboard.
#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "platform/keys/key_queue.h"
#include "platform/keys/keyboard.h"
#include "platform/reads/reader.h"
#include "platform/run/outcome.h"
#include "platform/run/settings.h"
#include "platform/screens/screen.h"
#include "platform/terminal/terminal.h"

namespace con {
bool key_waiting = false;
int poll_countdown = 1;
}  // namespace con

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often the poll before every step looks at the clock, and at the input.
constexpr int polls_per_clock_check = 256;
constexpr auto input_check_interval = std::chrono::milliseconds(1);

// Standard input and the one key queue that all its bytes, and the keys of
// any other keyboard, go into.
struct Input {
  int fd = STDIN_FILENO;
  bool terminal = false;  // fd is the terminal whose modes are managed
  KeyQueue queue{&con::key_waiting};
  Clock::time_point last_check{};
  Clock::time_point last_bytes{};  // when bytes last came
};

// Where the text goes (the menu, the dialogue's prompts): standard output;
// for the explorer, whose standard output keeps the command line it prints,
// the terminal it draws on.
int text_output() {
  if (settings().explore)
    if (int fd = open_picture_terminal(true); fd >= 0) return fd;
  return STDOUT_FILENO;
}

Input& input() {
  static Input in = [] {
    Input i;
    i.terminal = input_is_terminal();
    i.queue.set_utf8(locale_is_utf8());
    return i;
  }();
  return in;
}

// Keys are taken unless the open screen takes none.
bool taking_keys() {
  Screen* screen = current_screen();
  return !screen || screen->takes_keys();
}

enum class Reading { keys, lines };

// Waits at most timeout_ms (-1: as long as it takes) until fd is readable
// (none for -1); returns what poll says of fd. A signal for the screen (a
// resize, a continue after a stop) ends the wait too, and so do keys typed
// in a screen with its own keyboard while keys are read, so that the screen
// is serviced at once.
short wait_readable(int fd, int timeout_ms, Reading reading) {
  Screen* screen = current_screen();
  int keyboard = reading == Reading::keys && screen ? screen->keyboard_fd() : -1;
  pollfd fds[3] = {{fd, POLLIN, 0}, {terminal_event_fd(), POLLIN, 0}, {keyboard, POLLIN, 0}};
  int r = ::poll(fds, keyboard >= 0 ? 3 : 2, timeout_ms);
  if (fds[1].revents & POLLIN) drain_terminal_event_fd();
  return r > 0 ? fds[0].revents : 0;
}

// Reads what the input has, waiting at most timeout_ms (-1: as long as it
// takes). True when bytes came or the input ended.
bool fill(int timeout_ms, Reading reading = Reading::keys) {
  Input& in = input();
  if (in.queue.ended()) return false;
  if (in.fd < 0) {
    in.queue.end_input();
    return true;
  }
  short revents = wait_readable(in.fd, timeout_ms, reading);
  if (revents == 0) return false;
  if (revents & POLLNVAL) {
    in.queue.end_input();
    return true;
  }
  uint8_t chunk[4096];
  ssize_t n = ::read(in.fd, chunk, sizeof chunk);
  if (n > 0) {
    in.last_bytes = Clock::now();
    in.queue.add_bytes({chunk, static_cast<size_t>(n)});
    // Inside tmux, the terminal's focus back: tmux has painted the pane.
    if (in.queue.take_focus_in()) notify_terminal_event(terminal_exposed);
    return true;
  }
  if (n == 0 && reading == Reading::lines && in.terminal) {
    in.queue.end_lines();  // Ctrl-D at the start of a line: keys still come
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    in.queue.end_input();
    return true;
  }
  return false;
}

// A key begun on the terminal (a lone Escape, a sequence begun) waits for
// the rest of its bytes as long as the queue would have it wait since the
// last bytes came: how much of that is left, and what is settled once it
// has passed. Input that is not a terminal has no such wait: a key there is
// whole when its bytes are, or at the end of the input.
int waited_ms(const Input& in) {
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - in.last_bytes).count();
  return static_cast<int>(std::min<long long>(waited, 1 << 30));
}
int rest_wait_ms(const Input& in) { return std::max(0, in.queue.rest_wait_ms() - waited_ms(in)); }
void settle_waited(Input& in) {
  if (in.terminal && in.queue.held()) in.queue.settle(waited_ms(in));
}

// The lines of the console, for the formatted reads.
class LineSource final : public ByteSource {
 public:
  int peek() override {
    Input& in = input();
    for (;;) {
      int c = in.queue.line_peek();
      if (c >= 0) return c;
      if (in.queue.lines_ended()) return -1;
      if (in.terminal) set_input_mode(InputMode::line);
      // What is held waits for its rest as where keys are read: a sequence
      // cut off, or a paste whose end does not come, holds up no line.
      if (!fill(in.terminal && in.queue.held() ? rest_wait_ms(in) : -1, Reading::lines)) settle_waited(in);
    }
  }
  void take() override { input().queue.line_take(); }
};

// A break key is the first key waiting: Ctrl-C typed on the terminal or in
// a window.
bool break_waiting() {
  Input& in = input();
  return in.queue.next_is(3, in.terminal);
}

}  // namespace

void push_key(int16_t code) {
  // noticed by the next poll, which also tells a break key from others
  input().queue.add_key({code, 0});
}

void push_extended_key(int16_t scan_code) { input().queue.add_key({0, scan_code}); }
void push_mouse(const MouseEvent& mouse) { input().queue.add_mouse(mouse); }

void feed_terminal_bytes(std::span<const uint8_t> bytes) { input().queue.add_bytes(bytes); }

InputEvent wait_input(int timeout_ms) {
  Input& in = input();
  Screen* screen = current_screen();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (in.terminal) set_input_mode(InputMode::key);
    if (auto mouse = in.queue.take_mouse()) {
      InputEvent e;
      e.kind = InputEvent::Kind::mouse;
      e.mouse = *mouse;
      return e;
    }
    settle_waited(in);
    {
      if (auto code = in.queue.take_code(!in.terminal)) {
        InputEvent e;
        e.kind = InputEvent::Kind::key;
        e.key.code = *code;
        if (*code == 0) e.key.scan = in.queue.take_code(true).value_or(0);
        if (e.key.code == 3 && e.key.scan == 0) break_program();
        return e;
      }
    }
    bool window = screen && screen->has_keyboard();
    if (in.queue.ended() && !window) {
      InputEvent e;
      e.kind = InputEvent::Kind::ended;
      return e;
    }
    int wait = timeout_ms < 0 ? -1
                              : static_cast<int>(std::max<long long>(
                                    0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    if (in.queue.ended()) {
      // Only the window's keys are still to come.
      wait_readable(-1, wait, Reading::keys);
      screen->service();
      if (screen->grid_pending()) return {};
      if (timeout_ms >= 0 && Clock::now() >= deadline) return {};
      continue;
    }
    // A key begun: its rest comes soon or never.
    if (in.queue.held() || in.queue.front_incomplete()) {
      int rest = rest_wait_ms(in);
      wait = wait < 0 ? rest : std::min(wait, rest);
    }
    bool got = fill(wait);
    if (screen) screen->service();
    // the explorer gives the screen its new grid, or its status line for its width now
    if (screen && (screen->grid_pending() || screen->status_stale())) return {};
    if (!got && timeout_ms >= 0 && Clock::now() >= deadline) return {};
  }
}

void attach_console_input(int fd) {
  Input& in = input();
  bool utf8 = locale_is_utf8();
  in = Input{};
  in.fd = fd;
  in.terminal = fd == STDIN_FILENO && input_is_terminal();
  in.queue.set_utf8(utf8);
  con::key_waiting = false;
  con::poll_countdown = 1;
}

}  // namespace platform

using namespace platform;

void clrscr() {
  if (::isatty(text_output())) con::printf("\x1b[H\x1b[2J");
}

int getch() {
  Input& in = input();
  Screen* screen = current_screen();
  if (screen) screen->flush();
  // A screen that takes no keys is not waited for.
  if (!taking_keys()) return end_of_input_byte;
  int code;
  for (;;) {
    // again each time: a stop and continue gives the terminal back meanwhile
    if (in.terminal) set_input_mode(InputMode::key);
    if (auto taken = in.queue.take_code(false)) {
      code = *taken;
      break;
    }
    bool window = screen && screen->has_keyboard();
    if (in.queue.front_incomplete()) {
      // A key begun: on the terminal, its rest comes soon or never (a wait
      // that the window's keys end early is no end of its bytes: what is
      // settled is what has waited its whole time since its last bytes).
      if (!fill(in.terminal ? rest_wait_ms(in) : -1)) settle_waited(in);
      if (screen) screen->service();
      continue;
    }
    if (in.queue.ended() && !window) {
      code = end_of_input_byte;
      break;
    }
    if (in.queue.ended())
      wait_readable(-1, -1, Reading::keys);  // only the window's keys are still to come
    else
      fill(-1);
    if (screen) screen->service();
  }
  // Keys left are reported by the next poll, which asks the screen first.
  return code;
}

namespace con {

int kbhit_slow() {
  poll_countdown = polls_per_clock_check;
  Input& in = input();
  Screen* screen = current_screen();
  if (!taking_keys()) {
    // Nothing is read: Ctrl-C on the terminal breaks by its signal, which
    // the line mode keeps.
    if (in.terminal) set_input_mode(InputMode::line);
    screen->service();
    key_waiting = false;
    return 0;
  }
  auto now = Clock::now();
  if (now - in.last_check < input_check_interval) return key_waiting;
  in.last_check = now;
  if (!in.queue.ended()) {
    if (in.terminal) set_input_mode(InputMode::key);
    fill(0);
  }
  // A key begun on the terminal is whole once its rest has not come soon.
  settle_waited(in);
  if (screen) screen->service();
  if (break_waiting()) break_program();
  in.queue.refresh(true);
  return key_waiting;
}

void printf(const char* text) {
  install_terminal_guard();  // before the first write: a reader gone must not kill us
  write_all(text_output(), text);
}

int scanf(const char* format, double* value) {
  LineSource source;
  if (std::strcmp(format, "%lf") != 0) return 0;
  int result = read_double(source, value);
  note_read(result == read_stored);  // for the outcome, should no picture come of it
  return result;
}

int scanf(const char* format, int16_t* value) {
  LineSource source;
  if (std::strcmp(format, "%i") != 0) return 0;
  int result = read_int16(source, value);
  note_read(result == read_stored);
  return result;
}

}  // namespace con
