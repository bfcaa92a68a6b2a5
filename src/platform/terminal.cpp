#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// State reached from signal handlers: plain data, written before the
// handlers can see it.
struct Saved {
  bool terminal = false;
  termios modes{};
  volatile sig_atomic_t mode = 0;  // the InputMode in force
  std::array<char, 128> restore{};
  volatile sig_atomic_t restore_length = 0;
};
Saved saved;

// Async-signal-safe: write and tcsetattr only.
void restore_now() {
  int saved_errno = errno;
  if (saved.restore_length > 0) {
    write_all(STDOUT_FILENO, {saved.restore.data(), static_cast<size_t>(saved.restore_length)});
    saved.restore_length = 0;
  }
  if (saved.terminal && saved.mode != static_cast<int>(InputMode::original)) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.modes);
    saved.mode = static_cast<int>(InputMode::original);
  }
  errno = saved_errno;
}

void on_fatal_signal(int sig) {
  restore_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Restores at the normal end of the program, however main is left.
struct ExitGuard {
  ~ExitGuard() { restore_now(); }
};

}  // namespace

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the file went away: nothing more to write
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void install_terminal_guard() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  saved.terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved.modes) == 0;
  static ExitGuard guard;
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
  // A reader that went away must not kill the program with the terminal
  // still changed: writes just fail instead.
  ::signal(SIGPIPE, SIG_IGN);
}

bool input_is_terminal() {
  install_terminal_guard();
  return saved.terminal;
}

void set_input_mode(InputMode mode) {
  install_terminal_guard();
  if (!saved.terminal || saved.mode == static_cast<int>(mode)) return;
  termios t = saved.modes;
  if (mode == InputMode::line) {
    t.c_lflag |= ICANON | ECHO | ISIG;
  } else if (mode == InputMode::key) {
    t.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  }
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &t) == 0) saved.mode = static_cast<int>(mode);
}

void set_screen_restore(std::string_view bytes) {
  install_terminal_guard();
  saved.restore_length = 0;
  size_t n = std::min(bytes.size(), saved.restore.size());
  std::memcpy(saved.restore.data(), bytes.data(), n);
  saved.restore_length = static_cast<sig_atomic_t>(n);
}

void clear_screen_restore() { saved.restore_length = 0; }

void restore_terminal() { restore_now(); }

void break_program() {
  restore_now();
  ::signal(SIGINT, SIG_DFL);
  ::raise(SIGINT);
  std::_Exit(130);
}

}  // namespace platform
