#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/terminal/signals.h"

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
  volatile sig_atomic_t restore_fd = STDOUT_FILENO;  // where the restore bytes go
  volatile sig_atomic_t error_line_open = 0;
};
Saved saved;

// The modes in force are not known (the program was stopped and continued,
// and whoever had the terminal meanwhile may have changed them).
constexpr sig_atomic_t mode_unknown = -1;

// Job control and resizes, for the open screen: the handlers set a bit and
// write a byte to a pipe that every wait for input polls too.
std::atomic<unsigned> events{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
int event_pipe[2] = {-1, -1};

void notify(unsigned event) {
  int saved_errno = errno;
  events.fetch_or(event);
  if (event_pipe[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(event_pipe[1], &byte, 1);  // full: already readable
  }
  errno = saved_errno;
}

// Async-signal-safe: write and tcsetattr only.
void restore_now() {
  int saved_errno = errno;
  if (saved.error_line_open) {
    saved.error_line_open = 0;
    write_all(STDERR_FILENO, "\n");
  }
  if (saved.restore_length > 0) {
    write_all(saved.restore_fd, {saved.restore.data(), static_cast<size_t>(saved.restore_length)});
    saved.restore_length = 0;
  }
  if (saved.terminal && saved.mode != static_cast<int>(InputMode::original)) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.modes);
    saved.mode = static_cast<int>(InputMode::original);
  }
  errno = saved_errno;
}

// The file to remove when a signal ends the program. The flag is an atomic
// (lock-free, so safe in a handler): a handler on another thread sees the
// whole name or none.
std::array<char, 4096> removal{};
std::atomic<bool> removal_set{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void remove_pending_file() {
  if (removal_set.exchange(false, std::memory_order_acquire)) ::unlink(removal.data());
}

void on_fatal_signal(int sig) {
  remove_pending_file();
  restore_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Held while the program's thread changes the input modes, and for good by
// a thread that ends the program, which must have the last word.
std::mutex mode_change;
volatile sig_atomic_t ending = 0;

// Stops held off (a frame being written), and the stop that came meanwhile.
std::atomic<int> stops_held{0};
static_assert(std::atomic<int>::is_always_lock_free);
volatile sig_atomic_t stop_deferred = 0;

// Counts the stops and continues, so that a change of the modes can tell
// that one came between the change and its record.
std::atomic<unsigned> stops{0};

// A stop from outside (or Ctrl-Z at a line read): the terminal is given back
// as it was found for the time of the stop.
void on_stop_signal(int sig) {
  if (stops_held.load() > 0) {
    stop_deferred = sig;  // taken when the hold ends
    return;
  }
  int saved_errno = errno;
  restore_now();
  ::signal(sig, SIG_DFL);
  unblock_signal(sig);
  ::raise(sig);  // stopped here until continued (at once where no one can continue us)
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  saved.mode = mode_unknown;
  stops.fetch_add(1);
  notify(terminal_resumed);
  errno = saved_errno;
}

// Continued, after our own stop or after one we could not see (SIGSTOP).
void on_continue_signal(int) {
  saved.mode = mode_unknown;
  stops.fetch_add(1);
  notify(terminal_resumed);
}

void on_resize_signal(int) { notify(terminal_resized); }

// A descriptor of our own that is not one of the standard three, even when
// they were closed at the start.
int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

void open_event_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  int read_end = above_standard(fds[0]);
  int write_end = above_standard(fds[1]);
  if (read_end < 0 || write_end < 0) return;
  event_pipe[0] = read_end;
  event_pipe[1] = write_end;
}

// A signal the program was started with ignored (SIGHUP under nohup, say)
// stays ignored.
void catch_unless_ignored(int sig, const struct sigaction& action) {
  struct sigaction before {};
  if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
  ::sigaction(sig, &action, nullptr);
}

// Only a signal still at its default action: one that another handles (a
// profiler, a sanitizer) or that was ignored from the start is left so.
void catch_if_default(int sig, const struct sigaction& action) {
  struct sigaction before {};
  if (::sigaction(sig, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
      before.sa_handler == SIG_DFL)
    ::sigaction(sig, &action, nullptr);
}

// The terminal the pictures are drawn on, and the controlling terminal
// once opened for it.
int picture_fd = STDOUT_FILENO;
int controlling_fd = -1;

// A descriptor for writing to the controlling terminal: standard input's
// own (shared where it was opened for writing too, else opened again by
// its name), else /dev/tty; -1 where there is none.
int open_controlling_terminal() {
  if (::isatty(STDIN_FILENO)) {
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (fd >= 0) return fd;
    }
    if (const char* name = ::ttyname(STDIN_FILENO)) {
      int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) return fd;
    }
  }
  return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

// Restores at the normal end of the program, however main is left.
struct ExitGuard {
  ~ExitGuard() { restore_now(); }
};

}  // namespace

void write_all(int fd, std::string_view data) {
  int saved_errno = errno;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A file in non-blocking mode that is full: wait until it takes more.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
      if (p.revents & (POLLERR | POLLNVAL)) break;
      continue;
    }
    if (n <= 0) break;  // the file went away: nothing more to write
    data.remove_prefix(static_cast<size_t>(n));
  }
  errno = saved_errno;
}

HeldStops::HeldStops() { stops_held.fetch_add(1); }

HeldStops::~HeldStops() {
  if (stops_held.fetch_sub(1) != 1) return;
  if (int sig = stop_deferred) {
    stop_deferred = 0;
    ::raise(sig);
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
  // SIGABRT too: a failure that aborts (an exception nobody catches) must
  // not leave the terminal changed either.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) catch_unless_ignored(sig, action);
  // Every other signal that ends the program ends it the same way (a
  // temporary file removed first), unless a handler of someone else's is
  // there (a profiler's, a sanitizer's): the rest of the signals whose
  // default is to end the program, and the faults of the program itself.
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT,
                  SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
    catch_if_default(sig, action);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) catch_if_default(sig, action);
  open_event_pipe();
  action.sa_flags = SA_RESTART;
  using Handler = void (*)(int);
  for (auto [sig, handler] : {std::pair<int, Handler>{SIGTSTP, on_stop_signal},
                              {SIGCONT, on_continue_signal}, {SIGWINCH, on_resize_signal}}) {
    action.sa_handler = handler;
    catch_unless_ignored(sig, action);
  }
  // A reader that went away must not kill the program with the terminal
  // still changed: writes just fail instead.
  ::signal(SIGPIPE, SIG_IGN);
  // So too a limit on the size of files (ulimit -f): the write fails, and
  // a file being written is not written, the old one left as it was.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool input_is_terminal() {
  install_terminal_guard();
  return saved.terminal;
}

void set_input_mode(InputMode mode) {
  install_terminal_guard();
  if (!saved.terminal || saved.mode == static_cast<int>(mode)) return;
  std::lock_guard lock(mode_change);
  if (ending) return;
  termios t = saved.modes;
  if (mode == InputMode::line) {
    t.c_lflag |= ICANON | ECHO | ISIG;
  } else if (mode == InputMode::key) {
    // Every byte a key but the terminal's suspend key (Ctrl-Z), which
    // stops the program as it stops any program on the terminal. Nothing
    // typed before it, nor any of a frame being written, is dropped.
    t.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    t.c_lflag |= ISIG | NOFLSH;
    t.c_cc[VINTR] = _POSIX_VDISABLE;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  }
  // A signal may come between the change and its record. Until the record,
  // the modes count as unknown, which every restore restores; and a stop
  // meanwhile gave the terminal back, so the change is made again.
  for (;;) {
    unsigned before = stops.load();
    saved.mode = mode_unknown;
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &t) != 0) return;
    saved.mode = static_cast<int>(mode);
    if (stops.load() == before) return;
  }
}

void set_screen_restore(int fd, std::string_view bytes) {
  install_terminal_guard();
  saved.restore_length = 0;
  saved.restore_fd = fd;
  size_t n = std::min(bytes.size(), saved.restore.size());
  std::memcpy(saved.restore.data(), bytes.data(), n);
  saved.restore_length = static_cast<sig_atomic_t>(n);
}

void clear_screen_restore() { saved.restore_length = 0; }

int open_picture_terminal(bool controlling) {
  install_terminal_guard();
  if (::isatty(STDOUT_FILENO)) return picture_fd = STDOUT_FILENO;
  if (!controlling) return -1;
  if (controlling_fd < 0) controlling_fd = above_standard(open_controlling_terminal());
  if (controlling_fd < 0) return -1;
  return picture_fd = controlling_fd;
}

int picture_terminal() { return picture_fd; }

void set_error_line_open(bool open) {
  install_terminal_guard();
  saved.error_line_open = open;
}

void restore_terminal() { restore_now(); }

unsigned take_terminal_events() { return events.exchange(0); }

void notify_terminal_event(unsigned event) { notify(event); }

int terminal_event_fd() { return event_pipe[0]; }

void drain_terminal_event_fd() {
  char bytes[64];
  while (event_pipe[0] >= 0 && ::read(event_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void end_program_now(int status, std::string_view message) {
  mode_change.lock();  // never unlocked: no change of the modes after this
  ending = 1;
  remove_pending_file();
  restore_now();
  write_all(STDERR_FILENO, message);
  ::_exit(status);
}

void remove_on_signal(const char* path) {
  removal_set.store(false, std::memory_order_release);
  if (!path || std::strlen(path) >= removal.size()) return;
  std::strcpy(removal.data(), path);
  removal_set.store(true, std::memory_order_release);
}

void break_program() {
  remove_pending_file();
  restore_now();
  ::signal(SIGINT, SIG_DFL);
  ::raise(SIGINT);
  std::_Exit(130);
}

}  // namespace platform
