"""The explorer on the terminal, driven through a pseudo-terminal fed keys
and SGR mouse reports: every view at rest is the picture that its command
line (printed at the end) draws, undo and redo go back and forth across
changes of the view, the mode and NMAX, the box is shown while dragged, the
files of `w` are drawn again by --from, and the terminal is left as found
however the explorer ends."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import faults_test
import graphics_test
import harness
import window_test
from faults_test import memory_limits_missing, window_screen_missing
from harness import PROGRAM, TIMEOUT, VGA, Session, base_env
from pngs import read_png, rgb_value

COLUMNS, ROWS = 48, 13          # a grid of 48 x 24 pixels, and the status row
VALUES = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
MOUSE_ON = b"\x1b[?1000h\x1b[?1003h\x1b[?1006h"
MOUSE_OFF = b"\x1b[?1006l\x1b[?1003l\x1b[?1000l"
LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"


def press(column, row, button=0):
    return b"\x1b[<%d;%d;%dM" % (button, column + 1, row + 1)


def drag_to(column, row):
    return b"\x1b[<32;%d;%dM" % (column + 1, row + 1)


def hover(column, row):
    """The pointer moved onto the cell with no button held."""
    return b"\x1b[<35;%d;%dM" % (column + 1, row + 1)


def release(column, row):
    return b"\x1b[<0;%d;%dm" % (column + 1, row + 1)


WHEEL_UP, WHEEL_DOWN = 64, 65
UP, DOWN, RIGHT, LEFT = b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D"


def screen_of(session):
    screen = harness.Screen(COLUMNS, ROWS)
    screen.feed(session.output)
    return screen


class Explorer(Session):
    def __init__(self, mode="s", values=VALUES, args=None):
        super().__init__(COLUMNS, ROWS, env=base_env(), args=args or [PROGRAM, "--explore", mode] + values)
        self.wait_idle()

    def act(self, data):
        """Sends input and waits until the view it gives is at rest."""
        before = len(self.output)
        self.send(data)
        deadline = time.monotonic() + TIMEOUT
        while len(self.output) == before:
            if time.monotonic() > deadline:
                raise harness.Timeout("nothing came of %r" % data)
            self._read(0.05)
        self.wait_idle()

    def screen(self):
        return screen_of(self)

    def shown(self):
        """The picture shown, and the status line."""
        screen = self.screen()
        return screen.pixels(VGA)[:2 * (ROWS - 1)], screen.text().split("\n")[ROWS - 1]

    def shown_rgb(self):
        """The picture shown, as (r, g, b)."""
        return self.screen().pixels(None)[:2 * (ROWS - 1)]

    def end(self, key=b"q"):
        """Ends with the key; the command line printed."""
        self.send(key)
        assert self.wait_exit() == 0, bytes(self.output[-300:])
        tail = bytes(self.output[self.output.rfind(b"\x1b[?1049l") + 8:])
        return tail.decode().strip()


def picture_of(command, folder, rgb=False):
    """The pixels that the command line draws into a file; with rgb as
    0xRRGGBB, a classic picture's indices as their VGA colours."""
    words = command.split(" ")
    assert words[0] == "expiter", command
    path = os.path.join(folder, "reference.png")
    subprocess.run([PROGRAM, "--screen", "none", "-o", path] + words[1:], check=True, timeout=600,
                   stdin=subprocess.DEVNULL)
    rows, _, header = read_png(path)
    if rgb and header[3] == 3:
        return [[rgb_value(VGA[i]) for i in row] for row in rows]
    return rows


class ExploreTest(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_folder(self)

    def assert_left_as_found(self, s):
        harness.assert_restored(self, s, COLUMNS, ROWS)
        out = bytes(s.output)
        self.assertIn(MOUSE_ON, out)
        self.assertGreater(out.rfind(MOUSE_OFF), out.rfind(MOUSE_ON), "mouse reporting left on")

    def check_views(self, mode, actions):
        """After every prefix of the actions, the view at rest is the
        picture of the command line that q prints then."""
        commands = []
        for n in range(len(actions) + 1):
            with self.subTest(actions=actions[:n]), Explorer(mode) as s:
                for action in actions[:n]:
                    s.act(action)
                shown, status = s.shown()
                command = s.end()
                self.assertEqual(shown, picture_of(command, self.dir), command)
                self.assertRegex(command, r"^expiter --size %dx%d " % (COLUMNS, 2 * (ROWS - 1)))
                self.assert_left_as_found(s)
                commands.append(command)
        return commands

    def test_every_view_at_rest_is_the_picture_of_its_command_line(self):
        commands = self.check_views("s", [
            press(12, 3, WHEEL_UP),      # about the pixel (12, 6)
            b"+",
            RIGHT, UP,
            press(30, 8, WHEEL_DOWN),
            press(5, 1) + drag_to(20, 4) + drag_to(30, 9) + release(30, 9),
            b"-",
        ])
        self.assertEqual(len(set(commands)), len(commands), "every action gave a new view")
        # the wheel keeps the point under the pointer: pixel 12 of -4..4 on
        # 48 columns is -2, and stays -2 after zooming in about it
        self.assertIn(" -4 4 -3 3 ", commands[0])
        words = commands[1].split(" ")
        xmin, xmax = float(words[6]), float(words[7])
        self.assertAlmostEqual(xmin + 12 * (xmax - xmin) / 48, -2.0, places=12)
        self.assertAlmostEqual(xmax - xmin, 4.0, places=12)

    def test_j_goes_to_the_dynamic_plane_under_the_pointer_and_back(self):
        point = hover(12, 3)  # the pointer on the pixel (12, 6): c = -2 + 1.25i
        commands = self.check_views("p", [point, b"j", b"+", b"j", b"u", b"u", b"r"])
        self.assertEqual(commands[1], commands[0])                   # a move is no step
        self.assertIn(" --dynamic p -2 1.25 ", commands[2])           # j: the plane of c
        self.assertIn(" --dynamic p -2 1.25 ", commands[3])           # + zooms in it
        self.assertNotEqual(commands[3], commands[2])
        self.assertEqual(commands[4], commands[0])                   # j: back where it came from
        self.assertEqual(commands[5], commands[3])                   # u: back into the plane
        self.assertEqual(commands[6], commands[2])
        self.assertEqual(commands[7], commands[3])                   # r: forward again

    def test_the_status_line_follows_the_pointer_without_a_button(self):
        with Explorer("s") as s:
            s.act(hover(12, 3))
            _, status = s.shown()
            self.assertTrue(status.startswith("c -2 1.25: "), status)
            s.act(hover(0, 11))  # the pixel (0, 22): c = -4 - 2.75i
            _, status = s.shown()
            self.assertTrue(status.startswith("c -4 -2.75: "), status)
            s.end()
            self.assert_left_as_found(s)

    def test_l_puts_the_dynamic_plane_of_the_pointer_beside_and_q_prints_both(self):
        # halves of 24 columns; the right, over the right, written by w
        written = os.path.join(self.dir, "right.png")
        with Explorer("s", args=[PROGRAM, "--explore", "-o", written, "s"] + VALUES) as s:
            s.act(b"l")
            s.act(hover(5, 1))               # the right follows the pointer over the left
            _, status = s.shown()
            self.assertTrue(status.startswith("left | c "), status)
            s.act(hover(30, 4))              # and holds still under it
            shown, status = s.shown()
            self.assertTrue(status.startswith("right | z0 "), status)
            s.send(b"w")                     # written before q ends it
            lines = [line.strip() for line in s.end().splitlines()]
            self.assert_left_as_found(s)
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("expiter --size 24x24 s 0 0 -2 2 -3 3 "), lines[0])
        self.assertRegex(lines[1], r"^expiter --size 24x24 --dynamic s \S+ \S+ -4 4 -4 4 50 20$")
        self.assertEqual([row[:24] for row in shown], picture_of(lines[0], self.dir))
        right = [row[24:] for row in shown]
        self.assertEqual(right, picture_of(lines[1], self.dir))
        self.assertEqual(read_png(written)[0], right)
        again = os.path.join(self.dir, "again.png")
        subprocess.run([PROGRAM, "--screen", "none", "--from", written, "-o", again], check=True, timeout=600,
                       stdin=subprocess.DEVNULL)
        self.assertEqual(read_png(again)[0], right)

    def test_the_status_line_is_fitted_again_to_a_resized_terminal(self):
        narrow = b"\x1b[%d;1Hescape time | NMAX 20 | parameter plane, z0 0 0\x1b[K" % ROWS
        with Explorer("s") as s:
            s.expect(narrow)
            for columns, line in ((100, narrow[:-3] + b" | -4 4 -3 3\x1b[K"), (COLUMNS, narrow)):
                before = len(s.output)
                s.resize(columns, ROWS)
                s.expect(line, start=before)
            s.end()
            self.assert_left_as_found(s)

    def test_mode_and_nmax_and_undo_and_redo(self):
        commands = self.check_views("p", [b"m", b"n", b"+", b"N", b"u", b"u", b"r", b"m"])
        self.assertTrue(commands[1].split(" ")[3] == "s")       # m: escape time
        self.assertTrue(commands[2].endswith(" 50 40"))          # n: NMAX twice
        self.assertTrue(commands[4].endswith(" 50 20"))          # N: half again
        self.assertEqual(commands[5], commands[3])               # u: back to before N
        self.assertEqual(commands[6], commands[2])               # u: back before +
        self.assertEqual(commands[7], commands[3])               # r: forward again
        self.assertEqual(commands[8].split(" ")[3], "p")

    def test_refused_actions_say_why_and_keep_the_view(self):
        with Explorer("s", ["0", "0", "-4", "4", "-3", "3", "50", "32767"]) as s:
            s.act(b"n")
            _, status = s.shown()
            # cut after a whole word, to leave room for the mode and NMAX
            self.assertEqual(status.rstrip(), "NMAX stays within... | escape time | NMAX 32767")
            command = s.end(b"\x1b")   # Escape ends as q does
            self.assertTrue(command.endswith(" 50 32767"), command)
            self.assert_left_as_found(s)

    def test_only_a_lone_escape_ends_it(self):
        # as a terminal sends them: a move of the pointer reported over a
        # slow line, split by a pause; a sequence of no key; a paste (of a
        # q, which is not typed); a key in the modifyOtherKeys form
        # (Ctrl-Tab). Each is no Escape: the key after it acts.
        for name, parts in (("split report", [b"\x1b[<35;13", b";4M"]), ("no key", [b"\x1b[5x"]),
                            ("paste", [b"\x1b[200~q\x1b[201~"]), ("modifyOtherKeys", [b"\x1b[27;5;9~"])):
            with self.subTest(sequence=name), Explorer("s") as s:
                s.send_apart(parts)
                s.act(b"n")
                _, status = s.shown()
                if name == "split report":
                    self.assertTrue(status.startswith("c -2 1.25: "), status)   # hover(12, 3)
                self.assertEqual(s.end(), "expiter --size 48x24 s 0 0 -4 4 -3 3 50 40")
                self.assert_left_as_found(s)

    def test_the_box_is_shown_while_dragged_at_the_grids_shape_and_becomes_the_view(self):
        with Explorer() as s:
            before, _ = s.shown()
            s.act(press(10, 2) + drag_to(20, 6))
            shown, _ = s.shown()
            # dragged over the pixels (10, 4) to (20, 12), of 1/6 x 1/4 each:
            # 1.67 x 2 of the plane, widened about its centre to the grid's
            # 2:1, 4 x 2: the outline from (3, 4) to (27, 12)
            outline = ({(x, y) for x in range(3, 28) for y in (4, 12)}
                       | {(x, y) for x in (3, 27) for y in range(4, 13)})
            self.assertEqual({(x, y) for x, y in outline if shown[y][x] != 15}, set())
            changed = {(x, y) for y in range(len(shown)) for x in range(COLUMNS) if shown[y][x] != before[y][x]}
            self.assertLessEqual(changed, outline)
            s.act(drag_to(10, 2))       # back to a box of one pixel: the view again
            shown, _ = s.shown()
            shown[4][10] = before[4][10]
            self.assertEqual(shown, before)
            s.act(drag_to(20, 6) + release(20, 6))
            shown, _ = s.shown()
            command = s.end()
            self.assertEqual(shown, picture_of(command, self.dir), command)
            # -3.5 0.5 -0.25 1.75: pixels of 1/12 x 1/12
            bounds = [float(w) for w in command.split(" ")[6:10]]
            for got, want in zip(bounds, [-3.5, 0.5, -0.25, 1.75]):
                self.assertAlmostEqual(got, want, places=12, msg=command)

    def test_a_drag_ended_off_the_picture_leaves_no_box(self):
        # Released on the status row, or its release never reported (a move
        # without the button): the box is cancelled, and its outline gone,
        # also after the next click.
        for name, ending in [("released on the status row", drag_to(20, ROWS - 1) + release(20, ROWS - 1)),
                             ("a move without the button", b"")]:
            with self.subTest(name), Explorer() as s:
                before, _ = s.shown()
                s.act(press(10, 2) + drag_to(20, 6))
                if ending:
                    s.act(ending[:len(drag_to(20, ROWS - 1))])   # off the picture: no outline
                    self.assertEqual(s.shown()[0], before)
                    s.send(ending[len(drag_to(20, ROWS - 1)):])
                s.act(hover(22, 7))
                self.assertEqual(s.shown()[0], before)
                s.act(press(30, 3) + release(30, 3))
                self.assertEqual(s.shown()[0], before)
                self.assertIn(" -4 4 -3 3 ", s.end())
                self.assert_left_as_found(s)

    def test_o_draws_the_orbit_under_the_pointer_over_the_view_and_takes_it_away(self):
        # z0 = 0 under c = -1.5: 0, -1.5, -0.33.., -1.07.. on the real axis,
        # a line along the row of b = 0 (pixel row 12 of -2.75..3.25 on 24 rows)
        values = ["0", "0", "-2", "2", "-2.75", "3.25", "50", "20"]
        with Explorer("s", values) as s:
            picture, _ = s.shown()
            s.act(press(6, 6) + release(6, 6))      # the pointer over pixel (6, 12): c = -1.5
            s.act(b"o")
            shown, status = s.shown()
            self.assertTrue(status.startswith("c -1.5 0: "), status)
            changed = {(x, y) for y in range(len(shown)) for x in range(COLUMNS) if shown[y][x] != picture[y][x]}
            self.assertTrue(changed)
            self.assertTrue(all(shown[y][x] == 15 for x, y in changed))
            self.assertEqual({y for _, y in changed}, {12})
            self.assertEqual(shown[12][24], 15)       # z0 = 0 at pixel (24, 12)
            self.assertEqual(shown[12][6], 15)        # z1 = c
            s.act(b"o")
            self.assertEqual(s.shown()[0], picture)
            s.act(b"o")
            s.act(b"m")                                # the orbit stays over the new view
            with_orbit, _ = s.shown()
            self.assertEqual(with_orbit[12][24], 15)
            command = s.end()
            self.assertNotEqual(picture_of(command, self.dir), with_orbit, "the command line's picture has no orbit")

    def test_f_marks_the_root_under_the_pointer_through_a_pan_and_q_prints_it(self):
        # pixel (25, 12) is c = 1/6 - 0.25i, drawn to the fixed point: the
        # root of its component is c = 1/e, in the cell of pixel (26, 11),
        # and after a pan to the right by 2, of pixel (14, 11)
        values = ["0", "0", "-4", "4", "-3", "3", "50", "1000"]
        with Explorer("s", values) as s:
            picture, _ = s.shown()
            s.act(hover(25, 6) + b"f")
            shown, _ = s.shown()     # (the status line of 48 cells has no room for the message)
            cross = {(26 + d, 11) for d in range(-3, 4)} | {(26, 11 + d) for d in range(-3, 4)}
            changed = {(x, y) for y in range(len(shown)) for x in range(COLUMNS) if shown[y][x] != picture[y][x]}
            self.assertTrue(changed)
            self.assertLessEqual(changed, cross)
            self.assertTrue(all(shown[y][x] == 15 for x, y in cross))
            s.act(RIGHT)
            self.assertEqual(s.shown()[0][11][14], 15)
            s.act(LEFT)
            self.assertEqual(s.shown()[0], shown)
            s.act(b"F")
            self.assertEqual(s.shown()[0], picture)
            s.act(b"f")
            command, found = s.end().split("\r\n")     # (the terminal ends its lines so)
            self.assertEqual(command, "expiter --size 48x24 s 0 0 -4 4 -3 3 50 1000")
            words = found.split(" ")
            self.assertEqual(words[:2], ["found", "c"])
            self.assertAlmostEqual(float(words[2]), 0.36787944117144233, places=15)
            self.assertAlmostEqual(float(words[3]), 0, places=15)
            self.assert_left_as_found(s)

    def test_what_the_box_and_the_orbit_covered_is_the_view_once_they_go(self):
        # Both go on while the first view is drawn beneath them (slowly, on
        # one thread), stay while it and the next are drawn, and go once
        # the next is at rest: what they covered is then that view's own.
        slow = ["0", "0", "0.36786", "0.367879441", "-1e-9", "1e-9", "50", "32767"]
        with Session(COLUMNS, ROWS, env=base_env(), args=[PROGRAM, "--explore", "--threads", "1", "p"] + slow) as s:
            s.expect(MOUSE_ON)
            s.send(hover(30, 6) + b"o" + press(10, 2) + drag_to(40, 9))
            s.wait_idle()
            self.assertEqual(screen_of(s).pixels(VGA)[4][10], 15)       # the box's left edge
            s.send(b"m")
            s.wait_idle()
            s.send(drag_to(10, 2) + release(10, 2) + b"o")
            s.wait_idle()
            shown = screen_of(s).pixels(VGA)[:2 * (ROWS - 1)]
            s.send(b"q")
            self.assertEqual(s.wait_exit(), 0)
            command = bytes(s.output[s.output.rfind(b"\x1b[?1049l") + 8:]).decode().strip()
            self.assertIn(" s 0 0 ", command)
            self.assertEqual(shown, picture_of(command, self.dir), command)

    def test_c_colours_the_view_as_its_command_line_draws_it(self):
        # In half blocks of 24-bit colour: at rest each colouring's view is
        # the picture of the command line that q prints then, with its
        # --colour and --escape; the classic one again after them too.
        for args, presses, words in [([], 1, "--colour period"), ([], 2, "--colour multiplier"),
                                     (["--escape", "real"], 3, "--colour smooth --escape real"),
                                     (["--escape", "real"], 4, "--escape real")]:
            with self.subTest(args=args, presses=presses), \
                    Explorer(args=[PROGRAM, "--explore"] + args + ["s"] + VALUES) as s:
                for _ in range(presses):
                    s.act(b"c")
                shown = s.shown_rgb()
                command = s.end()
                self.assertIn(" %s s 0 0 " % words, command)
                self.assertEqual(shown, picture_of(command, self.dir, rgb=True), command)
                self.assert_left_as_found(s)

    def test_the_box_and_the_orbit_over_a_view_of_24_bit_colour_leave_it_as_it_was(self):
        with Explorer(args=[PROGRAM, "--explore", "--colour", "smooth", "s"] + VALUES) as s:
            before = s.shown_rgb()
            s.act(press(10, 2) + drag_to(20, 6))
            self.assertEqual(s.shown_rgb()[4][10], rgb_value(VGA[15]))        # the box's left edge
            s.act(drag_to(20, ROWS - 1))                            # off the picture: its outline goes
            self.assertEqual(s.shown_rgb(), before)
            s.act(release(20, ROWS - 1) + hover(20, 6) + b"o")      # the orbit of c = -0.667 + 0.25i
            self.assertNotEqual(s.shown_rgb(), before)
            s.act(b"o")
            self.assertEqual(s.shown_rgb(), before)
            self.assertIn(" --colour smooth s 0 0 -4 4 -3 3 ", s.end())

    def test_w_writes_the_view_that_from_draws_again(self):
        # the program writes into its current folder
        open(os.path.join(self.dir, "expiter-1.png"), "wb").close()   # taken: the next number
        with Explorer(args=["/bin/sh", "-c", 'cd "$1" && exec "$2" --explore s "$3" "$4" "$5" "$6" "$7" "$8" "$9" "${10}"',
                            "sh", self.dir, PROGRAM] + VALUES) as s:
            s.act(b"+")   # no pointer: room for the message beside the mode and NMAX
            s.act(b"w")
            shown, status = s.shown()
            self.assertIn("written expiter-2.png", status)
            s.send(b"q")
            self.assertEqual(s.wait_exit(), 0)
        written = os.path.join(self.dir, "expiter-2.png")
        rows, texts, _ = read_png(written)
        self.assertEqual(rows, shown)
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "expiter-1.png")), 0)
        again = os.path.join(self.dir, "again.png")
        subprocess.run([PROGRAM, "--screen", "none", "--from", written, "-o", again], check=True, timeout=600,
                       stdin=subprocess.DEVNULL)
        self.assertEqual(read_png(again)[0], rows)

    def test_w_writes_a_view_of_24_bit_colour_in_its_colouring(self):
        with Explorer(args=["/bin/sh", "-c", 'cd "$1" && shift && exec "$@"', "sh", self.dir, PROGRAM, "--explore",
                            "--escape", "real", "s"] + VALUES) as s:
            s.act(b"c")
            s.send(b"w")   # (the status line of 48 cells has no room for the message)
            written = os.path.join(self.dir, "expiter-1.png")
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(written):
                self.assertLess(time.monotonic(), deadline, "not written")
                s._read(0.05)
            shown = s.shown_rgb()
            s.end()
        rows, texts, _ = read_png(written)
        self.assertEqual(rows, shown)
        self.assertEqual((texts.get("expiter colour"), texts.get("expiter escape")), ("period", "real"))

    def test_w_that_cannot_write_says_why_once(self):
        # a terminal wide enough for the whole message
        columns = 120
        folder = os.path.join(self.dir, "folder")
        os.mkdir(folder)
        for target, why in [(os.path.join(folder, "x.png"), "No such file or directory"),
                            ("/dev/full", "No space left on device")]:
            with self.subTest(target=target), Session(columns, ROWS, env=base_env(), args=[
                    PROGRAM, "--explore", "-o", target, "s"] + VALUES) as s:
                s.wait_idle()
                if os.path.isdir(folder):
                    os.rmdir(folder)       # gone since the start
                Explorer.act(s, b"w")
                screen = harness.Screen(columns, ROWS)
                screen.feed(s.output)
                status = screen.text().split("\n")[ROWS - 1]
                self.assertEqual(status.split(" | ")[0], target + " not written: " + why)
                self.assertEqual(Explorer.end(s), "expiter --size %dx24 s 0 0 -4 4 -3 3 50 20" % columns)

    def test_ctrl_c_and_sigterm_leave_the_terminal_as_found(self):
        for way in ("ctrl-c", "sigterm", "drawing"):
            with self.subTest(way=way):
                values = harness.ENDLESS if way == "drawing" else VALUES
                with Session(COLUMNS, ROWS, env=base_env(), args=[PROGRAM, "--explore", "s"] + values) as s:
                    if way == "drawing":
                        s.expect(MOUSE_ON)   # a view still being drawn
                    else:
                        s.wait_idle()        # a view at rest
                    if way == "sigterm":
                        s.proc.send_signal(signal.SIGTERM)
                        self.assertEqual(s.wait_exit(), -signal.SIGTERM)
                    else:
                        s.send(b"\x03")
                        self.assertEqual(s.wait_exit(), -signal.SIGINT)
                    self.assertIn(LEAVE_SCREEN, s.output)
                    self.assertEqual(s.modes(), s.modes_before)
                    out = bytes(s.output)
                    self.assertGreater(out.rfind(MOUSE_OFF), out.rfind(MOUSE_ON))

    def test_without_values_the_menu_and_the_dialogue_come_first(self):
        with Session(COLUMNS, ROWS, env=base_env(), args=[PROGRAM, "--explore"]) as s:
            harness.dialogue(s, b"p", ["0", "0", "-1", "1", "-0.75", "0.75", "50", "24"])
            s.expect(MOUSE_ON)
            s.wait_idle()
            shown = screen_of(s).pixels(VGA)[:2 * (ROWS - 1)]
            s.send(b"q")
            self.assertEqual(s.wait_exit(), 0)
            tail = bytes(s.output[s.output.rfind(b"\x1b[?1049l") + 8:]).decode().strip()
            self.assertEqual(tail, "expiter --size 48x24 p 0 0 -1 1 -0.75 0.75 50 24")
            self.assertEqual(shown, picture_of(tail, self.dir))
            self.assert_left_as_found(s)

    def test_a_stop_gives_the_terminal_back_with_the_mouse_off_and_a_continue_takes_it_again(self):
        with harness.JobSession(COLUMNS, ROWS, env=base_env(), args=["--explore", "s"] + VALUES) as s:
            s.wait_idle()
            os.kill(s.pid, signal.SIGTSTP)
            s.wait_state("T")
            s.drain()
            out = bytes(s.output)
            self.assertGreater(out.rfind(MOUSE_OFF), out.rfind(MOUSE_ON), "mouse reporting left on while stopped")
            self.assertEqual(s.modes(), s.modes_before)
            stopped_at = len(s.output)
            os.kill(s.pid, signal.SIGCONT)
            s.expect(MOUSE_ON, start=stopped_at)
            s.wait_idle()
            Explorer.act(s, press(12, 3, WHEEL_UP))   # the mouse is reported again
            command = Explorer.end(s)
            self.assertNotIn(" -4 4 -3 3 ", command)
            self.assert_left_as_found(s)

    def test_at_the_end_of_the_input_it_ends_as_q_does(self):
        with open(os.devnull, "rb") as null, Session(COLUMNS, ROWS, env=base_env(), stdin=null,
                                                   args=[PROGRAM, "--explore", "s"] + VALUES) as s:
            self.assertEqual(s.wait_exit(), 0)
            tail = bytes(s.output[s.output.rfind(b"\x1b[?1049l") + 8:]).decode().strip()
            self.assertEqual(tail, "expiter --size 48x24 s 0 0 -4 4 -3 3 50 20")
            self.assert_left_as_found(s)

    def test_with_its_output_a_file_it_draws_on_the_terminal_and_prints_the_command_line_into_the_file(self):
        # as an interactive chooser does: the menu, the dialogue and the
        # views on the terminal of standard input, the command line of q
        # in the file, and the terminal left as found however it ends
        line = "expiter --size 48x24 s 0 0 -4 4 -3 3 50 20\n"
        for way, written in [("q", line), ("dialogue", "expiter --size 48x24 p 0 0 -1 1 -0.75 0.75 50 24\n"),
                             ("stop", line), ("ctrl-c", ""), ("sigterm", "")]:
            with self.subTest(way=way):
                self.explore_into_a_file(way, written)

    def explore_into_a_file(self, way, written):
        path = os.path.join(self.dir, way + ".txt")
        args = ["--explore"] + ([] if way == "dialogue" else ["s"] + VALUES)
        with open(path, "wb") as out, (
                harness.JobSession(COLUMNS, ROWS, env=base_env(), stdout=out, args=args) if way == "stop" else
                Session(COLUMNS, ROWS, env=base_env(), stdout=out, args=[PROGRAM] + args)) as s:
            pid = s.pid if way == "stop" else s.proc.pid
            if way == "dialogue":
                harness.dialogue(s, b"p", ["0", "0", "-1", "1", "-0.75", "0.75", "50", "24"])
            s.expect(MOUSE_ON)
            s.wait_idle()
            shown = screen_of(s).pixels(VGA)[:2 * (ROWS - 1)]
            if way == "stop":
                os.kill(pid, signal.SIGTSTP)
                s.wait_state("T")
                s.drain()
                self.assertEqual(s.modes(), s.modes_before)
                self.assertGreater(s.output.rfind(MOUSE_OFF), s.output.rfind(MOUSE_ON))
                stopped_at = len(s.output)
                os.kill(pid, signal.SIGCONT)
                s.expect(MOUSE_ON, start=stopped_at)
                s.wait_idle()
            if way == "sigterm":
                os.kill(pid, signal.SIGTERM)
            else:
                s.send(b"\x03" if way == "ctrl-c" else b"q")
            status = {"ctrl-c": -signal.SIGINT, "sigterm": -signal.SIGTERM}.get(way, 0)
            self.assertEqual(s.wait_exit(), status, bytes(s.output[-300:]))
            self.assertIn(LEAVE_SCREEN, s.output)
            self.assert_left_as_found(s)
        with open(path) as f:
            self.assertEqual(f.read(), written)
        if written:
            self.assertEqual(shown, picture_of(written.strip(), self.dir))

    def test_the_command_line_printed_draws_the_view_again_on_the_terminal_and_into_a_file(self):
        # at the terminal's grid, and at a grid of --size larger than the
        # terminal (what fits of it shown, the status line on the last row)
        for size, grid in [([], (COLUMNS, 2 * (ROWS - 1))), (["--size", "60x30"], (60, 30))]:
            with self.subTest(size=size):
                with Explorer(args=[PROGRAM, "--explore"] + size + ["s"] + VALUES) as s:
                    s.act(press(12, 3, WHEEL_UP))
                    shown, status = s.shown()
                    self.assertRegex(status, r"^c \S+ \S+: ")   # the pointer's point
                    command = s.end()
                self.assertTrue(command.startswith("expiter --size %dx%d s " % grid), command)
                # the line as printed, on a terminal as the explorer's
                with Session(COLUMNS, ROWS, env=base_env(), args=[PROGRAM] + command.split(" ")[1:]) as s:
                    s.expect(b"\x1b[?1049h")
                    s.wait_idle()
                    again = screen_of(s).pixels(VGA)[:2 * (ROWS - 1)]
                    s.send(b" ")
                    s.expect_exit(0)
                self.assertEqual(again, shown)
                picture = picture_of(command, self.dir)
                self.assertEqual((len(picture[0]), len(picture)), grid)
                self.assertEqual([row[:COLUMNS] for row in picture[:2 * (ROWS - 1)]], shown)

    def test_a_new_action_stops_the_old_work(self):
        # a view that outlasts the test: each action starts a new one at
        # once, and q ends at once
        with Session(COLUMNS, ROWS, env=base_env(), args=[PROGRAM, "--explore", "s"] + harness.ENDLESS) as s:
            s.expect(MOUSE_ON)
            # NMAX and the mode are on the status line at every width
            for key in (b"N", b"m", b"N"):
                before = len(s.output)
                s.send(key)
                s.expect(b"\x1b[%d;1H" % ROWS, start=before)   # the status line again
            s.send(b"q")
            self.assertEqual(s.wait_exit(timeout=30), 0)
            self.assertIn(b"expiter --size 48x24 p ", bytes(s.output))


class ExploreGraphicsTest(unittest.TestCase):
    """The explorer on the graphics terminals (scripted: they answer as
    kitty, a sixel terminal, iTerm2 and xterm do), a pixel of the view a pixel of
    the screen, the status line on the last row."""

    def test_every_view_at_rest_is_the_picture_of_its_command_line(self):
        columns, rows, cell_w, cell_h = graphics_test.COLUMNS, graphics_test.ROWS, graphics_test.CELL_W, graphics_test.CELL_H
        grid = graphics_test.GRID
        for name in ("kitty", "sixel only", "iterm2", "xterm"):
            with self.subTest(terminal=name), tempfile.TemporaryDirectory() as folder, graphics_test.ScriptedTerminal(
                    name, args=[PROGRAM, "--explore", "s"] + VALUES) as s:
                at = s.answer(0)
                s.wait_idle()
                views = []
                for action in (b"", press(5, 3, WHEEL_UP), b"m", press(20, 2) + drag_to(23, 9) + release(23, 9)):
                    if action:
                        Explorer.act(s, action)
                    got = graphics_test.decode_images(bytes(s.output[at:]), *grid)
                    got = [[max(v, 0) for v in line] for line in got]
                    screen = harness.Screen(columns, rows)
                    screen.feed(s.output)
                    status = screen.text().split("\n")[rows - 1]
                    views.append((got, status))
                s.send(b"q")
                self.assertEqual(s.wait_exit(), 0)
                command = bytes(s.output[s.output.rfind(b"\x1b[?1049l") + 8:]).decode().strip()
                self.assertEqual(views[-1][0], picture_of(command, folder), command)
                self.assertRegex(command, r"^expiter --size %dx%d p " % grid)
                # the wheel at cell (5, 3) is about the pixel in its middle,
                # (44, 35): -2.24 + 1.2i, on 25 columns the point and its verdict
                self.assertEqual(views[1][1].rstrip(), "c -2.24 1.2: none 20")
                self.assertEqual(views[0][1].rstrip(), "escape time | NMAX 20")
                out = bytes(s.output)
                self.assertIn(MOUSE_ON, out)
                self.assertGreater(out.rfind(MOUSE_OFF), out.rfind(MOUSE_ON), "mouse reporting left on")
                self.assertEqual(s.modes(), s.modes_before)
                # the line printed draws the same on the same terminal
                with graphics_test.ScriptedTerminal(name, args=[PROGRAM] + command.split(" ")[1:]) as s:
                    at = s.answer(0)
                    s.wait_idle()
                    again = graphics_test.decode_images(bytes(s.output[at:]), *grid)
                    s.send(b" ")
                    self.assertEqual(s.wait_exit(), 0)
                self.assertEqual([[max(v, 0) for v in line] for line in again], views[-1][0])


class ExploreWindowTest(unittest.TestCase):
    """The explorer in a window on an X server of the test's own, driven by
    real X input: the pointer moved, the wheel (buttons 4 and 5), a drag of
    the left button, keys."""

    GRID = (80, 60)

    @classmethod
    def setUpClass(cls):
        harness.need_tools(harness.X_TOOLS)
        cls.x = window_test.XServer(800, 600)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.dir = harness.temp_folder(self)

    def at_rest(self, s, window, scale, grid=None, origin=(0, 0)):
        """Waits until the window shows the picture of the view its title
        tells, at the grid (the test's own, unless given) from the origin
        (a view beside another: its first pixel); returns that view's
        values."""
        grid = grid or self.GRID
        deadline = time.monotonic() + 300
        pictures = {}
        while time.monotonic() < deadline:
            s._read(0.02)
            title = self.x.run("xdotool", "getwindowname", str(window)).stdout.strip()
            command = window_test.command_of_title(title)
            if command is None:
                continue
            values = tuple(command)
            if values not in pictures:
                pictures[values] = picture_of(
                    "expiter --size %dx%d " % grid + " ".join(values), self.dir)
            shot = self.x.screenshot(window)
            if shot is not None and window_test.grid_of(shot, scale, origin, size=grid) == pictures[values]:
                return list(values)
        raise harness.Timeout("the window never showed the view of its title")

    def test_with_the_input_at_its_end_the_window_still_takes_its_keys(self):
        with open(os.devnull, "rb") as null, Session(env=self.x.env(), stdin=null, args=[
                PROGRAM, "--explore", "--screen", "window", "-s", "%dx%d" % self.GRID, "s"] + VALUES) as s:
            window = self.x.window(s, prefix=True)
            scale = 1
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                size = self.x.size(window)
                if size and size[0] >= self.GRID[0]:
                    scale = size[0] // self.GRID[0]
                    break
                s._read(0.05)
            self.at_rest(s, window, scale)
            self.x.key(window, "plus")
            self.x.key(window, "q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertIn(b"expiter --size 80x60 s 0 0 -2 2 -1.5 1.5 50 20", bytes(s.output))

    def test_the_grid_follows_the_window_keeping_the_centre_and_the_scale(self):
        with Session(env=self.x.env(), args=[PROGRAM, "--explore", "--screen", "window", "-s",
                                             "%dx%d" % self.GRID, "s"] + VALUES) as s:
            window = self.x.window(s, prefix=True)
            deadline = time.monotonic() + TIMEOUT
            while (self.x.size(window) or (0, 0))[0] < self.GRID[0] and time.monotonic() < deadline:
                s._read(0.05)
            scale = self.x.size(window)[0] // self.GRID[0]
            self.at_rest(s, window, scale)
            # smaller, so that the window stays on the X server's screen
            self.x.run("xdotool", "windowsize", "--sync", str(window), str(60 * scale), str(45 * scale))
            view = self.at_rest(s, window, scale, grid=(60, 45))
            self.assertEqual(view[3:7], ["-3", "3", "-2.25", "2.25"])
            self.x.key(window, "u")      # the view before, on the grid of now
            view = self.at_rest(s, window, scale, grid=(60, 45))
            self.assertEqual(view[3:7], ["-3", "3", "-2.25", "2.25"])
            self.x.key(window, "q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertIn(b"expiter --size 60x45 s 0 0 -3 3 -2.25 2.25 50 20", bytes(s.output))

    def test_every_view_at_rest_is_the_picture_of_its_values(self):
        s = Session(env=self.x.env(), args=[PROGRAM, "--explore", "--screen", "window", "-s",
                                            "%dx%d" % self.GRID, "s"] + VALUES)
        with s:
            window = self.x.window(s, prefix=True)
            deadline = time.monotonic() + TIMEOUT
            while (self.x.size(window) or (0, 0))[0] < self.GRID[0] and time.monotonic() < deadline:
                s._read(0.05)
            scale = self.x.size(window)[0] // self.GRID[0]
            xdo = lambda *args: self.x.run("xdotool", *args)
            at = lambda l, m: ("mousemove", "--window", str(window), str(l * scale + scale // 2),
                               str(m * scale + scale // 2))
            views = [self.at_rest(s, window, scale)]
            xdo("windowfocus", "--sync", str(window))
            steps = [
                [at(20, 15), ("click", "4")],                     # wheel up about pixel (20, 15)
                [("key", "plus")],
                [("key", "Right")],
                [at(60, 40), ("click", "5")],                     # wheel down
                [at(10, 10), ("mousedown", "1"), at(30, 20), at(50, 40), ("mouseup", "1")],
                [("key", "m")],
                [("key", "n")],
                [("key", "u")],
                [("key", "u")],
                [("key", "r")],
            ]
            for step in steps:
                for action in step:
                    xdo(*action)
                views.append(self.at_rest(s, window, scale))
            # the wheel kept the point of pixel 20, -2, under the pointer
            xmin, xmax = float(views[1][3]), float(views[1][4])
            self.assertAlmostEqual(xmin + 20 * (xmax - xmin) / 80, -2.0, places=12)
            self.assertAlmostEqual(xmax - xmin, 4.0, places=12)
            self.assertEqual(views[6][0], "p")
            self.assertEqual(views[7][-1], "40")
            self.assertEqual(views[8], views[6])
            self.assertEqual(views[9], views[5])
            self.assertEqual(views[10], views[6])
            xdo("key", "q")
            self.assertEqual(s.wait_exit(), 0)
            command = bytes(s.output).decode().strip().split("\n")[-1].strip()
            self.assertEqual(command, "expiter --size 80x60 " + " ".join(views[-1]))
            self.assertEqual(s.modes(), s.modes_before)


    def test_l_puts_the_dynamic_plane_of_the_pointer_beside_and_q_prints_both(self):
        with Session(env=self.x.env(), args=[PROGRAM, "--explore", "--screen", "window", "-s",
                                             "%dx%d" % self.GRID, "s"] + VALUES) as s:
            window = self.x.window(s, prefix=True)
            deadline = time.monotonic() + TIMEOUT
            while (self.x.size(window) or (0, 0))[0] < self.GRID[0] and time.monotonic() < deadline:
                s._read(0.05)
            scale = self.x.size(window)[0] // self.GRID[0]
            self.at_rest(s, window, scale)
            xdo = lambda *args: self.x.run("xdotool", *args)
            at = lambda l, m: xdo("mousemove", "--window", str(window), str(l * scale + scale // 2),
                                  str(m * scale + scale // 2))
            xdo("windowfocus", "--sync", str(window))
            half = (self.GRID[0] // 2, self.GRID[1])
            self.x.key(window, "l")
            at(10, 20)                      # the right follows the pointer over the left
            left = self.at_rest(s, window, scale, half)
            at(60, 30)                      # and holds still under it
            right = self.at_rest(s, window, scale, half, origin=(half[0] * scale, 0))
            self.x.key(window, "q")
            self.assertEqual(s.wait_exit(), 0)
        lines = [line.strip() for line in bytes(s.output).decode().strip().splitlines()][-2:]
        # the same doubles as the title's shortest digits
        def number(word):
            try:
                return float(word)
            except ValueError:
                return word
        self.assertEqual([[number(w) for w in line.split(" ")] for line in lines],
                         [[number(w) for w in ("expiter --size 40x60 " + " ".join(view)).split(" ")]
                          for view in (left, right)], lines)
        self.assertEqual(left[:7], ["s", "0", "0", "-2", "2", "-3", "3"])
        self.assertEqual(right[0], "--dynamic")
        self.assertEqual(right[4:8], ["-4", "4", "-6", "6"])

    def test_a_drag_released_outside_the_window_leaves_the_picture_as_it_was(self):
        # Pressed over the picture, dragged up out of the window and released
        # there; back in without the button, a click, a move: the box was
        # cancelled, and no outline is left.
        grid = (640, 480)
        values = VALUES[:-1] + ["100"]
        with Session(env=self.x.env(), args=[PROGRAM, "--explore", "--screen", "window", "-s", "%dx%d" % grid,
                                             "s"] + values) as s:
            window = self.x.window(s, prefix=True)
            deadline = time.monotonic() + TIMEOUT
            while self.x.size(window) != grid and time.monotonic() < deadline:
                s._read(0.05)
            self.assertEqual(self.x.size(window), grid)
            view = self.at_rest(s, window, 1, grid)
            picture = picture_of("expiter --size %dx%d " % grid + " ".join(view), self.dir)
            at = lambda x, y: ("mousemove", "--window", str(window), str(x), str(y))
            for action in [at(100, 200), ("mousedown", "1"), at(300, 100), at(300, -50), ("mouseup", "1"),
                           at(400, 300), ("click", "1"), at(500, 400)]:
                self.x.run("xdotool", *action)
            # every event taken once the title tells the last place: pixel
            # (500, 400), c = 2.25 - 2.0125i
            deadline = time.monotonic() + TIMEOUT
            while " | c 2.25 -2.01" not in self.x.run("xdotool", "getwindowname", str(window)).stdout:
                self.assertLess(time.monotonic(), deadline, "the pointer's last place never told")
                s._read(0.05)
            deadline = time.monotonic() + TIMEOUT
            shown = None
            while shown != picture and time.monotonic() < deadline:
                shot = self.x.screenshot(window)
                shown = window_test.grid_of(shot, 1, size=grid) if shot is not None else None
                s._read(0.05)
            self.assertTrue(shown == picture, window_test.first_difference(shown, picture))
            self.x.key(window, "q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertIn(b"expiter --size 640x480 s 0 0 -4 4 -3 3 50 100", bytes(s.output))

    def test_a_grid_that_cannot_be_held_is_refused_and_the_view_stays(self):
        reason = memory_limits_missing()
        if reason:
            self.skipTest(reason)
        # A grid of the server's size: the window at the scale 1. The limit
        # leaves 64 MiB beyond what the explorer maps for that grid.
        env = self.x.env(**faults_test.MemoryTest.ENV)
        args = [PROGRAM, "--explore", "--screen", "window", "-s", "800x600", "s"] + VALUES
        with Session(env=env, args=args) as s:
            harness.wait_settled(s)
            limit = harness.peak_memory(s.proc.pid, "VmPeak") + (64 << 20)
            s.send(b"q")
            self.assertEqual(s.wait_exit(), 0)
        with Session(env=env, args=args, address_space=limit) as s:
            window = self.x.window(s, prefix=True)
            harness.wait_settled(s)
            self.x.run("xdotool", "windowsize", str(window), "16384", "16384")
            refusal = "the grid of 16384x16384 cannot be held: not enough memory | "
            deadline = time.monotonic() + TIMEOUT
            while refusal not in self.x.run("xdotool", "getwindowname", str(window)).stdout:
                if time.monotonic() > deadline or s.proc.poll() is not None:
                    raise harness.Timeout("no refusal in the title; the terminal got %r" % bytes(s.output[-300:]))
                s._read(0.05)
            self.x.key(window, "plus")      # the view of the grid that stayed
            self.x.key(window, "q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertIn(b"expiter --size 800x600 s 0 0 -2 2 -1.5 1.5 50 20", bytes(s.output))


class ExploreMemoryTest(unittest.TestCase):
    """The explorer's memory for a grid against the picture's in a window:
    the window's buffer (a byte a pixel) and the view's colours (half a
    byte), within 1.5 times the picture's. The figures are printed."""

    VALUES = ["s", "0", "0", "-4", "4", "-3", "3", "50", "1"]

    def test_the_explorer_holds_half_a_byte_a_pixel_beyond_the_window(self):
        reason = window_screen_missing()
        if reason:
            harness.skip(reason)
        reason = memory_limits_missing()
        if reason:
            self.skipTest(reason)
        small, large = (640, 480), (8192, 8192)
        peaks = {}
        with window_test.XServer(800, 600) as x:
            for explore in (False, True):
                for grid in (small, large):
                    args = [PROGRAM] + ["--explore"] * explore + ["--screen", "window", "--size", "%dx%d" % grid]
                    with Session(env=x.env(), args=args + self.VALUES) as s:
                        harness.wait_settled(s, timeout=300)
                        peaks[explore, grid] = harness.peak_memory(s.proc.pid)
                        s.send(b"q" if explore else b" ")
                        self.assertEqual(s.wait_exit(), 0)
        pixels = large[0] * large[1]
        per_pixel = {e: (peaks[e, large] - peaks[e, small]) / (pixels - small[0] * small[1]) for e in (False, True)}
        sys.stderr.write("\nmemory at %dx%d: picture %.0f MB, explorer %.0f MB (%.2f times); a pixel beyond "
                         "%dx%d: picture %.2f bytes, explorer %.2f bytes\n"
                         % (large + (peaks[False, large] / 1e6, peaks[True, large] / 1e6,
                                     peaks[True, large] / peaks[False, large]) + small
                            + (per_pixel[False], per_pixel[True])))
        self.assertLess(per_pixel[True] - per_pixel[False], 0.75)
        self.assertLess(peaks[True, large], 1.5 * peaks[False, large])


class ExploreOptionsTest(unittest.TestCase):
    def test_bad_combinations_are_one_line_and_status_2(self):
        for args, naming in [
            (["--explore", "--screen", "none", "-o", "x.png", "s"] + VALUES, "--explore"),
            (["--explore", "--columns", "1:2", "-s", "10x10", "s"] + VALUES, "--columns"),
            (["--explore", "--orbit", "1,1", "s"] + VALUES, "--orbit"),
        ]:
            with self.subTest(args=args):
                p = subprocess.run([PROGRAM] + args, capture_output=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL,
                                   env=base_env())
                self.assertEqual(p.returncode, 2, p.stderr)
                err = p.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(naming, err)

    def test_with_no_terminal_and_no_display_it_is_one_line_and_status_1(self):
        # a session of its own: no controlling terminal either
        for screen in ([], ["--screen", "terminal"]):
            with self.subTest(screen=screen), tempfile.TemporaryFile() as out:
                p = subprocess.run([PROGRAM, "--explore"] + screen + ["s"] + VALUES, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.PIPE, env=base_env(), timeout=TIMEOUT,
                                   start_new_session=True)
                self.assertEqual(p.returncode, 1, p.stderr)
                err = p.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("no terminal", err)
                out.seek(0)
                self.assertEqual(out.read(), b"")


if __name__ == "__main__":
    unittest.main()
