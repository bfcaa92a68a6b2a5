// The signal masks of the program's threads. The handlers (terminal.cpp)
// give the terminal back and remove a file being written, so they must run
// on the program's thread: every other thread starts with the signals
// blocked that can come from outside, and the few steps that must not be
// cut in two are made with every signal held off.
#pragma once

#include <signal.h>

namespace platform {

enum class BlockedSignals {
  all,           // every signal that can be blocked
  asynchronous,  // all but those of a fault in the thread's own work, which
                 // must stay deliverable to it (SIGSEGV, SIGFPE, SIGABRT ...)
};

// Blocks the signals on the calling thread while it lives, and then puts
// back the mask it found. A thread started meanwhile keeps them blocked.
class SignalsBlocked {
 public:
  explicit SignalsBlocked(BlockedSignals which = BlockedSignals::all);
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  // False where the mask could not be changed.
  bool blocked() const { return blocked_; }

 private:
  sigset_t before_;
  bool blocked_;
};

// Lets sig through on the calling thread again; safe in a signal handler.
void unblock_signal(int sig);

}  // namespace platform
