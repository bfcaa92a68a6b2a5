"""A shell's job control in miniature: runs a program as the foreground job
of the terminal on standard error, in a process group of its own, and waits
for it. Staying in the session as the job's parent keeps the job's process
group from being orphaned, so that a stop signal stops it as it would under
an interactive shell. Ends as the program ended: with its exit status, or
by its signal.

    python3 jobshell.py PROGRAM [ARGS...]"""

import os
import signal
import sys


def main():
    terminal = 2
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(terminal, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(sys.argv[1], sys.argv[1:])
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass  # the child was first
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status):
            sys.exit(os.WEXITSTATUS(status))
        if os.WIFSIGNALED(status):
            sig = os.WTERMSIG(status)
            signal.signal(sig, signal.SIG_DFL)
            os.kill(os.getpid(), sig)
            sys.exit(128 + sig)


if __name__ == "__main__":
    main()
