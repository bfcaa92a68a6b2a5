/*
 * Changes the calling thread's signal mask, for a scope or for one signal.
 */
#include "platform/terminal/signals.h"

#include <pthread.h>

#include <initializer_list>

namespace platform {

SignalsBlocked::SignalsBlocked(BlockedSignals which) {
  sigset_t set;
  sigfillset(&set);
  if (which == BlockedSignals::asynchronous)
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, sig);
  blocked_ = ::pthread_sigmask(SIG_BLOCK, &set, &before_) == 0;
}

SignalsBlocked::~SignalsBlocked() {
  // before_ holds a mask only if the block succeeded.
  if (blocked_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

// By default a signal is blocked while its handler runs: raised there, it would stay pending
// without this.
void unblock_signal(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace platform
