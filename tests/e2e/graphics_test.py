"""The graphics terminal screen: the program on pseudo-terminals that answer
its questions as a kitty, a sixel-only, a silent, a slow and a garbling
terminal would, with keys typed while it asks; what it then sends, decoded
and compared pixel for pixel with the renderer's picture; and the program
in a real xterm -ti vt340 on an X server of the test's own, its window read
with xwd, and in a real kitty (Debian: xterm, kitty, xvfb, x11-apps,
xdotool).

A missing terminal or X server skips its test, except under CI."""

import base64
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

import harness
from faults_test import StrictScreen, on_one_processor
from harness import PROGRAM, VGA, Session, Timeout, base_env, dialogue

ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"
QUERIES = (b"\x1b_Gi=4578,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[c")
CI = os.environ.get("CI") == "true"

QUICK = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
PERIODS = ["0", "0", "-2", "1", "-1.5", "1.5", "20", "40"]
ENDLESS = ["0", "0", "-0.1", "0.1", "0.3", "0.5", "50", "32767"]

# The scripted terminal: 25 x 13 cells of 8 x 10 pixels, so a grid of
# 200 x 120 (the text area less one row).
COLUMNS, ROWS, CELL_W, CELL_H = 25, 13, 8, 10
GRID = (COLUMNS * CELL_W, (ROWS - 1) * CELL_H)

KITTY_OK = b"\x1b_Gi=4578;OK\x1b\\"
SIZES = b"\x1b[4;%d;%dt\x1b[6;%d;%dt" % (ROWS * CELL_H, COLUMNS * CELL_W, CELL_H, CELL_W)
SIXEL_DA1 = b"\x1b[?63;1;2;4;6;9;15;22c"
PLAIN_DA1 = b"\x1b[?62;1;2;6;9;15;22c"

# What each terminal answers, in pieces: (delay before it in seconds, bytes).
TERMINALS = {
    "kitty": [(0, KITTY_OK + SIZES), (0, SIXEL_DA1)],
    "sixel only": [(0, SIZES), (0, SIXEL_DA1)],
    "silent": [],
    "slow": [(0.05, SIZES[:SIZES.index(b"t") + 1]), (0.05, SIZES[SIZES.index(b"t") + 1:]),
             (0.05, SIXEL_DA1)],
    # answers that come after the program has given up waiting for them
    "late": [(0.8, KITTY_OK + SIZES), (0, SIXEL_DA1)],
    # replies that make no sense (a key cannot be told from random bytes)
    "garbage": [(0, b"\x1b_Gi=4578;EINVAL:what\x1b\\\x1b[>0;276;0c\x1b[4;;t\x1b[?1;2;3;4x\x1bP!|00\x1b\\"),
                (0, b"\x1b]11;rgb:0000/0000/0000\x07\x1b[12;7;9q" + PLAIN_DA1)],
}
PROTOCOL = {"kitty": "kitty", "sixel only": "sixel", "silent": "blocks", "slow": "sixel",
            "late": "blocks", "garbage": "blocks"}


def graphics_env(**extra):
    env = base_env(**extra)
    if "EXPITER_GRAPHICS" not in extra:
        env.pop("EXPITER_GRAPHICS", None)
    return env


class ScriptedTerminal(Session):
    """The program on a pseudo-terminal that answers its questions as the
    named terminal does; typed is typed after the first piece of the answer
    (or, with none, at once)."""

    def __init__(self, name, typed=b"", env=None, args=None):
        super().__init__(COLUMNS, ROWS, env=env or graphics_env(), args=args)
        self.script, self.typed = TERMINALS[name], typed

    def answer(self, start):
        """Waits for the questions and answers them; returns where the
        output after them starts."""
        at = self.expect(ENTER_SCREEN + b"\x1b[?25l\x1b[?7l" + QUERIES, start=start)
        pieces = list(self.script) or [(0, b"")]
        for n, (delay, data) in enumerate(pieces):
            if delay:
                time.sleep(delay)  # the terminal's own slowness, the point of the test
            self.send(data)
            if n == 0 and self.typed:
                self.send(self.typed)
        return at


# -- decoding what the program sent -----------------------------------------------

CUP = re.compile(rb"\x1b\[(\d+);(\d+)H")


def sixel_percent_shown(v):
    """What a terminal makes of a channel given in whole percent."""
    return round(round(v * 100 / 255) * 255 / 100)


def decode_images(data, width, height):
    """The grid that the images in data paint, as rows of colour indices
    (-1 where none painted): sixel images and kitty transmissions, each at
    the cell the cursor was last moved to."""
    grid = [[-1] * width for _ in range(height)]
    index = {rgb: i for i, rgb in enumerate(VGA)}
    sixel_index = {tuple(round(c * 100 / 255) for c in rgb): i for i, rgb in enumerate(VGA)}
    row = col = 0
    i = 0
    while i < len(data):
        m = CUP.match(data, i)
        if m:
            row, col = int(m.group(1)) - 1, int(m.group(2)) - 1
            i = m.end()
            continue
        if data.startswith(b"\x1bP", i):
            end = data.index(b"\x1b\\", i)
            paint_sixel(grid, data[i:end], col * CELL_W, row * CELL_H, sixel_index)
            i = end + 2
            continue
        if data.startswith(b"\x1b_Ga=T", i):
            i = paint_kitty(grid, data, i, col * CELL_W, row * CELL_H, index)
            continue
        i += 1
    return grid


def paint_sixel(grid, body, left, top, sixel_index):
    header = re.match(rb'\x1bP0;1;0q"1;1;(\d+);(\d+)', body)
    assert header, body[:40]
    registers = {}
    colour = x = band = 0
    i = header.end()
    while i < len(body):
        c = body[i:i + 1]
        if c == b"#":
            m = re.match(rb"#(\d+)(?:;2;(\d+);(\d+);(\d+))?", body[i:])
            colour = int(m.group(1))
            if m.group(2):
                registers[colour] = sixel_index[tuple(int(g) for g in m.group(2, 3, 4))]
            i += m.end()
            continue
        count = 1
        if c == b"!":
            m = re.match(rb"!(\d+)", body[i:])
            count = int(m.group(1))
            i += m.end()
            c = body[i:i + 1]
        if c == b"$":
            x = 0
        elif c == b"-":
            x, band = 0, band + 6
        else:
            bits = c[0] - 63
            for _ in range(count):
                for r in range(6):
                    if bits >> r & 1:
                        grid[top + band + r][left + x] = registers[colour]
                x += 1
        i += 1


def paint_kitty(grid, data, i, left, top, index):
    keys, payload = None, b""
    while True:
        semi, end = data.index(b";", i), data.index(b"\x1b\\", i)
        command = dict(kv.split(b"=") for kv in data[i + 3:semi].split(b","))
        keys = keys or command
        payload += data[semi + 1:end]
        i = end + 2
        if command[b"m"] == b"0":
            break
    assert keys[b"f"] == b"24" and keys[b"q"] == b"2", keys
    w, h = int(keys[b"s"]), int(keys[b"v"])
    raw = base64.b64decode(payload)
    assert len(raw) == w * h * 3
    for y in range(h):
        for x in range(w):
            o = (y * w + x) * 3
            grid[top + y][left + x] = index[tuple(raw[o:o + 3])]
    return i


class DetectionTest(unittest.TestCase):

    def assert_restored(self, session):
        self.assertEqual(session.modes(), session.modes_before, "terminal modes not restored")
        self.assertIn(LEAVE_SCREEN, session.output)

    def test_each_terminal_gets_the_screen_it_can_show(self):
        for name, protocol in PROTOCOL.items():
            mode, values = ("p", PERIODS) if name == "slow" else ("s", QUICK)
            with self.subTest(terminal=name), ScriptedTerminal(name) as s:
                dialogue(s, mode.encode(), values)
                at = s.answer(0)
                s.wait_idle()
                self.assertIsNone(s.proc.poll(), "an answer ended the picture")
                shown = bytes(s.output[at:])
                if protocol == "blocks":
                    self.assertNotIn(b"\x1b_Ga=T", shown)
                    self.assertNotIn(b"\x1bP", shown)
                    screen = harness.Screen(COLUMNS, ROWS)
                    screen.feed(s.output)
                    self.assertEqual(screen.garbage, [])
                    got = screen.pixels(VGA)
                    want = harness.reference_picture(mode, COLUMNS - 1, 2 * ROWS - 1, 15, values)
                else:
                    self.assertIn(b"\x1b_Ga=T" if protocol == "kitty" else b"\x1bP", shown)
                    got = decode_images(shown, *GRID)
                    if protocol == "kitty":
                        # bands never painted show the cells' background, made black
                        self.assertIn(b"\x1b[48;2;0;0;0m", shown)
                        got = [[max(v, 0) for v in line] for line in got]
                    want = harness.reference_picture(mode, GRID[0] - 1, GRID[1] - 1, 15, values)
                    self.assertNotIn(b"\x1b[%d;" % ROWS, shown, "something drawn on the last row")
                for y, (g, w) in enumerate(zip(got, want)):
                    self.assertEqual(g, w, "row %d differs" % y)
                s.send(b" ")
                self.assertEqual(s.wait_exit(), 0)
                self.assert_restored(s)
                if protocol == "kitty":
                    last = s.output.rfind(ENTER_SCREEN)
                    ids = set(re.findall(rb"\x1b_Ga=T,f=24,s=\d+,v=\d+,i=(\d+)", s.output[last:]))
                    deleted = set(re.findall(rb"\x1b_Ga=d,d=I,i=(\d+)", s.output[last:]))
                    self.assertEqual(ids, deleted, "every image deleted at the close")

    def test_a_resize_paints_what_fits_again(self):
        import fcntl, struct, termios
        with ScriptedTerminal("sixel only") as s:
            dialogue(s, b"s", QUICK)
            s.answer(0)
            s.wait_idle()
            at = len(s.output)
            fcntl.ioctl(s.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 10, 20, 0, 0))
            os.kill(s.proc.pid, signal.SIGWINCH)
            s.expect(b"\x1b\\", start=s.expect(b"\x1b[0m\x1b[2J\x1b[1;1H\x1bP", start=at))
            s.wait_idle()
            got = decode_images(bytes(s.output[at:]), *GRID)
            want = harness.reference_picture("s", GRID[0] - 1, GRID[1] - 1, 15, QUICK)
            for y in range(GRID[1]):
                # 20 x 10 cells: 160 x 90 pixels above the last row
                self.assertEqual(got[y][:160], want[y][:160] if y < 90 else [-1] * 160, "row %d" % y)
            s.send(b" ")
            self.assertEqual(s.wait_exit(), 0)
            self.assert_restored(s)

    def test_a_stop_gives_the_terminal_back_and_a_continue_paints_again(self):
        class ScriptedJob(harness.JobSession):
            answer = ScriptedTerminal.answer
        with ScriptedJob(COLUMNS, ROWS, env=graphics_env()) as s:
            s.script, s.typed = TERMINALS["kitty"], b""
            dialogue(s, b"s", QUICK)
            s.answer(0)
            s.wait_idle()
            at = len(s.output)
            os.kill(s.pid, signal.SIGTSTP)
            s.wait_state("T")
            s.drain()
            self.assertIn(b"\x1b_Ga=d,d=A,q=2\x1b\\" + LEAVE_SCREEN, s.output[at:], "images gone, screen back")
            self.assertEqual(s.modes(), s.modes_before)
            os.kill(s.pid, signal.SIGCONT)
            resumed = s.expect(ENTER_SCREEN, start=at)
            s.wait_idle()
            got = [[max(v, 0) for v in line] for line in decode_images(bytes(s.output[resumed:]), *GRID)]
            want = harness.reference_picture("s", GRID[0] - 1, GRID[1] - 1, 15, QUICK)
            self.assertEqual(got, want)
            s.send(b" ")
            self.assertEqual(s.wait_exit(), 0)
            self.assert_restored(s)

    def test_keys_typed_while_it_asks_are_kept_in_order(self):
        # Ctrl-C first: the break, as in the drawing; a key before it ends
        # the picture instead. An answer taken for keys would come first.
        for name in (n for n in TERMINALS if n != "late"):  # it answers once the asking is over
            for typed, status in ((b"\x03", -signal.SIGINT), (b"x\x03", 0)):
                with self.subTest(terminal=name, typed=typed), ScriptedTerminal(name, typed) as s:
                    dialogue(s, b"s", ENDLESS)
                    s.answer(0)
                    self.assertEqual(s.wait_exit(), status)
                    self.assert_restored(s)

    def test_a_key_typed_while_it_asks_ends_the_drawing(self):
        for name in ("kitty", "silent"):
            with self.subTest(terminal=name), ScriptedTerminal(name, b"\x1b[B") as s:
                dialogue(s, b"s", ENDLESS)
                s.answer(0)
                self.assertEqual(s.wait_exit(), 0)
                self.assert_restored(s)

    def test_the_choice_forced_by_the_environment_or_the_option(self):
        # kitty forced on a terminal that has only sixel; blocks forced on a
        # kitty asks nothing; the option wins over the environment.
        for how, env, args in [("environment", graphics_env(EXPITER_GRAPHICS="kitty"), None),
                               ("option", graphics_env(EXPITER_GRAPHICS="blocks"),
                                [PROGRAM, "--graphics", "kitty"])]:
            with self.subTest(choice="kitty", by=how), ScriptedTerminal("sixel only", env=env, args=args) as s:
                dialogue(s, b"s", QUICK)
                at = s.answer(0)
                s.wait_idle()
                self.assertIn(b"\x1b_Ga=T", s.output[at:])
                s.send(b" ")
                self.assertEqual(s.wait_exit(), 0)
        for how, env, args in [("environment", graphics_env(EXPITER_GRAPHICS="blocks"), None),
                               ("option", graphics_env(EXPITER_GRAPHICS="kitty"),
                                [PROGRAM, "--graphics", "blocks"])]:
            with self.subTest(choice="blocks", by=how), Session(COLUMNS, ROWS, env=env, args=args) as s:
                dialogue(s, b"s", QUICK)
                s.expect(ENTER_SCREEN)
                s.wait_idle()
                self.assertNotIn(b"\x1b[c", s.output)
                s.send(b" ")
                self.assertEqual(s.wait_exit(), 0)

    def test_under_a_multiplexer_it_asks_nothing(self):
        for env in (graphics_env(TMUX="/tmp/tmux-0/default,1,0"), graphics_env(TERM="screen-256color")):
            with self.subTest(env={k: env.get(k) for k in ("TMUX", "TERM")}), Session(COLUMNS, ROWS, env=env) as s:
                dialogue(s, b"s", QUICK)
                s.expect(ENTER_SCREEN)
                s.wait_idle()
                self.assertNotIn(b"\x1b[c", s.output)
                s.send(b" ")
                self.assertEqual(s.wait_exit(), 0)


def resize(session, columns, rows):
    import fcntl, struct, termios
    fcntl.ioctl(session.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    os.kill(session.proc.pid, signal.SIGWINCH)


# Drawn in a few seconds on one processor, the left columns soon, the right
# ones ever slower.
SLOW = ["0", "0", "0.3677", "0.367879441", "-1e-9", "1e-9", "50", "32767"]
REDRAW = b"\x1b[0m\x1b[2J"
SMALL = (15, 6)  # cells: 120 x 50 pixels above the last row


class ResizeTest(unittest.TestCase):
    """A terminal made smaller, and larger again, while the picture is on
    it: the grid stays as it was opened, and the terminal shows at once
    what fits of it, cut at the right and at the bottom, and the whole when
    it has room again."""

    def assert_shown(self, output, protocol, mode, values, visible):
        """The images in output paint the picture's pixels that fit into
        visible (columns, rows) cells above the last row, and nothing else."""
        got = decode_images(bytes(output), *GRID)
        want = harness.reference_picture(mode, GRID[0] - 1, GRID[1] - 1, 15, values)
        width, height = min(GRID[0], visible[0] * CELL_W), min(GRID[1], (visible[1] - 1) * CELL_H)
        if protocol == "kitty":
            # bands never painted show the cells' background, made black
            for line in got[:height]:
                line[:width] = [max(v, 0) for v in line[:width]]
        for y in range(GRID[1]):
            fits = [want[y][x] if x < width and y < height else -1 for x in range(GRID[0])]
            self.assertEqual(got[y], fits, "row %d" % y)

    def test_images_are_cut_to_fit_while_drawing_and_whole_again(self):
        for name, protocol in (("sixel only", "sixel"), ("kitty", "kitty")):
            with on_one_processor():
                session = ScriptedTerminal(name)
            with self.subTest(protocol=protocol), session as s:
                dialogue(s, b"p", SLOW)
                at = s.answer(0)
                # under way: the cheap left part shown, the slow part to come
                at = s.expect(re.compile(rb"\x1b\[1;([5-9]|1[0-9])H\x1b(P|_G)"), start=at)
                resize(s, *SMALL)
                redrawn = s.expect(REDRAW, start=at) - len(REDRAW)
                s.wait_idle()
                self.assert_shown(s.output[redrawn:], protocol, "p", SLOW, SMALL)
                at = len(s.output)
                resize(s, COLUMNS, ROWS)
                redrawn = s.expect(REDRAW, start=at) - len(REDRAW)
                s.wait_idle()
                self.assert_shown(s.output[redrawn:], protocol, "p", SLOW, (COLUMNS, ROWS))
                s.send(b" ")
                self.assertEqual(s.wait_exit(), 0)

    def test_a_resize_while_the_terminal_is_asked(self):
        # Made smaller before the answers came: the half blocks get the grid
        # of the terminal as it is when the picture opens, the images are
        # cut to what fits of the grid the answers told.
        for name, protocol in PROTOCOL.items():
            if name in ("late", "garbage", "slow"):
                continue  # the same screens as the others
            with self.subTest(terminal=name), ScriptedTerminal(name) as s:
                dialogue(s, b"s", QUICK)
                s.expect(QUERIES)
                resize(s, *SMALL)
                at = s.answer(0)
                s.wait_idle()
                if protocol == "blocks":
                    screen = StrictScreen(*SMALL)
                    screen.feed(s.output)
                    self.assertEqual(screen.garbage, [])
                    want = harness.reference_picture("s", SMALL[0] - 1, 2 * SMALL[1] - 1, 15, QUICK)
                    self.assertEqual(screen.pixels(VGA), want)
                    self.assertNotIn(b"\x1b[%d;" % (SMALL[1] + 1), s.output[at:], "drawn below the terminal")
                    self.assertIsNone(re.search(rb"\x1b\[\d+;%dH" % (SMALL[0] + 1), s.output[at:]),
                                      "drawn right of the terminal")
                else:
                    self.assert_shown(s.output[at:], protocol, "s", QUICK, SMALL)
                s.send(b" ")
                self.assertEqual(s.wait_exit(), 0)


# -- a real xterm -------------------------------------------------------------------

XTERM_COLUMNS, XTERM_ROWS = 64, 20


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def idle(pid):
    """Blocked in a wait for input without a time limit."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    return (len(fields) > 4 and fields[0] == str(harness.POLL_SYSCALL)
            and int(fields[3], 16) in (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF))


def wait_for(condition, what):
    deadline = time.monotonic() + harness.TIMEOUT * 3
    settled = 0
    while time.monotonic() < deadline:
        settled = settled + 1 if condition() else 0
        if settled >= 5:
            return
        time.sleep(0.02)
    raise Timeout("never " + what)


class XServerTest(unittest.TestCase):
    """A terminal on an X server of the test's own."""

    TOOLS = ("Xvfb", "xwd", "xdotool")

    @classmethod
    def setUpClass(cls):
        missing = [t for t in cls.TOOLS if shutil.which(t) is None]
        if missing:
            reason = "missing %s (Debian: xterm, kitty, xvfb, x11-apps, xdotool)" % ", ".join(missing)
            if CI:
                raise AssertionError(reason + ", and under CI nothing may skip")
            raise unittest.SkipTest(reason)
        import window_test
        cls.parse_xwd = staticmethod(window_test.parse_xwd)
        cls.xvfb, cls.display = harness.start_xvfb(800, 600)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait()

    def run_x(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                              text=True, timeout=harness.TIMEOUT)


class XtermTest(XServerTest):
    TOOLS = XServerTest.TOOLS + ("xterm",)

    def test_the_picture_in_xterm_is_the_renderers_pixel_for_pixel(self):
        for mode, values in (("s", QUICK), ("p", PERIODS)):
            with self.subTest(mode=mode):
                self.picture_in_xterm(mode, values)

    def picture_in_xterm(self, mode, values):
        env = graphics_env(DISPLAY=self.display)
        env.pop("COLORTERM", None)
        xterm = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-b", "0", "-bw", "0", "-fn", "fixed", "-bg", "#204060",
             "-geometry", "%dx%d+0+0" % (XTERM_COLUMNS, XTERM_ROWS),
             "-e", "env", "-u", "DISPLAY", harness.PROGRAM],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            program = []
            def started():
                program[:] = [c for c in children(xterm.pid)
                              if os.path.realpath("/proc/%d/exe" % c) == os.path.realpath(harness.PROGRAM)]
                return bool(program) and idle(program[0])
            wait_for(started, "saw the program wait at the menu")
            pid = program[0]
            window = int(self.run_x("xdotool", "search", "--pid", str(xterm.pid), "--class", "xterm").stdout.split()[0])
            self.run_x("xdotool", "windowfocus", "--sync", str(window))
            self.run_x("xdotool", "type", mode)
            wait_for(lambda: idle(pid), "saw the first prompt")
            self.run_x("xdotool", "type", " ".join(values) + "\n")
            wait_for(lambda: idle(pid), "saw the picture complete")
            shot = subprocess.run(["xwd", "-silent", "-id", str(window)], env=dict(os.environ, DISPLAY=self.display),
                                  capture_output=True, timeout=harness.TIMEOUT).stdout
            rows = self.parse_xwd(shot)
            height, width = len(rows), len(rows[0])
            cell_w, cell_h = width // XTERM_COLUMNS, height // XTERM_ROWS
            self.assertEqual((width, height), (cell_w * XTERM_COLUMNS, cell_h * XTERM_ROWS))
            grid_w, grid_h = width, height - cell_h
            shown_colour = {(sixel_percent_shown(r) << 16 | sixel_percent_shown(g) << 8 | sixel_percent_shown(b)): i
                            for i, (r, g, b) in enumerate(VGA)}
            want = harness.reference_picture(mode, grid_w - 1, grid_h - 1, 15, values)
            for y in range(grid_h):
                got = [shown_colour.get(v, -1) for v in rows[y][:grid_w]]
                self.assertEqual(got, want[y], "row %d differs" % y)
            self.assertTrue(all(v == 0x204060 for line in rows[grid_h:] for v in line),
                            "the last row keeps xterm's background")
            self.run_x("xdotool", "type", " ")
            deadline = time.monotonic() + harness.TIMEOUT
            while xterm.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(xterm.poll(), 0, "xterm (and the program) ended")
        finally:
            if xterm.poll() is None:
                xterm.kill()
                xterm.wait()


class KittyTest(XServerTest):
    """A real kitty (Debian: kitty) on the X server, with Mesa's software GL.
    Its picture is not compared: this kitty, drawn by Mesa's software GL
    under Xvfb, shows any image it is sent (also a plain one of a single
    colour written by hand) with its bytes taken in the wrong layout, so
    what it shows is no measure of what was sent. What it answers is: the
    program must find the kitty protocol, swallow kitty's replies, and
    delete its images at the close."""

    TOOLS = XServerTest.TOOLS + ("kitty", "script")

    def test_kitty_is_found_and_its_images_deleted_at_the_close(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "output")
            env = graphics_env(DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1")
            command = "env -u DISPLAY %s" % harness.PROGRAM
            kitty = subprocess.Popen(
                ["kitty", "--config", "NONE", "-o", "linux_display_server=x11",
                 "-o", "initial_window_width=480", "-o", "initial_window_height=300",
                 "script", "-q", "-e", "-c", command, log],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                program = []

                def started():
                    found = [kitty.pid]
                    for pid in found:
                        found += children(pid)
                    program[:] = [p for p in found if os.path.realpath("/proc/%d/exe" % p)
                                  == os.path.realpath(harness.PROGRAM)]
                    return bool(program) and idle(program[0])
                wait_for(started, "saw the program wait at the menu in kitty")
                pid = program[0]
                window = int(self.run_x("xdotool", "search", "--pid", str(kitty.pid)).stdout.split()[-1])
                self.run_x("xdotool", "windowfocus", "--sync", str(window))
                self.run_x("xdotool", "type", "s")
                wait_for(lambda: idle(pid), "saw the first prompt")
                self.run_x("xdotool", "type", " ".join(QUICK) + "\n")
                # kitty's replies taken for keys would end the picture at once
                wait_for(lambda: idle(pid), "saw the picture complete")
                self.run_x("xdotool", "type", " ")
                deadline = time.monotonic() + harness.TIMEOUT
                while kitty.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(kitty.poll(), 0, "kitty (and the program) ended")
                with open(log, "rb") as f:
                    output = f.read()
            finally:
                if kitty.poll() is None:
                    kitty.kill()
                    kitty.wait()
        shown = output[output.rfind(ENTER_SCREEN):]
        ids = set(re.findall(rb"\x1b_Ga=T,f=24,s=\d+,v=\d+,i=(\d+)", shown))
        self.assertTrue(ids, "no kitty image sent")
        deleted = set(re.findall(rb"\x1b_Ga=d,d=I,i=(\d+)", shown))
        self.assertEqual(ids, deleted)
        # (script ends its file with a line of its own)
        self.assertGreater(shown.rfind(LEAVE_SCREEN), shown.rfind(b"\x1b_Ga=d"), "the normal screen back last")


if __name__ == "__main__":
    unittest.main(verbosity=2)
