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

struct Input {
  int fd = STDIN_FILENO;
  bool terminal = false;  // fd is the terminal whose modes are managed
  bool ended = false;
  std::vector<uint8_t> bytes;  // read but not yet taken
  size_t head = 0;
  std::deque<int16_t> codes;  // keys of other keyboards
  int16_t second = -1;        // the scan code after a 0
  Clock::time_point last_check{};

  size_t available() const { return bytes.size() - head; }
  std::span<const uint8_t> pending() const { return {bytes.data() + head, available()}; }

  void consume(size_t n) {
    head += n;
    if (head >= bytes.size()) {
      bytes.clear();
      head = 0;
    }
  }

  bool any_key() const { return second >= 0 || !codes.empty() || available() > 0; }
};

Input& input() {
  static Input in = [] {
    Input i;
    i.terminal = input_is_terminal();
    return i;
  }();
  return in;
}

void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Reads what the input has, waiting at most timeout_ms (-1: as long as it
// takes). True when bytes came or the input ended.
bool fill(int timeout_ms) {
  Input& in = input();
  if (in.ended) return false;
  if (in.fd < 0) {
    in.ended = true;
    return true;
  }
  pollfd p{in.fd, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r <= 0) return false;
  if (p.revents & POLLNVAL) {
    in.ended = true;
    return true;
  }
  uint8_t chunk[4096];
  ssize_t n = ::read(in.fd, chunk, sizeof chunk);
  if (n > 0) {
    in.bytes.insert(in.bytes.end(), chunk, chunk + n);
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
    while (in.available() == 0) {
      if (in.ended) return -1;
      if (in.terminal) set_input_mode(InputMode::line);
      fill(-1);
    }
    return in.bytes[in.head];
  }
  void take() override { input().consume(1); }
};

// Takes the first key of what the terminal sent, if it is complete.
bool take_terminal_key(bool complete, int& code) {
  Input& in = input();
  DecodedKey k = decode_terminal_key(in.pending(), complete || in.ended);
  if (k.status != DecodedKey::Status::key) return false;
  in.consume(k.length);
  if (k.code == 0 && k.scan != 0) in.second = k.scan;
  code = k.code & 0xff;
  return true;
}

// A break key is the first key waiting: Ctrl-C typed on the terminal or in
// a window.
bool break_waiting() {
  Input& in = input();
  if (!in.codes.empty()) return in.codes.front() == 3;
  return in.terminal && in.available() > 0 && in.bytes[in.head] == 3;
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
  if (in.terminal) set_input_mode(InputMode::key);
  bool complete = false;
  for (;;) {
    if (!in.codes.empty()) {
      code = in.codes.front() & 0xff;
      in.codes.pop_front();
      break;
    }
    if (in.available() > 0) {
      if (take_terminal_key(complete, code)) break;
      // the start of a sequence: wait briefly for the rest
      if (!fill(escape_wait_ms)) complete = true;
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
      fill(window ? screen_wait_ms : -1);
    if (screen) screen->service();
  }
  con::key_waiting = in.any_key();
  return code;
}

namespace con {

int kbhit_slow() {
  poll_countdown = polls_per_clock_check;
  Input& in = input();
  auto now = Clock::now();
  if (now - in.last_check < input_check_interval) return key_waiting;
  in.last_check = now;
  if (!in.ended) {
    if (in.terminal) set_input_mode(InputMode::key);
    fill(0);
  }
  if (Screen* screen = current_screen()) screen->service();
  if (break_waiting()) break_program();
  key_waiting = in.any_key();
  return key_waiting;
}

void printf(const char* text) { write_all(STDOUT_FILENO, text, std::strlen(text)); }

int scanf(const char* format, double* value) {
  LineSource source;
  input().second = -1;
  if (std::strcmp(format, "%lf") != 0) return 0;
  return read_double(source, value);
}

int scanf(const char* format, int16_t* value) {
  LineSource source;
  input().second = -1;
  if (std::strcmp(format, "%i") != 0) return 0;
  return read_int16(source, value);
}

}  // namespace con
