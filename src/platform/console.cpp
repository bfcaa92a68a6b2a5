// Console services on a POSIX terminal (or a pipe, or a file): the run's
// keyboard and its one wait, the text screen, and the original's calls
// that reach them.
#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/reads/reader.h"
#include "platform/screens/screen.h"
#include "platform/terminal/description.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

// How often the poll before every step looks at the clock, and at the input.
constexpr int polls_per_clock_check = 256;
constexpr auto input_check_interval = std::chrono::milliseconds(1);

}  // namespace

// Whether the keyboard is the terminal, learnt at the first look: it
// installs the terminal's guard, as the first write of text does.
Run::Keyboard& Run::keyboard() {
  Keyboard& k = keyboard_;
  if (!k.known) {
    k.known = true;
    k.terminal = k.fd == STDIN_FILENO && input_is_terminal();
  }
  return k;
}

// Keys are taken unless the open screen takes none.
bool Run::taking_keys() const { return !screen_ || screen_->takes_keys(); }

// The open screen has a keyboard of its own (a window): its keys may still
// come after the input has ended.
bool Run::window() const { return screen_ && screen_->has_keyboard(); }

// -- the one wait ----------------------------------------------------------
//
// Every wait for input is this one: for the menu's key, the dialogue's
// lines, the poll while drawing, the last key and the explorer's events.
// Each reads the same way into the one queue, which drops the terminal's
// answers, makes its mouse reports events and notes the end of the input;
// each waits for the rest of a key begun on the terminal the same way; and
// what each takes from the queue is its own. The screen is serviced by the
// loops around the wait, after it wakes.

// A key begun on the terminal (a lone Escape, a sequence begun) waits for
// the rest of its bytes as long as the queue would have it wait since the
// last bytes came: how much of that is left, and what is settled once it
// has passed. Input that is not a terminal has no such wait: a key there is
// whole when its bytes are, or at the end of the input.
int Run::waited_ms() const {
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - keyboard_.last_bytes).count();
  return static_cast<int>(std::min<long long>(waited, 1 << 30));
}

int Run::rest_wait_ms() const { return std::max(0, keyboard_.queue.rest_wait_ms() - waited_ms()); }

void Run::settle_waited() {
  if (keyboard_.terminal && keyboard_.queue.held()) keyboard_.queue.settle(waited_ms());
}

// Waits at most timeout_ms (-1: as long as it takes; 0: only looks) until
// something comes, and takes it: the input's bytes into the queue (where
// the input has not ended), and where keys are read, what was typed in a
// screen with a keyboard of its own. A signal for the screen (a resize, a
// continue after a stop) ends the wait too. A key begun on the terminal
// cuts the wait to what is left of its own. True when bytes came, the input
// ended or the screen's keys were taken.
bool Run::wait(Reading reading, int timeout_ms) {
  Keyboard& k = keyboard();
  if (!k.queue.ended() && k.fd < 0) {
    k.queue.end_input();
    return true;
  }
  if (k.terminal && (k.queue.held() || k.queue.front_incomplete())) {
    int rest = rest_wait_ms();
    timeout_ms = timeout_ms < 0 ? rest : std::min(timeout_ms, rest);
  }
  Screen* keyboard_screen = reading == Reading::keys && window() ? screen_.get() : nullptr;
  pollfd fds[3] = {{k.queue.ended() ? -1 : k.fd, POLLIN, 0},
                   {terminal_event_fd(), POLLIN, 0},
                   {keyboard_screen ? keyboard_screen->keyboard_fd() : -1, POLLIN, 0}};
  int r = ::poll(fds, keyboard_screen ? 3 : 2, timeout_ms);
  if (fds[1].revents & POLLIN) drain_terminal_event_fd();
  bool came = r > 0 && fds[0].revents != 0 && read_input(reading, fds[0].revents);
  if (keyboard_screen && keyboard_screen->take_input(k.queue)) came = true;
  return came;
}

// Reads what the input has, once poll has said so: false where nothing
// came after all.
bool Run::read_input(Reading reading, short revents) {
  Keyboard& k = keyboard_;
  if (revents & POLLNVAL) {
    k.queue.end_input();
    return true;
  }
  uint8_t chunk[4096];
  ssize_t n = ::read(k.fd, chunk, sizeof chunk);
  if (n > 0) {
    k.last_bytes = Clock::now();
    k.queue.add_bytes({chunk, static_cast<size_t>(n)});
    // Inside tmux, the terminal's focus back: tmux has painted the pane.
    if (k.queue.take_focus_in()) notify_terminal_event(terminal_exposed);
    return true;
  }
  if (n == 0 && reading == Reading::lines && k.terminal) {
    k.queue.end_lines();  // Ctrl-D at the start of a line: keys still come
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    k.queue.end_input();
    return true;
  }
  return false;
}

// -- what each takes -------------------------------------------------------

// Keys left after the one taken are reported by the next poll, which asks
// the screen first.
int Run::key() {
  Keyboard& k = keyboard();
  if (screen_) screen_->flush();
  // A screen that takes no keys is not waited for.
  if (!taking_keys()) return end_of_input_byte;
  for (;;) {
    // again each time: a stop and continue gives the terminal back meanwhile
    if (k.terminal) set_input_mode(InputMode::key);
    // A key begun on the terminal is whole once its rest has not come soon
    // (a wait that the window's keys end early is no end of its bytes).
    settle_waited();
    if (auto code = k.queue.take_code(false)) return *code;
    // Only the window's keys may still come once the input has ended.
    if (k.queue.ended() && !window()) return end_of_input_byte;
    wait(Reading::keys, -1);
    if (screen_) screen_->service();
  }
}

bool Run::poll() {
  fast_.countdown = polls_per_clock_check;
  Keyboard& k = keyboard();
  if (!taking_keys()) {
    // Nothing is read: Ctrl-C on the terminal breaks by its signal, which
    // the line mode keeps.
    if (k.terminal) set_input_mode(InputMode::line);
    screen_->service();
    fast_.key_waiting = false;
    return false;
  }
  auto now = Clock::now();
  if (now - k.last_check < input_check_interval) return fast_.key_waiting;
  k.last_check = now;
  if (k.terminal && !k.queue.ended()) set_input_mode(InputMode::key);
  wait(Reading::keys, 0);
  settle_waited();
  if (screen_) screen_->service();
  // A break key is the first key waiting: Ctrl-C typed on the terminal or
  // in a window.
  if (k.queue.next_is(3, k.terminal)) break_program();
  k.queue.refresh(true);
  return fast_.key_waiting;
}

InputEvent Run::event(int timeout_ms) {
  Keyboard& k = keyboard();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (k.terminal) set_input_mode(InputMode::key);
    InputEvent e;
    if (auto mouse = k.queue.take_mouse()) {
      e.kind = InputEvent::Kind::mouse;
      e.mouse = *mouse;
      return e;
    }
    settle_waited();
    if (auto code = k.queue.take_code(!k.terminal)) {
      e.kind = InputEvent::Kind::key;
      e.key.code = *code;
      if (*code == 0) e.key.scan = k.queue.take_code(true).value_or(0);
      if (e.key.code == 3 && e.key.scan == 0) break_program();
      return e;
    }
    if (k.queue.ended() && !window()) {
      e.kind = InputEvent::Kind::ended;
      return e;
    }
    int left = timeout_ms < 0 ? -1
                              : static_cast<int>(std::max<long long>(
                                    0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    bool came = wait(Reading::keys, left);
    if (screen_) screen_->service();
    // the explorer gives the screen its new grid, or its status line for its width now
    if (screen_ && (screen_->grid_pending() || screen_->status_stale())) return e;
    if (!came && timeout_ms >= 0 && Clock::now() >= deadline) return e;
  }
}

int Run::line_peek() {
  Keyboard& k = keyboard();
  for (;;) {
    int c = k.queue.line_peek();
    if (c >= 0) return c;
    if (k.queue.lines_ended()) return -1;
    if (k.terminal) set_input_mode(InputMode::line);
    // What is held waits for its rest as where keys are read: a sequence
    // cut off, or a paste whose end does not come, holds up no line.
    wait(Reading::lines, -1);
    settle_waited();
    if (screen_) screen_->service();
  }
}

// -- the text screen -------------------------------------------------------

int Run::text_output() const {
  if (settings_.explore)
    if (int fd = open_picture_terminal(true); fd >= 0) return fd;
  return STDOUT_FILENO;
}

void Run::write_text(std::string_view text) {
  install_terminal_guard();  // before the first write: a reader gone must not kill us
  write_all(text_output(), text);
}

void Run::clear_text() {
  if (::isatty(text_output())) write_text("\x1b[H\x1b[2J");
}

namespace {

// The lines of the console, for the formatted reads.
class LineSource final : public ByteSource {
 public:
  explicit LineSource(Run& run) : run_(run) {}
  int peek() override { return run_.line_peek(); }
  void take() override { run_.line_take(); }

 private:
  Run& run_;
};

}  // namespace

}  // namespace platform

using platform::held_run;

void clrscr() { held_run().clear_text(); }

int getch() { return held_run().key(); }

namespace con {

int kbhit_slow() { return held_run().poll(); }

void printf(const char* text) { held_run().write_text(text); }

int scanf(const char* format, double* value) {
  platform::Run& run = held_run();
  platform::LineSource source(run);
  if (std::strcmp(format, "%lf") != 0) return 0;
  int result = platform::read_double(source, value);
  run.outcome().note_read(result == platform::read_stored);  // for the outcome, should no picture come of it
  return result;
}

int scanf(const char* format, int16_t* value) {
  platform::Run& run = held_run();
  platform::LineSource source(run);
  if (std::strcmp(format, "%i") != 0) return 0;
  int result = platform::read_int16(source, value);
  run.outcome().note_read(result == platform::read_stored);
  return result;
}

}  // namespace con
