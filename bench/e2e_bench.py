"""The whole program end to end on a pseudo-terminal, against a plain loop
over the same picture on the C library's maths (one thread, every step):

  - the wall time from the last value typed to the complete picture on the
    screen, waiting for the last key, on all processors, on one, and with
    --threads 1;
  - how soon a key typed while all workers draw ends the program.

The picture is 0 0 -4 4 -3 3 50 100 in the escape-time mode on a terminal of
640 x 240 cells, that is 640 x 480 pixels. The loop and the program run in
turns, several rounds, so that a machine that others load slows them alike;
the best time of each is printed, with the ratios. With EXPITER_BASELINE
the program of another build (another version) runs in the same turns, and
the two are printed side by side. Figures and ratios only; nothing here
passes or fails.

  python3 bench/e2e_bench.py      (EXPITER_BUILD: the build directory;
                                   EXPITER_BASELINE: a build to compare with;
                                   EXPITER_BENCH_ROUNDS: rounds, 3)
"""

import os
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import ENDLESS, PROMPTS, Session, dialogue  # noqa: E402

ENTER_SCREEN = b"\x1b[?1049h"
COLUMNS, ROWS = 640, 240
VALUES = ["0", "0", "-4", "4", "-3", "3", "50", "100"]
LOOP = os.path.join(harness.BUILD, "bench", "expiter-bench-glibc-loop")


def program_seconds(program, processors, options=()):
    """From the last value typed to the complete picture, waiting for its key."""
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, processors)
    try:
        session = Session(COLUMNS, ROWS, args=[program] + list(options))
    finally:
        os.sched_setaffinity(0, before)
    with session as s:
        dialogue(s, b"s", VALUES[:-1])
        s.expect(PROMPTS[-1])
        s.wait_idle()
        start = time.monotonic()
        s.send(VALUES[-1].encode() + b"\r")
        opened = False
        while True:
            got = s._read(0.001)
            if not opened:
                opened = s.output.find(ENTER_SCREEN) >= 0
            elif not got and harness.waits_for_input(s.pid):
                r, _, _ = select.select([s.master], [], [], 0)
                if not r:
                    break
            if time.monotonic() - start > 600:
                raise harness.Timeout("the picture took more than 10 minutes")
        seconds = time.monotonic() - start
        s.send(b" ")
        s.wait_exit()
        return seconds


def key_to_end_seconds():
    """A key typed while all workers draw: how soon the program has ended."""
    with Session(200, 60) as s:
        dialogue(s, b"s", ENDLESS)
        at = s.expect(ENTER_SCREEN)
        s.expect(b"\x1b[1;1H", start=at)
        deadline = time.monotonic() + 60
        while len(os.listdir("/proc/%d/task" % s.proc.pid)) < 1 + min(len(os.sched_getaffinity(0)), 200):
            if time.monotonic() > deadline:
                raise harness.Timeout("the workers never started")
            s._read(0.01)
        start = time.monotonic()
        s.send(b"x")
        while s.proc.poll() is None:
            s._read(0.0005)
        return time.monotonic() - start


def loop_seconds():
    out = subprocess.run([LOOP, "s", str(COLUMNS - 1), str(2 * ROWS - 1)] + VALUES,
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0])


# How the program runs, and the goal of its ratio to the loop.
RUNS = [("on all %d processors", "all", (), 0.04),
        ("on one processor", "one", (), 0.25),
        ("with --threads 1", "all", ("--threads", "1"), 0.065)]


def main():
    processors = sorted(os.sched_getaffinity(0))
    rounds = int(os.environ.get("EXPITER_BENCH_ROUNDS", "3"))
    programs = [("this build", harness.PROGRAM)]
    if os.environ.get("EXPITER_BASELINE"):
        programs.append(("baseline", os.path.join(os.environ["EXPITER_BASELINE"], "expiter")))
    where = {"all": set(processors), "one": {processors[0]}}
    loop, times = [], {}
    for _ in range(rounds):
        loop.append(loop_seconds())
        for name, program in programs:
            for run, cpus, options, _goal in RUNS:
                times.setdefault((name, run), []).append(program_seconds(program, where[cpus], options))
    keys = sorted(key_to_end_seconds() for _ in range(5))
    glibc = min(loop)
    print("end to end on a %d x %d terminal (%d x %d pixels), s %s, best of %d rounds in turns"
          % (COLUMNS, ROWS, COLUMNS, 2 * ROWS, " ".join(VALUES), rounds))
    print("  plain glibc loop, one thread, every step: %8.3f s   (median %.3f s)"
          % (glibc, statistics.median(loop)))
    for run, _cpus, _options, goal in RUNS:
        label = run % len(processors) if "%d" in run else run
        best = {name: min(times[name, run]) for name, _ in programs}
        line = "  program %-22s" % (label + ":")
        for name, _ in programs:
            line += "  %s %7.3f s, ratio %.3f" % (name, best[name], best[name] / glibc)
        line += "  (goal %g)" % goal
        if len(programs) > 1:
            line += "  this/baseline %.2f" % (best["this build"] / best["baseline"])
        print(line)
    print("  a key while all workers draw, to the end of the program: median %.1f ms, worst %.1f ms of %d"
          % (1000 * statistics.median(keys), 1000 * keys[-1], len(keys)))


if __name__ == "__main__":
    main()
