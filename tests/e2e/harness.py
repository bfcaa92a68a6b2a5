"""Drives build/expiter as a person would: in a pseudo-terminal of a set
size, typing keys and reading what the terminal shows.

Everything waits for conditions (bytes seen, the process idle in a wait for
input, the process ended), with generous timeouts: machines running the
tests may be loaded."""

import contextlib
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from pngs import read_png, rgb_value

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("EXPITER_BUILD", os.path.join(ROOT, "build"))
PROGRAM = os.path.join(BUILD, "expiter")
PICTURE = os.path.join(BUILD, "tests", "expiter-picture")

TIMEOUT = float(os.environ.get("EXPITER_TEST_TIMEOUT", "60"))
CI = os.environ.get("CI") == "true"

MENU = (b"exponentielle Iteration\r\n\r\n"
        b"komplexe Ebene:\r\n"
        b"z -> c * exp(z)\r\n\r\n"
        b"x -> exp(x) * (a*cos(y) - b*sin(y))\r\n"
        b"y -> exp(x) * (a*sin(y) + b*cos(y))\r\n\r\n"
        b"Modus:\r\n"
        b"Standard.......s\r\n"
        b"Periode........p\r\n")

PROMPTS = [b"\r\nStartwert x: ", b"Startwert y: ", b"\r\nx-Untergrenze: ", b"x-Obergrenze: ",
           b"y-Untergrenze: ", b"y-Obergrenze: ", b"\r\nRadius der Iterationsscheibe: ",
           b"Iterationsmaximum: "]

VGA = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
       (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
       (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
       (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]

# A picture that outlasts the tests: every orbit makes all its 32767 steps
# and never repeats itself exactly (it crawls past the parabolic fixed point
# at c = 1/e), so no step can be skipped; seconds of processor time for each
# thousand pixels.
ENDLESS = ["0", "0", "0.367879440", "0.367879442", "-1e-9", "1e-9", "50", "32767"]

# The colourings in 24-bit colour (--colour), and a picture to show them:
# the standard window at NMAX 200, with cycles of many periods and orbits
# that left in many shades (the multiplier's and the smooth picture in
# more than 256 colours, the period picture in fewer).
COLOURINGS = ("period", "multiplier", "smooth")
COLOURFUL = ["s", "0", "0", "-4", "4", "-3", "3", "50", "200"]

POLL_SYSCALL = 7  # x86_64
FUTEX_SYSCALL = 202


class Timeout(AssertionError):
    pass


def polls_for_ever(fields):
    """The fields of /proc/.../syscall name a poll without a time limit."""
    return (len(fields) > 4 and fields[0] == str(POLL_SYSCALL)
            and int(fields[3], 16) in (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF))


def syscall_of(pid):
    """The fields of /proc/pid/syscall: the system call the process's main
    thread is in; [] once the process is gone."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()
    except OSError:
        return []


def waits_for_input(pid):
    """The process pid blocks in a wait for input without a time limit (the
    menu key, a line, or the key at the end): the program is at its wait,
    on every screen."""
    return polls_for_ever(syscall_of(pid))


def skip(reason):
    """Skips the test for want of something it needs; under CI, where
    nothing may skip, fails it."""
    if CI:
        raise AssertionError(reason + ", and under CI nothing may skip")
    raise unittest.SkipTest(reason)


# The tools of the tests on an X server, each with its Debian package.
X_TOOLS = {"Xvfb": "xvfb", "xwd": "x11-apps", "xdotool": "xdotool"}


def missing_tools(tools):
    """Why the tools (a name and its Debian package each) cannot all be run
    here, or None."""
    missing = [t for t in tools if shutil.which(t) is None]
    if not missing:
        return None
    return "missing %s (Debian: %s)" % (", ".join(missing), ", ".join(tools[t] for t in missing))


def need_tools(tools):
    """Skips the test where one of the tools it needs (a name and its Debian
    package each) is missing."""
    reason = missing_tools(tools)
    if reason:
        skip(reason)


def need(tool, package):
    """The path of a tool the test needs (skip where it is missing)."""
    need_tools({tool: package})
    return shutil.which(tool)


def temp_folder(test):
    """A folder of the test's own, removed after it."""
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    return folder.name


def base_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8",
                "LC_ALL": "C.UTF-8", "SDL_VIDEODRIVER": "x11"})
    env.update(extra)
    return {k: v for k, v in env.items() if v is not None}


class Session:
    """build/expiter on a pseudo-terminal of columns x rows. With stdin
    given (a file object or fd), standard input is that instead; with
    address_space given, the program may map no more than that many bytes
    (RLIMIT_AS)."""

    def __init__(self, columns=80, rows=24, env=None, stdin=None, stdout=None, args=None, address_space=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        slave = self.slave

        def become_terminal_owner():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            if address_space is not None:
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

        self.proc = subprocess.Popen(
            args or [PROGRAM],
            stdin=stdin if stdin is not None else slave,
            stdout=stdout if stdout is not None else slave,
            stderr=slave,
            env=env if env is not None else base_env(),
            preexec_fn=become_terminal_owner,
            close_fds=True)
        self.pid = self.proc.pid  # the program's

    # -- output ------------------------------------------------------------

    def _read(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.output += data
        return bool(data)

    def drain(self):
        while self._read(0):
            pass

    def expect(self, pattern, timeout=TIMEOUT, start=0):
        """Waits until the output from start on holds pattern (bytes or a
        compiled regex); returns the end of the match."""
        deadline = time.monotonic() + timeout
        while True:
            if isinstance(pattern, bytes):
                i = self.output.find(pattern, start)
                if i >= 0:
                    return i + len(pattern)
            else:
                m = pattern.search(self.output, start)
                if m:
                    return m.end()
            if time.monotonic() > deadline:
                raise Timeout("never saw %r; output ends %r" % (pattern, bytes(self.output[-300:])))
            self._read(0.05)

    def send(self, data):
        os.write(self.master, data)

    def send_apart(self, parts, pause=0.15):
        """Sends the parts one after the other with a pause between them, as
        a slow line delivers the bytes of one sequence: a delay in the
        input, not a wait for anything."""
        for i, part in enumerate(parts):
            if i:
                time.sleep(pause)
            self.send(part)

    # -- the process ---------------------------------------------------------

    def syscall(self):
        return syscall_of(self.pid)

    def wait_idle(self, timeout=TIMEOUT):
        """Waits until the program blocks in a wait for input without a
        time limit (waits_for_input), with all its output read."""
        self._wait_settled(lambda: None if waits_for_input(self.pid) else "not in its wait for input",
                           timeout, "program never became idle")

    def threads_awake(self):
        """Why the program is not at rest: the first of its threads that
        is not asleep in a wait without a time limit (poll, or a futex, for
        input, the X server or another thread); None when all are."""
        folder = "/proc/%d/task" % self.proc.pid
        try:
            tasks = os.listdir(folder)
        except OSError:
            return "no threads"
        for task in tasks:
            try:
                with open("%s/%s/syscall" % (folder, task)) as f:
                    fields = f.read().split()
                with open("%s/%s/comm" % (folder, task)) as f:
                    name = f.read().strip()
            except OSError:
                return "thread %s gone meanwhile" % task
            if not polls_for_ever(fields) and not (
                    len(fields) > 4 and fields[0] == str(FUTEX_SYSCALL) and int(fields[4], 16) == 0):
                return "thread %s (%s) at %s" % (task, name, " ".join(fields[:5]))
        return None

    def wait_rest(self, timeout=TIMEOUT):
        """Waits until every thread of the program sleeps in a wait without
        a time limit (threads_awake), with all its output read: nothing is
        being drawn, and nothing is due."""
        self._wait_settled(self.threads_awake, timeout, "program never came to rest")

    def _wait_settled(self, awake, timeout, failure):
        """Waits until awake() is None at five looks in a row with no output
        between them."""
        deadline = time.monotonic() + timeout
        settled = 0
        why = None
        while time.monotonic() < deadline:
            got = self._read(0.02)
            if self.proc.poll() is not None:
                raise AssertionError("program ended while waited for: %r" % bytes(self.output[-300:]))
            why = awake()
            settled = settled + 1 if why is None and not got else 0
            if settled >= 5:
                return
        raise Timeout("%s (last: %s); output ends %r" % (failure, why, bytes(self.output[-300:])))

    def wait_exit(self, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                raise Timeout("program did not end; output ends %r" % bytes(self.output[-300:]))
            self._read(0.05)
        self.drain()
        return self.proc.returncode

    def expect_exit(self, status, timeout=TIMEOUT):
        """Waits for the program's end and checks its exit status (negative:
        the signal that ended it). When it is not the one expected, the
        failure shows what the terminal got last: the program's standard
        error goes there, and says why it ended as it did."""
        got = self.wait_exit(timeout)
        if got != status:
            raise AssertionError("exit status %r, not %r; the terminal (standard output and error) got last:\n%s"
                                 % (got, status, bytes(self.output[-1000:]).decode("utf-8", "backslashreplace")))

    def modes(self):
        return termios.tcgetattr(self.slave)

    def resize(self, columns, rows):
        """The terminal made columns x rows, as a terminal window resized:
        the new size set, and SIGWINCH sent to the program."""
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.kill(self.pid, signal.SIGWINCH)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def dialogue(session, key, values):
    """Types the mode key and then each value at its prompt."""
    session.expect(MENU)
    session.wait_idle()
    session.send(key)
    at = 0
    for prompt, value in zip(PROMPTS, values):
        at = session.expect(prompt, start=at)
        session.wait_idle()
        session.send(value.encode() + b"\r")
        at = session.expect(value.encode(), start=at)


def start_xvfb(width, height):
    """Starts Xvfb at depth 24 with a screen of width x height on a display
    it picks itself; returns the process and the display's name."""
    read, write = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + TIMEOUT
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read], [], [], left)[0]:
                proc.kill()
                raise Timeout("Xvfb did not tell its display")
            chunk = os.read(read, 64)
            if not chunk:
                raise AssertionError("Xvfb ended with status %r" % proc.wait())
            number += chunk
    finally:
        os.close(read)
    return proc, ":" + number.decode().strip()


def reference_picture(mode, maxx, maxy, maxcolor, values, dynamic=False, classic=False):
    """The picture the renderer draws on a memory screen of that grid, as
    rows of colour indices; with dynamic of the dynamic plane; with classic
    as the step-by-step loop of the tests draws it instead."""
    flags = (["--dynamic"] if dynamic else []) + (["--classic"] if classic else [])
    out = subprocess.run([PICTURE] + flags + [mode, str(maxx), str(maxy), str(maxcolor)] + [str(v) for v in values],
                         check=True, capture_output=True, text=True, timeout=600).stdout
    return [[int(ch, 16) for ch in line] for line in out.splitlines()]


def file_picture(args, width, height):
    """The picture the program writes with --screen none -o for the command
    line args (its options, MODE and values) on a grid of width x height:
    as rows of colour indices, or of a picture in 24-bit colour (--colour)
    of its colours, 0xRRGGBB."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "picture.png")
        subprocess.run([PROGRAM, "--screen", "none", "-s", "%dx%d" % (width, height), "-o", out] + list(args),
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, env=base_env(), timeout=600)
        return read_png(out)[0]


def nearest(rgb, palette):
    """The least squared distance of the colour rgb (r, g, b) to a colour of
    the palette."""
    return min(sum((a - b) ** 2 for a, b in zip(rgb, c)) for c in palette)


def channels(colour):
    """(r, g, b) of 0xRRGGBB."""
    return (colour >> 16, colour >> 8 & 255, colour & 255)


# -- a small terminal, enough to read what the program shows ------------------

def _colour_256(n):
    if n < 16:
        return VGA[[0, 4, 2, 6, 1, 5, 3, 7][n & 7] + (8 if n >= 8 else 0)]
    if n < 232:
        n -= 16
        level = lambda i: 0 if i == 0 else 55 + 40 * i
        return (level(n // 36), level(n // 6 % 6), level(n % 6))
    g = 8 + 10 * (n - 232)
    return (g, g, g)


_ANSI_TO_VGA = [0, 4, 2, 6, 1, 5, 3, 7]


class Screen:
    """Cells of (character, foreground rgb, background rgb) on the normal and
    the alternate screen, and the modes the program set."""

    CSI = re.compile(rb"\x1b\[([0-9;?>]*)([@-~])")

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.normal = self._blank()
        self.alternate = None
        self.cursor = (0, 0)
        self.cursor_visible = True
        self.autowrap = True
        self.fg = self.bg = None
        self.garbage = []

    def _blank(self):
        return [[(" ", None, None) for _ in range(self.columns)] for _ in range(self.rows)]

    @property
    def cells(self):
        return self.alternate if self.alternate is not None else self.normal

    def feed(self, data):
        text = bytes(data)
        i = 0
        while i < len(text):
            if text[i] == 0x1B and text[i + 1:i + 2] in (b"_", b"P"):
                # a string to the terminal (the graphics query, or tmux's
                # passthrough, inside which each ESC is doubled): not shown
                j = i + 2
                while j < len(text) and not (text[j] == 0x1B and text[j + 1:j + 2] == b"\\"):
                    j += 2 if text[j] == 0x1B and text[j + 1:j + 2] == b"\x1b" else 1
                i = j + 2
                continue
            if text[i] == 0x1B:
                m = self.CSI.match(text, i)
                if not m:
                    self.garbage.append(text[i:i + 8])
                    i += 1
                    continue
                self._csi(m.group(1).decode(), m.group(2).decode())
                i = m.end()
                continue
            if text[i] == 0x0D:
                self.cursor = (self.cursor[0], 0)
                i += 1
                continue
            if text[i] == 0x0A:
                self.cursor = (min(self.cursor[0] + 1, self.rows - 1), self.cursor[1])
                i += 1
                continue
            length = 1 if text[i] < 0x80 else 2 if text[i] < 0xE0 else 3 if text[i] < 0xF0 else 4
            ch = text[i:i + length].decode("utf-8", "replace")
            i += length
            row, col = self.cursor
            if col < self.columns:
                self.cells[row][col] = (ch, self.fg, self.bg)
            self.cursor = (row, min(col + 1, self.columns - 1 if not self.autowrap else self.columns))

    def _csi(self, params, final):
        if (final in "ct" or (final == "S" and params.startswith("?")) or (final == "q" and params.startswith(">"))
                or (final == "n" and params == "6")):
            return  # questions to the terminal (attributes, sizes, name, cursor): not shown
        if params.startswith("?"):
            for p in params[1:].split(";"):
                on = final == "h"
                if p == "1049":
                    self.alternate = self._blank() if on else None
                elif p == "25":
                    self.cursor_visible = on
                elif p == "7":
                    self.autowrap = on
            return
        nums = [int(p) if p else 0 for p in params.split(";")] if params else []
        if final == "H":
            row = (nums[0] if nums else 1) or 1
            col = (nums[1] if len(nums) > 1 else 1) or 1
            self.cursor = (row - 1, col - 1)
        elif final == "J":
            if nums and nums[0] == 2:
                for r in range(self.rows):
                    self.cells[r] = [(" ", None, None) for _ in range(self.columns)]
        elif final == "K" and not nums:
            row, col = self.cursor   # erased to the end of the line
            self.cells[row][col:] = [(" ", None, self.bg) for _ in range(col, self.columns)]
        elif final == "m":
            self._sgr(nums or [0])
        else:
            self.garbage.append(("CSI", params, final))

    def _sgr(self, nums):
        i = 0
        while i < len(nums):
            n = nums[i]
            if n == 0:
                self.fg = self.bg = None
            elif n in (38, 48) and nums[i + 1] == 2:
                rgb = tuple(nums[i + 2:i + 5])
                i += 4
                self._set(n == 48, rgb)
            elif n in (38, 48) and nums[i + 1] == 5:
                self._set(n == 48, _colour_256(nums[i + 2]))
                i += 2
            elif 30 <= n <= 37:
                self.fg = VGA[_ANSI_TO_VGA[n - 30]]
            elif 40 <= n <= 47:
                self.bg = VGA[_ANSI_TO_VGA[n - 40]]
            elif 90 <= n <= 97:
                self.fg = VGA[_ANSI_TO_VGA[n - 90] + 8]
            elif 100 <= n <= 107:
                self.bg = VGA[_ANSI_TO_VGA[n - 100] + 8]
            else:
                self.garbage.append(("SGR", n))
            i += 1

    def _set(self, background, rgb):
        if background:
            self.bg = rgb
        else:
            self.fg = rgb

    def pixels(self, palette=None, half_blocks=True):
        """The picture the cells show, as rows of colour indices; palette
        maps each index to the rgb the terminal was given for it. Without
        it, as rows of the colours shown, 0xRRGGBB (-1 where none is
        set)."""
        if palette is None:
            colour = lambda rgb: -1 if rgb is None else rgb_value(rgb)
        else:
            index = {rgb: i for i, rgb in enumerate(palette)}
            colour = lambda rgb: index.get(rgb, -1)
        rows = []
        for line in self.cells:
            upper, lower = [], []
            for ch, fg, bg in line:
                if ch == "\u2580":
                    upper.append(colour(fg))
                    lower.append(colour(bg))
                elif ch == " ":
                    upper.append(colour(bg))
                    lower.append(colour(bg))
                else:
                    upper.append(-2)
                    lower.append(-2)
            rows.append(upper)
            if half_blocks:
                rows.append(lower)
        return rows

    def text(self):
        return "\n".join("".join(c[0] for c in line).rstrip() for line in self.cells)


def assert_restored(test, session, columns=80, rows=24, screen=Screen):
    """The terminal of the session as the program found it: its modes, the
    normal screen, the cursor shown, autowrap on (what was sent read by a
    screen of that kind and size)."""
    test.assertEqual(session.modes(), session.modes_before, "terminal modes not restored")
    shown = screen(columns, rows)
    shown.feed(session.output)
    test.assertIsNone(shown.alternate, "still on the alternate screen")
    test.assertTrue(shown.cursor_visible, "cursor left hidden")
    test.assertTrue(shown.autowrap, "autowrap left off")


PALETTE_256 = [_colour_256(e) for e in range(16, 256)]  # the cube and the greys


def nearest_256_palette():
    """What the program's 256-colour mode shows for each VGA colour."""
    out = []
    for c in VGA:
        best = None
        for rgb in PALETTE_256:
            d = sum((a - b) ** 2 for a, b in zip(rgb, c))
            if best is None or d < best[0]:
                best = (d, rgb)
        out.append(best[1])
    return out


def kill_group(session, sig=signal.SIGKILL):
    try:
        os.killpg(session.proc.pid, sig)
    except OSError:
        pass


# -- processes: CPU time, state, job control ------------------------------------

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
JOBSHELL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jobshell.py")


def _stat_fields(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    return text[text.rindex(")") + 2:].split()  # from the state on


def cpu_seconds(pid):
    """User and system CPU time the process has used so far."""
    fields = _stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def measure_cpu(pid, interval=0.5):
    """CPU seconds that the process uses over the interval."""
    before = cpu_seconds(pid)
    deadline = time.monotonic() + interval
    while time.monotonic() < deadline:
        time.sleep(0.05)  # measuring over an interval, not waiting for a condition
    return cpu_seconds(pid) - before


def wait_not_pending(session, sig):
    """Waits until the process has taken sig: it is pending no more."""
    bit = 1 << (sig - 1)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with open("/proc/%d/status" % session.proc.pid) as f:
            fields = dict(line.split(":\t", 1) for line in f if ":\t" in line)
        if not (int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)) & bit:
            return
        session.drain()
    raise AssertionError("%s still pending" % sig.name)


@contextlib.contextmanager
def on_one_processor():
    """Programs started meanwhile run on one processor, and so draw with one
    worker: a slow picture then takes its time on any machine."""
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(before)})
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)


def wait_settled(session, timeout=TIMEOUT, idle_cpu=0.05):
    """Waits until the program computes no more: it uses next to no CPU
    time over half a second (a window's program is never blocked for good,
    as it looks at the window now and then)."""
    deadline = time.monotonic() + timeout
    while measure_cpu(session.proc.pid) >= idle_cpu:
        session.drain()
        if session.proc.poll() is not None:
            raise AssertionError("program ended while waited for: %r" % bytes(session.output[-300:]))
        if time.monotonic() > deadline:
            raise Timeout("program never settled; output ends %r" % bytes(session.output[-300:]))
    session.drain()


def peak_memory(pid, field="VmHWM"):
    """The most memory the process has held so far, in bytes: resident
    (VmHWM), or of its address space (VmPeak)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no %s for process %d" % (field, pid))


def built_with_asan(program=PROGRAM):
    """Whether the program is built with AddressSanitizer (make
    test-sanitize), which reserves terabytes of address space for its
    shadow memory and holds freed memory back: no limit on the address
    space leaves it room, and its resident memory is not the program's."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def process_state(pid):
    """R, S, T (stopped), Z, ...; None once the process is gone."""
    try:
        return _stat_fields(pid)[0]
    except OSError:
        return None


class JobSession(Session):
    """build/expiter as the foreground job of a shell on the pseudo-terminal
    (see jobshell.py), so that it can be stopped and continued. proc is the
    shell, which ends as the program does; pid is the program's."""

    def __init__(self, columns=80, rows=24, env=None, stdin=None, stdout=None, args=()):
        import sys
        super().__init__(columns, rows, env=env, stdin=stdin, stdout=stdout,
                         args=[sys.executable, JOBSHELL, PROGRAM] + list(args))
        self.pid = None
        deadline = time.monotonic() + TIMEOUT
        while self.pid is None:
            try:
                with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                    children = [int(c) for c in f.read().split()]
            except OSError:
                children = []
            if children and os.path.realpath("/proc/%d/exe" % children[0]) == os.path.realpath(PROGRAM):
                self.pid = children[0]
            elif time.monotonic() > deadline:
                raise Timeout("the program never started under the job shell")
            else:
                self._read(0.02)

    def wait_state(self, state, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while process_state(self.pid) != state:
            if time.monotonic() > deadline:
                raise Timeout("program never reached state %s (is %s)" % (state, process_state(self.pid)))
            self._read(0.02)
