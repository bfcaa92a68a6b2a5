// The terminal's input modes when a stop lands between their change and the
// record of it. The change is made through tcsetattr, which this test
// stands in for: once armed, it raises SIGTSTP right after the real change.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "platform/terminal/terminal.h"

namespace {
std::atomic<bool> stop_after_change{false};
}

extern "C" int tcsetattr(int fd, int when, const struct termios* modes) {
  using Real = int (*)(int, int, const struct termios*);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "tcsetattr"));
  int r = real(fd, when, modes);
  if (r == 0 && stop_after_change.exchange(false)) ::raise(SIGTSTP);
  return r;
}

namespace {

using platform::InputMode;

struct Case {
  const char* name;
  InputMode before;  // the mode in force before the change
};

bool canonical(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON);
}

TEST(TerminalModes, AStopBetweenTheChangeAndItsRecord) {
  const Case cases[] = {{"from the modes as found", InputMode::original},
                        {"from line input", InputMode::line}};
  for (const Case& c : cases) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const char* name = ::ptsname(master);
    ASSERT_NE(name, nullptr);
    int slave = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_TRUE(canonical(slave));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The terminal as standard input, in a process group of its own so
      // that the stop stops it.
      ::setpgid(0, 0);
      ::dup2(slave, STDIN_FILENO);
      platform::set_input_mode(c.before);
      stop_after_change = true;
      platform::set_input_mode(InputMode::key);
      // afterwards: one key at a time, as recorded
      bool right = !canonical(STDIN_FILENO);
      platform::restore_terminal();
      ::_exit(right ? 0 : 1);
    }
    // While it is stopped the terminal is as it was found; then it goes on.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << c.name;
    EXPECT_TRUE(canonical(slave)) << c.name << ": the terminal was not given back for the stop";
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << ": the modes after the continue are not those recorded";
    ::close(slave);
    ::close(master);
  }
}

}  // namespace
