// Console services on a POSIX terminal (or a pipe, or a file): the text
// screen, the formatted reads, and the keyboard.
#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/output.h"
#include "platform/reader.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace con {
bool key_waiting = false;
int poll_countdown = 1;
}  // namespace con

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a lone Escape waits for the rest of a sequence.
constexpr int escape_wait_ms = 50;
// How often a wait for a key services a screen with its own keyboard.
constexpr int screen_wait_ms = 10;
// How often the poll before every step looks at the clock, and at the input.
constexpr int polls_per_clock_check = 256;
constexpr auto input_check_interval = std::chrono::milliseconds(1);

// Bytes read but not yet taken.
struct Buffer {
  std::vector<uint8_t> bytes;
  size_t head = 0;

  size_t available() const { return bytes.size() - head; }
  std::span<const uint8_t> pending() const { return {bytes.data() + head, available()}; }
  uint8_t front() const { return bytes[head]; }
  void append(std::span<const uint8_t> more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
  void consume(size_t n) {
    head += n;
    if (head >= bytes.size()) {
      bytes.clear();
      head = 0;
    }
  }
};

// The keyboard and the line input read the same standard input, but as
// two streams: what a line read leaves on its line (the rest of it, its
// line end) stays for the next line read and is never taken for a key,
// while keys typed before a line read begins are part of that line.
struct Input {
  int fd = STDIN_FILENO;
  bool terminal = false;  // fd is the terminal whose modes are managed
  bool ended = false;       // no more bytes will come
  bool lines_ended = false; // Ctrl-D on the terminal: no more lines, keys still come
  Buffer keys;   // bytes for getch and kbhit
  Buffer line;   // bytes for the formatted reads
  std::deque<int16_t> codes;  // keys of other keyboards
  int16_t second = -1;        // the scan code after a 0
  Clock::time_point last_check{};

  bool any_key() const { return second >= 0 || !codes.empty() || keys.available() > 0; }
};

Input& input() {
  static Input in = [] {
    Input i;
    i.terminal = input_is_terminal();
    return i;
  }();
  return in;
}

// Reads what the input has, waiting at most timeout_ms (-1: as long as it
// takes). True when bytes came or the input ended.
bool fill(Buffer& into, int timeout_ms) {
  Input& in = input();
  if (in.ended) return false;
  if (in.fd < 0) {
    in.ended = true;
    return true;
  }
  // A signal for the screen (a resize, a continue after a stop) ends the
  // wait too, so that the screen is serviced at once.
  pollfd fds[2] = {{in.fd, POLLIN, 0}, {terminal_event_fd(), POLLIN, 0}};
  pollfd& p = fds[0];
  int r = ::poll(fds, 2, timeout_ms);
  if (fds[1].revents & POLLIN) drain_terminal_event_fd();
  if (r <= 0 || p.revents == 0) return false;
  if (p.revents & POLLNVAL) {
    in.ended = true;
    return true;
  }
  uint8_t chunk[4096];
  ssize_t n = ::read(in.fd, chunk, sizeof chunk);
  if (n > 0) {
    into.append({chunk, static_cast<size_t>(n)});
    return true;
  }
  if (n == 0 && &into == &in.line && in.terminal) {
    in.lines_ended = true;  // Ctrl-D at the start of a line
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    in.ended = true;
    return true;
  }
  return false;
}

// Waits a little without input to wait for.
void pause_ms(int ms) { ::poll(nullptr, 0, ms); }

// The lines of the console, for the formatted reads.
class LineSource final : public ByteSource {
 public:
  int peek() override {
    Input& in = input();
    while (in.line.available() == 0) {
      if (in.keys.available() > 0) {
        in.line.append(in.keys.pending());
        in.keys.consume(in.keys.available());
        con::key_waiting = in.any_key();
        continue;
      }
      if (in.ended || in.lines_ended) return -1;
      if (in.terminal) set_input_mode(InputMode::line);
      fill(in.line, -1);
    }
    return in.line.front();
  }
  void take() override { input().line.consume(1); }
};

// Takes the first key of what the terminal sent, if it is complete.
bool take_terminal_key(bool complete, int& code) {
  Input& in = input();
  DecodedKey k = decode_terminal_key(in.keys.pending(), complete || in.ended);
  if (k.status != DecodedKey::Status::key) return false;
  in.keys.consume(k.length);
  if (k.code == 0 && k.scan != 0) in.second = k.scan;
  code = k.code & 0xff;
  return true;
}

// A break key is the first key waiting: Ctrl-C typed on the terminal or in
// a window.
bool break_waiting() {
  Input& in = input();
  if (!in.codes.empty()) return in.codes.front() == 3;
  return in.terminal && in.keys.available() > 0 && in.keys.front() == 3;
}

}  // namespace

void push_key(int16_t code) {
  // noticed by the next poll, which also tells a break key from others
  input().codes.push_back(code);
}

void push_extended_key(int16_t scan_code) {
  input().codes.push_back(0);
  input().codes.push_back(scan_code);
}

void feed_terminal_bytes(std::span<const uint8_t> bytes) {
  Input& in = input();
  Buffer typed;
  typed.append(bytes);
  typed.append(in.keys.pending());
  in.keys = std::move(typed);
  con::key_waiting = in.any_key();
}

void attach_console_input(int fd) {
  Input& in = input();
  in = Input{};
  in.fd = fd;
  in.terminal = fd == STDIN_FILENO && input_is_terminal();
  con::key_waiting = false;
  con::poll_countdown = 1;
}

}  // namespace platform

using namespace platform;

void clrscr() {
  if (::isatty(STDOUT_FILENO)) con::printf("\x1b[H\x1b[2J");
}

int getch() {
  Input& in = input();
  int code = 0;
  if (in.second >= 0) {
    code = in.second;
    in.second = -1;
    con::key_waiting = in.any_key();
    return code;
  }
  Screen* screen = current_screen();
  if (screen) screen->flush();
  if (screen && !screen->takes_keys()) return 0;  // no one to press it
  bool complete = false;
  for (;;) {
    // again each time: a stop and continue gives the terminal back meanwhile
    if (in.terminal) set_input_mode(InputMode::key);
    if (!in.codes.empty()) {
      code = in.codes.front() & 0xff;
      in.codes.pop_front();
      break;
    }
    if (in.keys.available() > 0) {
      if (take_terminal_key(complete, code)) break;
      // the start of a sequence: wait briefly for the rest
      if (!fill(in.keys, escape_wait_ms)) complete = true;
      continue;
    }
    bool window = screen && screen->has_keyboard();
    if (in.ended && !window) {
      code = end_of_input_byte;
      break;
    }
    if (in.ended)
      pause_ms(screen_wait_ms);
    else
      fill(in.keys, window ? screen_wait_ms : -1);
    if (screen) screen->service();
  }
  con::key_waiting = in.any_key();
  return code;
}

namespace con {

int kbhit_slow() {
  poll_countdown = polls_per_clock_check;
  Input& in = input();
  Screen* drawn = current_screen();
  if (drawn && !drawn->takes_keys()) {
    // No key is read; Ctrl-C on the terminal is the terminal's break.
    if (in.terminal) set_input_mode(InputMode::line);
    drawn->service();
    return 0;
  }
  auto now = Clock::now();
  if (now - in.last_check < input_check_interval) return key_waiting;
  in.last_check = now;
  if (!in.ended) {
    if (in.terminal) set_input_mode(InputMode::key);
    fill(in.keys, 0);
  }
  if (Screen* screen = current_screen()) screen->service();
  if (break_waiting()) break_program();
  key_waiting = in.any_key();
  return key_waiting;
}

void printf(const char* text) {
  install_terminal_guard();  // before the first write: a reader gone must not kill us
  write_all(STDOUT_FILENO, text);
}

int scanf(const char* format, double* value) {
  LineSource source;
  input().second = -1;
  if (std::strcmp(format, "%lf") != 0) return 0;
  int result = read_double(source, value);
  note_value(*value);  // for the picture's file
  return result;
}

int scanf(const char* format, int16_t* value) {
  LineSource source;
  input().second = -1;
  if (std::strcmp(format, "%i") != 0) return 0;
  int result = read_int16(source, value);
  note_value(*value);
  return result;
}

}  // namespace con
