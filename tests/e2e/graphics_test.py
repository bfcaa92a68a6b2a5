"""The graphics terminal screen: the program on pseudo-terminals that answer
its questions as a kitty, a sixel-only, an xterm, an iTerm2, a WezTerm, a
silent, a slow and a garbling terminal would, and as tmux does with the terminal
outside it, with keys typed while it asks; what it then sends, decoded and
compared pixel for pixel with the renderer's picture; --graphics probe; and
the program in a real xterm -ti vt340 on an X server of the test's own, also
inside a real tmux there, and in a real kitty, their windows read with xwd
(Debian: xterm, kitty, tmux, xvfb, x11-apps, xdotool).

A missing terminal or X server skips its test, except under CI."""

import base64
import os
import re
import signal
import subprocess
import sys
import time
import unittest

import harness
from faults_test import StrictScreen
from harness import PROGRAM, VGA, Session, Timeout, base_env, dialogue, on_one_processor, waits_for_input
from pngs import decode_png

ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"
KITTY_QUERY = b"\x1b_Gi=4578,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
QUERIES = KITTY_QUERY + b"\x1b[>0q\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[c"
FOCUS_ON, FOCUS_OFF = b"\x1b[?1004h", b"\x1b[?1004l"


def passthrough(data):
    """data wrapped in tmux's passthrough."""
    return b"\x1bPtmux;" + data.replace(b"\x1b", b"\x1b\x1b") + b"\x1b\\"


# Inside tmux: tmux's cursor and name first; once tmux has answered, the
# terminal's cursor and the rest through the passthrough, the picture's
# modes after them.
TMUX_FIRST = b"\x1b[6n\x1b[>0q"
TMUX_THEN = passthrough(b"\x1b[?6n" + KITTY_QUERY + b"\x1b[>0q\x1b[16t\x1b[?2;1;0S\x1b[c")

QUICK = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
PERIODS = ["0", "0", "-2", "1", "-1.5", "1.5", "20", "40"]
ENDLESS = ["0", "0", "-0.1", "0.1", "0.3", "0.5", "50", "32767"]

# The scripted terminal: 25 x 13 cells of 8 x 10 pixels, so a grid of
# 200 x 120 (the text area less one row).
COLUMNS, ROWS, CELL_W, CELL_H = 25, 13, 8, 10
GRID = (COLUMNS * CELL_W, (ROWS - 1) * CELL_H)

KITTY_OK = b"\x1b_Gi=4578;OK\x1b\\"
SIZES = b"\x1b[4;%d;%dt\x1b[6;%d;%dt" % (ROWS * CELL_H, COLUMNS * CELL_W, CELL_H, CELL_W)
# xterm's window counts its border, 2 pixels about the cells
XTERM_SIZES = b"\x1b[4;%d;%dt\x1b[6;%d;%dt" % (ROWS * CELL_H + 4, COLUMNS * CELL_W + 4, CELL_H, CELL_W)
SIXEL_DA1 = b"\x1b[?63;1;2;4;6;9;15;22c"
PLAIN_DA1 = b"\x1b[?62;1;2;6;9;15;22c"
ITERM2_NAME = b"\x1bP>|iTerm2 3.5.0\x1b\\"
WEZTERM_NAME = b"\x1bP>|WezTerm 20240203-110809-5046fc22\x1b\\"

# What each terminal answers, in pieces: (delay before it in seconds, bytes).
TERMINALS = {
    "kitty": [(0, KITTY_OK + SIZES), (0, SIXEL_DA1)],
    "sixel only": [(0, SIZES), (0, SIXEL_DA1)],
    "xterm": [(0, b"\x1bP>|XTerm(379)\x1b\\" + XTERM_SIZES), (0, SIXEL_DA1)],
    # iTerm2 has sixel too, WezTerm kitty's graphics too: their own images win
    "iterm2": [(0, ITERM2_NAME + SIZES), (0, SIXEL_DA1)],
    "wezterm": [(0, KITTY_OK + WEZTERM_NAME + SIZES), (0, SIXEL_DA1)],
    "silent": [],
    "slow": [(0.05, SIZES[:SIZES.index(b"t") + 1]), (0.05, SIZES[SIZES.index(b"t") + 1:]),
             (0.05, SIXEL_DA1)],
    # answers that come after the program has given up waiting for them
    "late": [(0.8, KITTY_OK + SIZES), (0, SIXEL_DA1)],
    # replies that make no sense (a key cannot be told from random bytes)
    "garbage": [(0, b"\x1b_Gi=4578;EINVAL:what\x1b\\\x1b[>0;276;0c\x1b[4;;t\x1b[?1;2;3;4x\x1bP!|00\x1b\\"),
                (0, b"\x1b]11;rgb:0000/0000/0000\x07\x1b[12;7;9q" + PLAIN_DA1)],
}
PROTOCOL = {"kitty": "kitty", "sixel only": "sixel", "xterm": "sixel", "iterm2": "iterm2", "wezterm": "iterm2",
            "silent": "blocks", "slow": "sixel", "late": "blocks", "garbage": "blocks"}

# tmux: its own answers at once (its cursor, at the start of row 5, and its
# name), then what comes through the passthrough from outside: the pane's
# cursor there at row 7 and column 11 (the pane stands at row 2 and column
# 10 outside), the cell size, and the rest.
TMUX_ORIGIN = (2, 10)
TMUX_OWN = b"\x1b[5;1R\x1bP>|tmux 3.3a\x1b\\"
TMUX_TERMINALS = {
    "sixel through tmux": [(0, TMUX_OWN), (0.01, b"\x1b[?7;11;1R\x1bP>|XTerm(379)\x1b\\\x1b[6;10;8t" + SIXEL_DA1)],
    "kitty through tmux": [(0, TMUX_OWN), (0.01, b"\x1b[?7;11R" + KITTY_OK + b"\x1bP>|kitty(0.26.5)\x1b\\"
                                            b"\x1b[6;10;8t\x1b[?62;c")],
    "iterm2 through tmux": [(0, TMUX_OWN), (0.01, b"\x1b[?7;11R" + ITERM2_NAME + b"\x1b[6;10;8t" + SIXEL_DA1)],
    # allow-passthrough off: only tmux answers
    "tmux passing nothing": [(0, TMUX_OWN)],
}
TMUX_PROTOCOL = {"sixel through tmux": "sixel", "kitty through tmux": "kitty", "iterm2 through tmux": "iterm2",
                 "tmux passing nothing": "blocks"}
TERMINALS.update(TMUX_TERMINALS)


def graphics_env(**extra):
    env = base_env(**extra)
    if "EXPITER_GRAPHICS" not in extra:
        env.pop("EXPITER_GRAPHICS", None)
    return env


def tmux_env(**extra):
    return graphics_env(TMUX="/tmp/tmux-1000/default,4242,0", TERM="tmux-256color", TERM_PROGRAM="tmux", **extra)


class ScriptedTerminal(Session):
    """The program on a pseudo-terminal that answers its questions as the
    named terminal does; typed is typed after the first piece of the answer
    (or, with none, at once). The terminals through tmux get an environment
    inside tmux."""

    def __init__(self, name, typed=b"", env=None, args=None):
        if env is None:
            env = tmux_env() if name in TMUX_TERMINALS else graphics_env()
        super().__init__(COLUMNS, ROWS, env=env, args=args)
        self.script, self.typed = TERMINALS[name], typed
        self.tmux = name in TMUX_TERMINALS

    def answer(self, start):
        """Waits for the questions and answers them; returns where the
        output after them starts."""
        enter = ENTER_SCREEN + b"\x1b[?25l\x1b[?7l"
        pieces = list(self.script) or [(0, b"")]
        tmux = getattr(self, "tmux", False)
        at = self.expect(TMUX_FIRST if tmux else enter + QUERIES, start=start)
        for n, (delay, data) in enumerate(pieces):
            if delay:
                time.sleep(delay)  # the terminal's own slowness, the point of the test
            self.send(data)
            if n == 0 and self.typed:
                self.send(self.typed)
            if n == 0 and tmux:
                # tmux has answered its round: then comes the terminal's
                at = self.expect(TMUX_THEN + enter, start=start)
        return at


# -- decoding what the program sent -----------------------------------------------

CUP = re.compile(rb"\x1b\[(\d+);(\d+)H")


def sixel_percent_shown(v):
    """What a terminal makes of a channel given in whole percent."""
    return round(round(v * 100 / 255) * 255 / 100)


def sixel_rgb(percent):
    """The colour a terminal shows for a sixel colour in whole percent,
    0xRRGGBB."""
    r, g, b = (round(p * 255 / 100) for p in percent)
    return r << 16 | g << 8 | b


def decode_images(data, width, height, origin=(0, 0), rgb=False):
    """The grid that the images in data paint, as rows of colour indices
    (-1 where none painted), with rgb of the colours shown, 0xRRGGBB:
    sixel images, kitty transmissions and iTerm2 inline images, each at the
    cell the cursor was last moved to (counted from origin, where the
    picture's first cell stands)."""
    grid = [[-1] * width for _ in range(height)]
    if rgb:
        index, sixel_shown = None, lambda register, percent: sixel_rgb(percent)
    else:
        index = {rgb: i for i, rgb in enumerate(VGA)}
        vga = {tuple(round(c * 100 / 255) for c in rgb): i for i, rgb in enumerate(VGA)}
        sixel_shown = lambda register, percent: vga[percent]
    row = col = 0
    i = 0
    while i < len(data):
        m = CUP.match(data, i)
        if m:
            row, col = int(m.group(1)) - 1 - origin[0], int(m.group(2)) - 1 - origin[1]
            i = m.end()
            continue
        if data.startswith(b"\x1bP", i):
            end = data.index(b"\x1b\\", i)
            paint_sixel(grid, data[i:end], col * CELL_W, row * CELL_H, sixel_shown)
            i = end + 2
            continue
        if data.startswith(b"\x1b_Ga=T", i):
            i = paint_kitty(grid, data, i, col * CELL_W, row * CELL_H, index)
            continue
        if data.startswith(b"\x1b]1337;File=", i):
            i = paint_iterm2(grid, data, i, col * CELL_W, row * CELL_H, index)
            continue
        i += 1
    return grid


def unwrap(data):
    """What data sends through tmux's passthrough, joined, and what it sends
    to tmux itself."""
    inside, outside = bytearray(), bytearray()
    i = 0
    while i < len(data):
        start = data.find(b"\x1bPtmux;", i)
        if start < 0:
            outside += data[i:]
            break
        outside += data[i:start]
        j = start + 7
        while not (data[j] == 0x1b and data[j + 1] == ord("\\")):
            if data[j] == 0x1b:
                assert data[j + 1] == 0x1b, "a lone ESC inside a passthrough"
                j += 1
            inside.append(data[j])
            j += 1
        i = j + 2
    return bytes(inside), bytes(outside)


def paint_iterm2(grid, data, i, left, top, index):
    end = data.index(b"\x07", i)
    head, payload = data[i + 12:end].split(b":", 1)
    args = dict(kv.split(b"=", 1) for kv in head.split(b";"))
    png = base64.b64decode(payload)
    assert args[b"inline"] == b"1" and int(args[b"size"]) == len(png), args
    rows, _, _, palette = decode_png(png)
    assert args[b"width"] == b"%dpx" % len(rows[0]) and args[b"height"] == b"%dpx" % len(rows), args
    assert (palette is None) == (index is None), "an image in RGB for the VGA colours, or the other way round"
    for y, line in enumerate(rows):
        for x, v in enumerate(line):
            grid[top + y][left + x] = v if index is None else index[palette[v]]
    return end + 1


def paint_sixel(grid, body, left, top, sixel_shown):
    """Paints the sixel image body at left, top: each pixel shown
    sixel_shown(its register, the register's colour in whole percent);
    returns the registers the image sets, their colours in percent."""
    header = re.match(rb'\x1bP0;1;0q"1;1;(\d+);(\d+)', body)
    assert header, body[:40]
    registers, percent = {}, {}
    colour = x = band = 0
    i = header.end()
    while i < len(body):
        c = body[i:i + 1]
        if c == b"#":
            m = re.match(rb"#(\d+)(?:;2;(\d+);(\d+);(\d+))?", body[i:])
            colour = int(m.group(1))
            if m.group(2):
                percent[colour] = tuple(int(g) for g in m.group(2, 3, 4))
                registers[colour] = sixel_shown(colour, percent[colour])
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
    return percent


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
            grid[top + y][left + x] = int.from_bytes(raw[o:o + 3], "big") if index is None else index[tuple(raw[o:o + 3])]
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
                    self.assertIn({"kitty": b"\x1b_Ga=T", "sixel": b"\x1bP", "iterm2": b"\x1b]1337;File="}[protocol],
                                  shown)
                    got = decode_images(shown, *GRID)
                    if protocol in ("kitty", "iterm2"):
                        # bands never painted show the cells' background, made black
                        self.assertIn(b"\x1b[48;2;0;0;0m", shown)
                        got = [[max(v, 0) for v in line] for line in got]
                    want = harness.reference_picture(mode, GRID[0] - 1, GRID[1] - 1, 15, values)
                    self.assertNotIn(b"\x1b[%d;" % ROWS, shown, "something drawn on the last row")
                for y, (g, w) in enumerate(zip(got, want)):
                    self.assertEqual(g, w, "row %d differs" % y)
                s.send(b" ")
                s.expect_exit(0)
                self.assert_restored(s)
                if protocol == "kitty":
                    last = s.output.rfind(ENTER_SCREEN)
                    ids = set(re.findall(rb"\x1b_Ga=T,f=24,s=\d+,v=\d+,i=(\d+)", s.output[last:]))
                    deleted = set(re.findall(rb"\x1b_Ga=d,d=I,i=(\d+)", s.output[last:]))
                    self.assertEqual(ids, deleted, "every image deleted at the close")

    def test_a_resize_paints_what_fits_again(self):
        with ScriptedTerminal("sixel only") as s:
            dialogue(s, b"s", QUICK)
            s.answer(0)
            s.wait_idle()
            at = len(s.output)
            s.resize(20, 10)
            s.expect(b"\x1b\\", start=s.expect(b"\x1b[0m\x1b[2J\x1b[1;1H\x1bP", start=at))
            s.wait_idle()
            got = decode_images(bytes(s.output[at:]), *GRID)
            want = harness.reference_picture("s", GRID[0] - 1, GRID[1] - 1, 15, QUICK)
            for y in range(GRID[1]):
                # 20 x 10 cells: 160 x 90 pixels above the last row
                self.assertEqual(got[y][:160], want[y][:160] if y < 90 else [-1] * 160, "row %d" % y)
            s.send(b" ")
            s.expect_exit(0)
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
            s.expect_exit(0)
            self.assert_restored(s)

    def test_keys_typed_while_it_asks_are_kept_in_order(self):
        # Ctrl-C first: the break, as in the drawing; a key before it ends
        # the picture instead. An answer taken for keys would come first.
        for name in (n for n in TERMINALS if n != "late"):  # it answers once the asking is over
            for typed, status in ((b"\x03", -signal.SIGINT), (b"x\x03", 0)):
                with self.subTest(terminal=name, typed=typed), ScriptedTerminal(name, typed) as s:
                    dialogue(s, b"s", ENDLESS)
                    s.answer(0)
                    s.expect_exit(status)
                    self.assert_restored(s)

    def test_a_key_typed_while_it_asks_ends_the_drawing(self):
        for name in ("kitty", "silent"):
            with self.subTest(terminal=name), ScriptedTerminal(name, b"\x1b[B") as s:
                dialogue(s, b"s", ENDLESS)
                s.answer(0)
                s.expect_exit(0)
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
                s.expect_exit(0)
        for how, env, args in [("environment", graphics_env(EXPITER_GRAPHICS="blocks"), None),
                               ("option", graphics_env(EXPITER_GRAPHICS="kitty"),
                                [PROGRAM, "--graphics", "blocks"])]:
            with self.subTest(choice="blocks", by=how), Session(COLUMNS, ROWS, env=env, args=args) as s:
                dialogue(s, b"s", QUICK)
                s.expect(ENTER_SCREEN)
                s.wait_idle()
                self.assertNotIn(b"\x1b[c", s.output)
                s.send(b" ")
                s.expect_exit(0)

    def test_inside_tmux_the_terminal_outside_shows_the_picture_through_the_passthrough(self):
        for name, protocol in TMUX_PROTOCOL.items():
            mode, values = ("p", PERIODS) if protocol == "sixel" else ("s", QUICK)
            with self.subTest(terminal=name), ScriptedTerminal(name) as s:
                dialogue(s, mode.encode(), values)
                at = s.answer(0)
                s.wait_idle()
                self.assertIsNone(s.proc.poll(), "an answer ended the picture")
                inside, outside = unwrap(bytes(s.output[at:]))
                if protocol == "blocks":
                    # nothing came from outside: the half blocks, drawn in the pane
                    self.assertEqual(inside, b"")
                    screen = harness.Screen(COLUMNS, ROWS)
                    screen.feed(s.output)
                    self.assertEqual(screen.garbage, [])
                    want = harness.reference_picture(mode, COLUMNS - 1, 2 * ROWS - 1, 15, values)
                    self.assertEqual(screen.pixels(VGA), want)
                else:
                    # tmux itself is told of nothing but the reports of focus:
                    # the pane stays blank for it, and nothing it draws can
                    # come between the picture's bytes
                    self.assertEqual(outside, FOCUS_ON)
                    got = decode_images(inside, *GRID, origin=TMUX_ORIGIN)
                    if protocol in ("kitty", "iterm2"):
                        self.assertIn(b"\x1b[3;11H\x1b[25X", inside, "the pane's cells black, outside")
                        got = [[max(v, 0) for v in line] for line in got]
                    want = harness.reference_picture(mode, GRID[0] - 1, GRID[1] - 1, 15, values)
                    for y, (g, w) in enumerate(zip(got, want)):
                        self.assertEqual(g, w, "row %d differs" % y)
                    at = len(s.output)
                s.send(b" ")
                s.expect_exit(0)
                self.assertEqual(s.modes(), s.modes_before, "terminal modes not restored")
                if protocol != "blocks":
                    self.assertTrue(unwrap(bytes(s.output[at:]))[1].endswith(FOCUS_OFF + LEAVE_SCREEN))

    def test_inside_tmux_what_it_paints_over_is_painted_again(self):
        # tmux shows the window again (the focus back) or resizes the pane:
        # the pane's place is asked anew, and the picture painted there
        for how in ("focus", "resize"):
            with self.subTest(how=how), ScriptedTerminal("sixel through tmux") as s:
                dialogue(s, b"s", QUICK)
                s.answer(0)
                s.wait_idle()
                at = len(s.output)
                if how == "focus":
                    s.send(b"\x1b[O\x1b[I")
                else:
                    s.resize(COLUMNS, ROWS)
                s.expect(b"\x1b[6n", start=at)
                s.send(b"\x1b[1;1R")
                asked = s.expect(passthrough(b"\x1b[?6n"), start=at)
                # the pane stands one row lower now
                s.send(b"\x1b[?4;11R")
                s.wait_idle()
                self.assertIsNone(s.proc.poll(), "a report ended the picture")
                inside, outside = unwrap(bytes(s.output[asked:]))
                got = decode_images(inside, *GRID, origin=(3, 10))
                want = harness.reference_picture("s", GRID[0] - 1, GRID[1] - 1, 15, QUICK)
                self.assertEqual(got, want)
                s.send(b" ")
                s.expect_exit(0)

    def test_the_environment_names_iterm2_where_the_terminal_names_nothing(self):
        # LC_TERMINAL comes along over SSH; inside tmux it may tell of
        # another terminal, and counts for nothing
        for env, protocol in ((graphics_env(LC_TERMINAL="iTerm2"), "iterm2"),
                              (graphics_env(TERM_PROGRAM="WezTerm"), "iterm2"),
                              (tmux_env(LC_TERMINAL="iTerm2"), "sixel")):
            name = "sixel through tmux" if "TMUX" in env else "sixel only"
            with self.subTest(env=env.get("LC_TERMINAL") or env.get("TERM_PROGRAM"), tmux="TMUX" in env), \
                    ScriptedTerminal(name, env=env) as s:
                dialogue(s, b"s", QUICK)
                at = s.answer(0)
                s.wait_idle()
                shown = unwrap(bytes(s.output[at:]))[0] if "TMUX" in env else bytes(s.output[at:])
                self.assertIn(b"\x1b]1337;File=" if protocol == "iterm2" else b"\x1bP0;1;0q", shown)
                s.send(b" ")
                s.expect_exit(0)

    def test_the_probe_tells_what_the_terminal_answered_and_the_choice(self):
        for name, choice in (("kitty", b"choice: kitty, a grid of 200x120"), ("wezterm", b"choice: iterm2"),
                             ("silent", b"choice: blocks (the terminal did not answer)"),
                             ("sixel through tmux", b"choice: sixel through tmux"),
                             ("tmux passing nothing", b"choice: blocks (nothing came through tmux")):
            with self.subTest(terminal=name), ScriptedTerminal(name, args=[PROGRAM, "--graphics", "probe"]) as s:
                s.answer(0)
                s.expect_exit(0)
                out = bytes(s.output).replace(b"\r\n", b"\n")
                self.assertIn(choice, out)
                self.assertIn(LEAVE_SCREEN, out, "the terminal given back")
                self.assertEqual(s.modes(), s.modes_before)
                # each answer shown, ESC as \e
                for _, piece in TERMINALS[name]:
                    for reply in re.findall(rb"\x1b(?:\[[^@-~]*[@-~]|[P_][^\x1b]*\x1b\\)", piece):
                        self.assertIn(b"  " + reply.replace(b"\\", b"\\\\").replace(b"\x1b", b"\\e") + b"\n", out)
        # the report to a file, the questions still to the terminal
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "report")
            args = ["sh", "-c", 'exec "$0" --graphics probe > "$1"', PROGRAM, path]
            with ScriptedTerminal("sixel only", args=args) as s:
                s.answer(0)
                s.expect_exit(0)
            with open(path, "rb") as f:
                report = f.read()
            self.assertIn(b"choice: sixel, a grid of 200x120", report)
            self.assertIn(b"text area: 200x130 pixels", report)
            self.assertIn(b"cell: 8x10 pixels", report)

    def test_under_screen_it_asks_nothing(self):
        for env in (graphics_env(TERM="screen-256color"), graphics_env(TERM="tmux-256color")):
            with self.subTest(env={k: env.get(k) for k in ("TMUX", "TERM")}), Session(COLUMNS, ROWS, env=env) as s:
                dialogue(s, b"s", QUICK)
                s.expect(ENTER_SCREEN)
                s.wait_idle()
                self.assertNotIn(b"\x1b[c", s.output)
                s.send(b" ")
                s.expect_exit(0)


class ColouringTest(unittest.TestCase):
    """Each colouring in 24-bit colour as the images show it, against the
    file that the same command line writes: kitty's and iTerm2's exact;
    sixel's, painted again whole, with at most 256 registers, each the mean
    of the colours it paints (to the whole percent), a register for each
    colour where the picture has no more than 256."""

    def test_each_colouring_in_kitty_iterm2_and_sixel_images(self):
        for colour in harness.COLOURINGS:
            args = ["--colour", colour] + harness.COLOURFUL
            want = harness.file_picture(args, *GRID)
            for name in ("kitty", "iterm2", "sixel only"):
                with self.subTest(colour=colour, terminal=name), ScriptedTerminal(name, args=[PROGRAM] + args) as s:
                    at = s.answer(0)
                    s.wait_idle()
                    if PROTOCOL[name] == "sixel":
                        # painted again whole, after a resize: one image
                        at = len(s.output)
                        s.resize(COLUMNS, ROWS)
                        s.expect(b"\x1b\\", start=s.expect(b"\x1b[0m\x1b[2J\x1b[1;1H\x1bP", start=at))
                        s.wait_idle()
                        self.assert_fitted(bytes(s.output[at:]), want)
                    else:
                        # bands never painted show the cells' background, made black
                        got = [[max(v, 0) for v in line] for line in decode_images(bytes(s.output[at:]), *GRID, rgb=True)]
                        for y, (g, w) in enumerate(zip(got, want)):
                            self.assertEqual(g, w, "row %d differs" % y)
                    s.send(b" ")
                    s.expect_exit(0)

    def assert_fitted(self, data, want):
        start = data.index(b"\x1bP")
        self.assertEqual(data.count(b"\x1bP"), 1, "one image")
        registers = [[-1] * GRID[0] for _ in range(GRID[1])]
        percent = paint_sixel(registers, data[start:data.index(b"\x1b\\", start)], 0, 0, lambda register, _: register)
        self.assertLessEqual(len(percent), 256)
        painted = {}
        for line, colours in zip(registers, want):
            for register, colour in zip(line, colours):
                painted.setdefault(register, []).append(colour)
        self.assertNotIn(-1, painted, "a pixel not painted")
        distinct = {c for line in want for c in line}
        if len(distinct) <= 256:
            self.assertEqual(len(percent), len(distinct), "a register for each colour")
        for register, colours in painted.items():
            n = len(colours)
            mean = [(sum(harness.channels(c)[k] for c in colours) + n // 2) // n for k in range(3)]
            self.assertEqual(percent[register], tuple(round(v * 100 / 255) for v in mean), "register %d" % register)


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

    def assert_shown(self, output, protocol, mode, values, visible, grid=GRID):
        """The images in output paint the pixels of the picture on the grid
        that fit into visible (columns, rows) cells above the last row, and
        nothing else."""
        got = decode_images(bytes(output), *grid)
        want = harness.reference_picture(mode, grid[0] - 1, grid[1] - 1, 15, values)
        width, height = min(grid[0], visible[0] * CELL_W), min(grid[1], (visible[1] - 1) * CELL_H)
        if protocol == "kitty":
            # bands never painted show the cells' background, made black
            for line in got[:height]:
                line[:width] = [max(v, 0) for v in line[:width]]
        for y in range(grid[1]):
            fits = [want[y][x] if x < width and y < height else -1 for x in range(grid[0])]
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
                s.resize(*SMALL)
                redrawn = s.expect(REDRAW, start=at) - len(REDRAW)
                s.wait_idle()
                self.assert_shown(s.output[redrawn:], protocol, "p", SLOW, SMALL)
                at = len(s.output)
                s.resize(COLUMNS, ROWS)
                redrawn = s.expect(REDRAW, start=at) - len(REDRAW)
                s.wait_idle()
                self.assert_shown(s.output[redrawn:], protocol, "p", SLOW, (COLUMNS, ROWS))
                s.send(b" ")
                s.expect_exit(0)

    def test_a_resize_while_the_terminal_is_asked(self):
        # Made smaller before the answers came: the half blocks and the
        # images get the grid of the terminal's cells as they are when the
        # picture opens, each cell as the answers told it.
        for name, protocol in PROTOCOL.items():
            if name in ("late", "garbage", "slow"):
                continue  # the same screens as the others
            with self.subTest(terminal=name), ScriptedTerminal(name) as s:
                dialogue(s, b"s", QUICK)
                s.expect(QUERIES)
                s.resize(*SMALL)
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
                    self.assert_shown(s.output[at:], protocol, "s", QUICK, SMALL,
                                      grid=(SMALL[0] * CELL_W, (SMALL[1] - 1) * CELL_H))
                s.send(b" ")
                s.expect_exit(0)


# -- a real xterm -------------------------------------------------------------------

XTERM_COLUMNS, XTERM_ROWS = 64, 20


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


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

    TOOLS = harness.X_TOOLS

    @classmethod
    def setUpClass(cls):
        harness.need_tools(cls.TOOLS)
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

    def screenshot(self, window):
        """The window's contents, as rows of 0xRRGGBB."""
        return self.parse_xwd(subprocess.run(["xwd", "-silent", "-id", str(window)], capture_output=True,
                                             env=dict(os.environ, DISPLAY=self.display), timeout=harness.TIMEOUT).stdout)

    def type_dialogue(self, window, pid, mode, values):
        """Types the mode key and the values into the terminal's window, each
        once the program (pid) waits for it; returns once the picture is
        complete, the program at its wait for the last key."""
        self.run_x("xdotool", "windowfocus", "--sync", str(window))
        self.run_x("xdotool", "type", mode)
        wait_for(lambda: waits_for_input(pid), "saw the first prompt")
        self.run_x("xdotool", "type", " ".join(values) + "\n")
        wait_for(lambda: waits_for_input(pid), "saw the picture complete")

    def assert_ends(self, terminal, what):
        """The terminal's process ends (as it does with the program in it),
        with status 0."""
        deadline = time.monotonic() + harness.TIMEOUT
        while terminal.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(terminal.poll(), 0, what)


class XtermTest(XServerTest):
    TOOLS = dict(XServerTest.TOOLS, xterm="xterm")

    def test_the_picture_in_xterm_is_the_renderers_pixel_for_pixel(self):
        # xterm's own inner border (2 pixels) counts in the size of the
        # window it reports, but is no room for the picture
        for mode, values, border in (("s", QUICK, 0), ("p", PERIODS, 2)):
            with self.subTest(mode=mode, border=border):
                self.picture_in_xterm(mode, values, border)

    def picture_in_xterm(self, mode, values, border):
        env = graphics_env(DISPLAY=self.display)
        env.pop("COLORTERM", None)
        xterm = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-b", str(border), "-bw", "0", "-fn", "fixed", "-bg", "#204060",
             "-geometry", "%dx%d+0+0" % (XTERM_COLUMNS, XTERM_ROWS),
             "-e", "env", "-u", "DISPLAY", harness.PROGRAM],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            program = []
            def started():
                program[:] = [c for c in children(xterm.pid)
                              if os.path.realpath("/proc/%d/exe" % c) == os.path.realpath(harness.PROGRAM)]
                return bool(program) and waits_for_input(program[0])
            wait_for(started, "saw the program wait at the menu")
            pid = program[0]
            window = int(self.run_x("xdotool", "search", "--pid", str(xterm.pid), "--class", "xterm").stdout.split()[0])
            self.type_dialogue(window, pid, mode, values)
            rows = self.screenshot(window)
            height, width = len(rows), len(rows[0])
            cell_w, cell_h = (width - 2 * border) // XTERM_COLUMNS, (height - 2 * border) // XTERM_ROWS
            self.assertEqual((width, height), (cell_w * XTERM_COLUMNS + 2 * border, cell_h * XTERM_ROWS + 2 * border))
            grid_w, grid_h = cell_w * XTERM_COLUMNS, cell_h * (XTERM_ROWS - 1)
            shown_colour = {(sixel_percent_shown(r) << 16 | sixel_percent_shown(g) << 8 | sixel_percent_shown(b)): i
                            for i, (r, g, b) in enumerate(VGA)}
            want = harness.reference_picture(mode, grid_w - 1, grid_h - 1, 15, values)
            for y in range(grid_h):
                got = [shown_colour.get(v, -1) for v in rows[border + y][border:border + grid_w]]
                self.assertEqual(got, want[y], "row %d differs" % y)
            self.assertTrue(all(v == 0x204060 for y, line in enumerate(rows) for x, v in enumerate(line)
                                if not (border <= y < border + grid_h and border <= x < border + grid_w)),
                            "the border and the last row keep xterm's background")
            self.run_x("xdotool", "type", " ")
            self.assert_ends(xterm, "xterm (and the program) ended")
        finally:
            if xterm.poll() is None:
                xterm.kill()
                xterm.wait()


def descendants(pid):
    found = [pid]
    for p in found:
        found += children(p)
    return found


def program_among(pids):
    """The program's processes among pids; one that ended since they were
    listed (a terminal's short-lived helper) is none of them."""
    def is_program(p):
        try:
            return os.path.realpath("/proc/%d/exe" % p, strict=True) == os.path.realpath(harness.PROGRAM)
        except OSError:
            return False
    return [p for p in pids if is_program(p)]


def sixel_colours():
    """What xterm shows of the VGA colours sent in whole percent, to their
    indices."""
    return {(sixel_percent_shown(r) << 16 | sixel_percent_shown(g) << 8 | sixel_percent_shown(b)): i
            for i, (r, g, b) in enumerate(VGA)}


class TmuxTest(XServerTest):
    """A real tmux in a real xterm -ti vt340: the picture passed through to
    xterm, pixel for pixel, painted again when tmux shows its window again,
    and the keys typed in xterm reaching the program through tmux."""

    TOOLS = dict(XServerTest.TOOLS, xterm="xterm", tmux="tmux")

    def test_the_picture_through_tmux_is_the_renderers_pixel_for_pixel(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            conf = os.path.join(tmp, "tmux.conf")
            with open(conf, "w") as f:
                f.write("set -g allow-passthrough on\nset -g focus-events on\n")
            socket = "expiter-test-%d" % os.getpid()
            env = graphics_env(DISPLAY=self.display, TMUX=None)
            env.pop("COLORTERM", None)
            tmux = ["tmux", "-L", socket, "-f", conf]
            xterm = subprocess.Popen(
                ["xterm", "-ti", "vt340", "-b", "0", "-bw", "0", "-fn", "fixed", "-bg", "#204060",
                 "-geometry", "%dx%d+0+0" % (XTERM_COLUMNS, XTERM_ROWS),
                 "-e"] + tmux + ["new-session", "env -u DISPLAY %s" % harness.PROGRAM],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            run_tmux = lambda *args: subprocess.run(tmux + list(args), env=env, capture_output=True, text=True,
                                                    timeout=harness.TIMEOUT)
            try:
                program = []

                def started():
                    panes = run_tmux("list-panes", "-F", "#{pane_pid}").stdout.split()
                    program[:] = program_among([q for p in panes for q in descendants(int(p))])
                    return bool(program) and waits_for_input(program[0])
                wait_for(started, "saw the program wait at the menu inside tmux")
                pid = program[0]
                window = int(self.run_x("xdotool", "search", "--pid", str(xterm.pid), "--class", "xterm").stdout.split()[0])
                self.type_dialogue(window, pid, "s", QUICK)
                # the pane: all of xterm but tmux's status line, the grid all
                # of the pane but its last row
                cell_w, cell_h = 6, 13
                grid_w, grid_h = XTERM_COLUMNS * cell_w, (XTERM_ROWS - 2) * cell_h
                want = harness.reference_picture("s", grid_w - 1, grid_h - 1, 15, QUICK)
                colours = sixel_colours()

                def shown():
                    rows = self.screenshot(window)
                    self.assertEqual((len(rows[0]), len(rows)), (XTERM_COLUMNS * cell_w, XTERM_ROWS * cell_h))
                    return [[colours.get(v, -1) for v in rows[y][:grid_w]] for y in range(grid_h)]

                def picture_shown(what):
                    # the screen is read until it shows the picture (tmux
                    # and xterm draw when they draw)
                    deadline = time.monotonic() + harness.TIMEOUT
                    while True:
                        got = shown()
                        if got == want or time.monotonic() > deadline:
                            break
                        time.sleep(0.1)
                    for y in range(grid_h):
                        self.assertEqual(got[y], want[y], "%s: row %d differs" % (what, y))

                picture_shown("first")
                # another window of tmux over it, then this one again: tmux
                # paints the pane blank, the program the picture once more
                run_tmux("new-window", "sleep 600")
                deadline = time.monotonic() + harness.TIMEOUT
                while shown() == want and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertNotEqual(shown(), want, "the other window never showed")
                run_tmux("select-window", "-t", ":0")
                picture_shown("after the window was shown again")
                run_tmux("kill-window", "-t", ":1")
                wait_for(lambda: waits_for_input(pid), "saw the program wait for the last key")
                self.run_x("xdotool", "type", " ")
                self.assert_ends(xterm, "xterm (and tmux, and the program) ended")
            finally:
                if xterm.poll() is None:
                    xterm.kill()
                    xterm.wait()
                run_tmux("kill-server")


class KittyTest(XServerTest):
    """A real kitty (Debian: kitty) on the X server, drawn by Mesa's software
    GL, its window read with xwd: the program finds the kitty protocol,
    swallows kitty's replies, shows both pictures pixel for pixel, paints
    again what fits after a resize, and deletes its images at the close. The
    cells are taken at the window's top left (placement_strategy), and the
    grid and the cell size from --graphics probe in the same window."""

    TOOLS = dict(XServerTest.TOOLS, kitty="kitty", script="bsdutils")

    def test_both_pictures_in_kitty_pixel_for_pixel_and_after_a_resize(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            log, probe = os.path.join(tmp, "output"), os.path.join(tmp, "probe")
            env = graphics_env(DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1")
            # the probe, then the period picture, then the escape-time one
            command = "env -u DISPLAY sh -c '\"$0\" --graphics probe > %s; \"$0\"; \"$0\"' %s" % (probe, harness.PROGRAM)
            kitty = subprocess.Popen(
                ["kitty", "--config", "NONE", "-o", "linux_display_server=x11",
                 "-o", "initial_window_width=600", "-o", "initial_window_height=400",
                 "-o", "placement_strategy=top-left", "-o", "window_padding_width=0",
                 "-o", "remember_window_size=no",
                 "script", "-q", "-e", "-c", command, log],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                program = []
                seen = set()

                def started():
                    # a program not seen before, waiting at the menu
                    found = [p for p in program_among(descendants(kitty.pid)) if p not in seen]
                    program[:] = found
                    return bool(found) and waits_for_input(found[0]) and os.path.getsize(probe) > 0

                index = {(r << 16 | g << 8 | b): i for i, (r, g, b) in enumerate(VGA)}
                window = []

                def shown():
                    rows = self.screenshot(window[0])
                    return [[index.get(v, -1) for v in line] for line in rows]

                def picture_shown(want, what):
                    deadline = time.monotonic() + harness.TIMEOUT
                    while True:
                        got = shown()
                        ok = len(got) >= len(want) and all(got[y][:len(want[y])] == want[y] for y in range(len(want)))
                        if ok or time.monotonic() > deadline:
                            break
                        time.sleep(0.1)
                    for y in range(len(want)):
                        self.assertEqual(got[y][:len(want[y])], want[y], "%s: row %d differs" % (what, y))

                grid = None
                for mode, values in (("p", PERIODS), ("s", QUICK)):
                    with self.subTest(mode=mode):
                        wait_for(started, "saw the program wait at the menu in kitty")
                        pid = program[0]
                        seen.add(pid)
                        if grid is None:
                            with open(probe) as f:
                                report = f.read()
                            self.assertIn("choice: kitty", report, report)
                            m = re.search(r"a grid of (\d+)x(\d+)", report)
                            c = re.search(r"taken as (\d+)x(\d+) pixels", report)
                            grid, cell = (int(m.group(1)), int(m.group(2))), (int(c.group(1)), int(c.group(2)))
                            window[:] = [int(self.run_x("xdotool", "search", "--pid", str(kitty.pid)).stdout.split()[-1])]
                        # (kitty's replies taken for keys would end the picture at once)
                        self.type_dialogue(window[0], pid, mode, values)
                        want = harness.reference_picture(mode, grid[0] - 1, grid[1] - 1, 15, values)
                        picture_shown(want, "mode " + mode)
                        if mode == "s":
                            # smaller: what fits above the last row of the
                            # cells that are left is painted again
                            before = shown()
                            self.run_x("xdotool", "windowsize", "--sync", str(window[0]),
                                       str(len(before[0]) * 2 // 3), str(len(before) * 2 // 3))
                            deadline = time.monotonic() + harness.TIMEOUT
                            while len(shown()[0]) == len(before[0]) and time.monotonic() < deadline:
                                time.sleep(0.1)
                            now = shown()
                            columns, rows = len(now[0]) // cell[0], len(now) // cell[1]
                            width, height = min(grid[0], columns * cell[0]), min(grid[1], (rows - 1) * cell[1])
                            picture_shown([line[:width] for line in want[:height]], "after the resize")
                        self.run_x("xdotool", "type", " ")
                        wait_for(lambda: not os.path.exists("/proc/%d" % pid), "saw the program end")
                self.assert_ends(kitty, "kitty (and the program) ended")
                with open(log, "rb") as f:
                    output = f.read()
            finally:
                if kitty.poll() is None:
                    kitty.kill()
                    kitty.wait()
        # each picture deletes its images at its close
        pictures = output.split(ENTER_SCREEN)[2:]
        self.assertEqual(len(pictures), 2)
        for shown_bytes in pictures:
            ids = set(re.findall(rb"\x1b_Ga=T,f=24,s=\d+,v=\d+,i=(\d+)", shown_bytes))
            self.assertTrue(ids, "no kitty image sent")
            deleted = set(re.findall(rb"\x1b_Ga=d,d=I,i=(\d+)", shown_bytes))
            self.assertEqual(ids, deleted)
            # (script ends its file with a line of its own)
            self.assertGreater(shown_bytes.rfind(LEAVE_SCREEN), shown_bytes.rfind(b"\x1b_Ga=d"),
                               "the normal screen back last")


if __name__ == "__main__":
    unittest.main(verbosity=2)
