"""The whole program on a terminal screen, driven through a pseudo-terminal
as a person would drive it."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import ENDLESS, MENU, PROMPTS, VGA, Session, base_env, dialogue
from pngs import read_png

CLEAR = b"\x1b[H\x1b[2J"
ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"

STANDARD = ["0", "0", "-4", "4", "-3", "3", "50", "30"]


class TerminalScreenTest(unittest.TestCase):

    def draw_and_compare(self, key, values, columns, rows, env, palette, half_blocks, mode):
        with Session(columns, rows, env=env) as s:
            dialogue(s, key, values)
            s.expect(ENTER_SCREEN)
            s.wait_idle(timeout=300)
            screen = harness.Screen(columns, rows)
            screen.feed(s.output)
            self.assertIsNotNone(screen.alternate)
            self.assertFalse(screen.cursor_visible)
            self.assertFalse(screen.autowrap)
            shown = screen.pixels(palette, half_blocks)
            height = 2 * rows if half_blocks else rows
            expected = harness.reference_picture(mode, columns - 1, height - 1, 15, values)
            self.assertEqual(len(shown), len(expected))
            for y, (got, want) in enumerate(zip(shown, expected)):
                self.assertEqual(got, want, "row %d differs" % y)
            s.send(b" ")
            s.expect_exit(0)
            self.assertTrue(s.output.endswith(LEAVE_SCREEN), s.output[-60:])
            harness.assert_restored(self, s)

    def test_a_grid_of_size_is_drawn_from_the_top_left_as_far_as_it_fits(self):
        # on a terminal of 20 x 8 cells: a grid smaller than it (of an odd
        # height: the lower half of the last row black), one larger (what
        # fits shown), one pixel a cell where the locale is not UTF-8; and
        # the file of the whole grid
        columns, rows = 20, 8
        for size, half_blocks in (("12x9", True), ("30x21", True), ("25x5", False)):
            env = base_env() if half_blocks else base_env(LANG="C", LC_ALL="C")
            width, height = (int(n) for n in size.split("x"))
            with self.subTest(size=size, half_blocks=half_blocks), tempfile.TemporaryDirectory() as folder:
                out = os.path.join(folder, "p.png")
                with Session(columns, rows, env=env,
                             args=[harness.PROGRAM, "--screen", "terminal", "-s", size, "-o", out, "s"] + STANDARD) as s:
                    s.expect(ENTER_SCREEN)
                    s.wait_idle()
                    screen = harness.Screen(columns, rows)
                    screen.feed(s.output)
                    shown = screen.pixels(VGA, half_blocks)
                    s.send(b" ")
                    s.expect_exit(0)
                    harness.assert_restored(self, s, columns, rows)
                whole = harness.reference_picture("s", width - 1, height - 1, 15, STANDARD)
                painted = 2 * ((height + 1) // 2) if half_blocks else height
                expected = [[whole[y][x] if x < width and y < height else 0 if x < width and y < painted else -1
                             for x in range(columns)] for y in range(len(shown))]
                self.assertEqual(shown, expected)
                self.assertEqual(read_png(out)[0], whole)

    def test_menu_prompts_and_echo_are_exact(self):
        with Session() as s:
            dialogue(s, b"s", ["0", "0", "1", "0", "0", "1", "2", "3"])
            # the window is empty: no picture, the program ends at once
            s.expect_exit(0)
            expected = CLEAR + MENU
            for prompt, value in zip(PROMPTS, ["0", "0", "1", "0", "0", "1", "2", "3"]):
                expected += prompt + value.encode() + b"\r\n"
            self.assertEqual(bytes(s.output), expected)
            harness.assert_restored(self, s)

    def test_escape_time_picture_in_direct_colour(self):
        env = base_env(COLORTERM="truecolor")
        self.draw_and_compare(b"s", STANDARD, 80, 24, env, VGA, True, "s")

    def test_period_picture_in_256_colours(self):
        env = base_env(COLORTERM=None, TERM="xterm-256color")
        values = ["0", "0", "-2", "1", "-1.5", "1.5", "20", "40"]
        self.draw_and_compare(b"p", values, 72, 20, env, harness.nearest_256_palette(), True, "p")

    def test_one_pixel_a_cell_where_the_locale_is_not_utf8(self):
        env = base_env(COLORTERM=None, TERM="xterm", LANG="C", LC_ALL="C")
        self.draw_and_compare(b"S", STANDARD, 60, 20, env, VGA, False, "s")

    def test_each_colouring_in_half_blocks_in_24_bit_colour_else_the_nearest_of_256_else_of_16(self):
        # against the file of the same command line: exact in 24-bit
        # colour; else each pixel in an entry of the palette as near to its
        # colour as any (the 256-colour palette's cube and greys)
        columns, rows = 50, 15
        terminals = [("24-bit", base_env(COLORTERM="truecolor"), None),
                     ("256", base_env(COLORTERM=None, TERM="xterm-256color"), harness.PALETTE_256),
                     ("16", base_env(COLORTERM=None, TERM="xterm"), VGA)]
        for colour in harness.COLOURINGS:
            args = ["--colour", colour] + harness.COLOURFUL
            want = harness.file_picture(args, columns, 2 * rows)
            for name, env, palette in terminals:
                with self.subTest(colour=colour, colours=name), \
                        Session(columns, rows, env=env, args=[harness.PROGRAM, "--graphics", "blocks"] + args) as s:
                    s.expect(ENTER_SCREEN)
                    s.wait_idle()
                    screen = harness.Screen(columns, rows)
                    screen.feed(s.output)
                    self.assertEqual(screen.garbage, [])
                    shown = screen.pixels()
                    if palette is None:
                        for y, (got, colours) in enumerate(zip(shown, want)):
                            self.assertEqual(got, colours, "row %d differs" % y)
                    else:
                        pairs = {(g, w) for got, colours in zip(shown, want) for g, w in zip(got, colours)}
                        for g, w in sorted(pairs):
                            self.assertIn(harness.channels(g), palette, "#%06x for #%06x" % (g, w))
                            self.assertEqual(harness.nearest(harness.channels(w), [harness.channels(g)]),
                                             harness.nearest(harness.channels(w), palette),
                                             "#%06x for #%06x: not the nearest" % (g, w))
                    s.send(b" ")
                    s.expect_exit(0)
                    harness.assert_restored(self, s, columns, rows)

    def test_values_typed_ahead_on_one_line(self):
        with Session() as s:
            s.expect(MENU)
            s.wait_idle()
            s.send(b"p")
            s.expect(PROMPTS[0])
            s.wait_idle()
            s.send(b"0 0 -4 4 -3 3 50 30\r")
            tail = b"".join(PROMPTS[1:])
            s.expect(tail)
            s.expect(ENTER_SCREEN)
            s.wait_idle(timeout=300)
            s.send(b"q")
            s.expect_exit(0)
            harness.assert_restored(self, s)

    def test_a_key_ends_the_drawing_at_once(self):
        with Session() as s:
            dialogue(s, b"s", ENDLESS)
            at = s.expect(ENTER_SCREEN)
            s.expect(b"\x1b[1;1H", start=at)
            s.send(b"x")
            s.expect_exit(0, timeout=10)
            self.assertTrue(s.output.endswith(LEAVE_SCREEN))
            harness.assert_restored(self, s)

    def test_ctrl_c_while_drawing_ends_the_program(self):
        with Session() as s:
            dialogue(s, b"p", ENDLESS)
            s.expect(ENTER_SCREEN)
            s.send(b"\x03")
            s.expect_exit(-signal.SIGINT, timeout=10)
            self.assertIn(LEAVE_SCREEN, s.output)
            harness.assert_restored(self, s)

    def test_a_key_or_ctrl_c_ends_the_drawing_on_all_workers(self):
        # A large terminal: the picture outlasts the test on any machine.
        columns, rows = 200, 60
        workers = min(len(os.sched_getaffinity(0)), columns)
        for mode in (b"s", b"p"):
            for key, status in ((b"x", 0), (b"\x03", -signal.SIGINT)):
                with self.subTest(mode=mode, key=key), Session(columns, rows) as s:
                    dialogue(s, mode, ENDLESS)
                    at = s.expect(ENTER_SCREEN)
                    s.expect(b"\x1b[1;1H", start=at)
                    self.wait_for_threads(s, 1 + workers)
                    s.send(key)
                    s.expect_exit(status, timeout=10)
                    if status == 0:
                        self.assertTrue(s.output.endswith(LEAVE_SCREEN))
                    else:
                        self.assertIn(LEAVE_SCREEN, s.output)
                    harness.assert_restored(self, s, columns, rows)

    def wait_for_threads(self, session, count):
        """Waits until the program runs at least count threads."""
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            try:
                running = len(os.listdir("/proc/%d/task" % session.proc.pid))
            except OSError:
                running = 0
            if running >= count:
                return
            if time.monotonic() > deadline:
                raise harness.Timeout("%d threads running, not %d" % (running, count))
            session._read(0.01)

    def test_ctrl_c_at_a_prompt_ends_the_program(self):
        with Session() as s:
            dialogue(s, b"s", ["1", "2"])
            s.expect(PROMPTS[2])
            s.wait_idle()
            s.send(b"\x03")
            s.expect_exit(-signal.SIGINT)
            harness.assert_restored(self, s)

    def test_ctrl_d_ends_the_reads_but_not_the_keyboard(self):
        # Ctrl-D at the radius: no more lines, so the last prompt follows at
        # once and both values keep their 0; the period picture (maximum 0:
        # every pixel colour 1) then waits for a key as usual.
        with Session(20, 6) as s:
            dialogue(s, b"p", ["0", "0", "-1", "1", "-1", "1"])
            at = s.expect(PROMPTS[6])
            s.wait_idle()
            s.send(b"\x04")
            s.expect(PROMPTS[7] + ENTER_SCREEN, start=at)
            s.wait_idle()
            screen = harness.Screen(20, 6)
            screen.feed(s.output)
            self.assertEqual(screen.pixels(VGA), [[1] * 20 for _ in range(12)])
            s.send(b"k")
            s.expect_exit(0)
            harness.assert_restored(self, s)

    def test_keys_at_the_menu_that_choose_the_mode(self):
        # With a maximum of 0 the period picture is all colour 1 and the
        # escape-time picture all background. Ctrl-C is an ordinary key at
        # the menu; a cursor key's second code is not read by the dialogue;
        # a lone Escape is a key of its own.
        values = ["0", "0", "-1", "1", "-1", "1", "2", "0"]
        cases = [(b"s", 0), (b"S", 0), (b"p", 1), (b"P", 1), (b"\r", 1), (b" ", 1), (b"7", 1),
                 (b"\x03", 1), (b"\x1b", 1), (b"\x1b[A", 1), (b"\x1bOP", 1), (b"\x1b[15~", 1)]
        for key, colour in cases:
            with self.subTest(key=key), Session(20, 6) as s:
                dialogue(s, key, values)
                s.expect(ENTER_SCREEN)
                s.wait_idle()
                screen = harness.Screen(20, 6)
                screen.feed(s.output)
                self.assertEqual(screen.pixels(VGA), [[colour] * 20 for _ in range(12)])
                s.send(b"\x1b[B")
                s.expect_exit(0)
                harness.assert_restored(self, s)

    def test_standard_input_from_a_pipe_draws_and_ends_by_itself(self):
        read, write = os.pipe()
        os.write(write, b"s0 0 -4 4 -3 3 50 30\n")
        os.close(write)
        with Session(stdin=read) as s:
            os.close(read)
            s.expect_exit(0, timeout=300)
            self.assertIn(ENTER_SCREEN, s.output)
            self.assertTrue(s.output.endswith(LEAVE_SCREEN))
            screen = harness.Screen(80, 24)
            screen.feed(s.output[:s.output.rfind(LEAVE_SCREEN)])
            expected = harness.reference_picture("s", 79, 47, 15, STANDARD)
            self.assertEqual(screen.pixels(VGA), expected)

    def test_no_terminal_for_the_picture(self):
        with tempfile.TemporaryFile() as out:
            p = subprocess.run([harness.PROGRAM], input=b"s0 0 -4 4 -3 3 50 30\n", stdout=out,
                               stderr=subprocess.PIPE, env=base_env(), timeout=60)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(p.stderr, b"")
            out.seek(0)
            expected = MENU.replace(b"\r\n", b"\n") + b"".join(PROMPTS).replace(b"\r\n", b"\n")
            self.assertEqual(out.read(), expected)


if __name__ == "__main__":
    unittest.main()
