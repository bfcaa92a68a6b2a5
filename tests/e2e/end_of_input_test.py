"""The end of standard input on every screen: the menu key and the values
come from a file or a pipe, and after them the input ends, or goes on with
more bytes. The end of the input is no key: the picture is drawn whole and
written; at its end the end of the input ends the wait where standard input
is the only source of keys (the terminal screen, no screen), and a window
waits for a key of its own. A byte after the values is a key, and ends the
picture where keys are taken.

The window's cells need Xvfb, xwd and xdotool (Debian: xvfb, x11-apps,
xdotool); where they are missing those cells are skipped, except under CI,
where they fail."""

import os
import sys
import tempfile
import time
import unittest

import harness
from harness import PROGRAM, Session, VGA, base_env
from pngs import read_png

LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"
COLUMNS, ROWS = 20, 6  # the terminal: a grid of 20 x 12 pixels
GRID = (20, 12)
# A period picture that takes a while (the orbits crawl past the parabolic
# fixed point at c = 1/e): the end of the input is seen while it is drawn.
PICTURE = ("p", ["0", "0", "0.36786", "0.367879441", "-1e-9", "1e-9", "50", "32767"])

INPUTS = ("values, then the end: a file", "values, then the end: a pipe",
          "values, then a key: a file", "values, then a key: a pipe that stays open")
SCREENS = ("terminal", "none", "window")

WINDOW_BUILT = "--without-window" not in sys.argv


def window_missing():
    """Why the window's cells cannot run here, or None."""
    if not WINDOW_BUILT:
        return "the program is built without the window screen (SDL2 missing)"
    return harness.missing_tools(harness.X_TOOLS)


class EndOfInputTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.x = None
        cls.why_no_window = window_missing()
        if cls.why_no_window is None:
            import window_test
            cls.x = window_test.XServer(1600, 1200)

    @classmethod
    def tearDownClass(cls):
        if cls.x:
            cls.x.stop()

    def stdin_for(self, data, kind):
        """A file or a pipe holding data; a pipe is closed after it unless
        it stays open. Returns the descriptor to give and a cleanup."""
        if kind == "file":
            f = tempfile.TemporaryFile()
            f.write(data)
            f.seek(0)
            return f, f.close
        read, write = os.pipe()
        os.write(write, data)
        if kind == "pipe":
            os.close(write)
            return read, lambda: os.close(read)
        return read, lambda: (os.close(read), os.close(write))

    def test_the_end_of_the_input_is_no_key_on_any_screen(self):
        mode, values = PICTURE
        line = (mode + " ".join(values) + "\n").encode()
        whole = harness.reference_picture(mode, GRID[0] - 1, GRID[1] - 1, 15, values)
        size = "%dx%d" % GRID
        for screen in SCREENS:
            for name in INPUTS:
                with self.subTest(screen=screen, input=name):
                    if screen == "window" and self.x is None:
                        harness.skip(self.why_no_window)
                    self.check(screen, name, line, whole, size)

    def check(self, screen, name, line, whole, size):
        ends = "the end" in name
        kind = "file" if "file" in name else "pipe" if ends else "open pipe"
        stdin, cleanup = self.stdin_for(line + (b"" if ends else b"x"), kind)
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "p.png")
            args = [PROGRAM, "--screen", screen, "-o", out] + ([] if screen == "terminal" else ["-s", size])
            env = self.x.env() if screen == "window" else base_env()
            try:
                with Session(COLUMNS, ROWS, env=env, stdin=stdin, args=args) as s:
                    if screen == "window" and ends:
                        # drawn whole, written, and then it waits for a key
                        # typed in the window
                        window = self.x.window(s)
                        self.wait_for_file(s, out)
                        self.wait_in_window(s)
                        self.x.key(window, "space")
                    status = s.wait_exit()
                    takes_keys = screen != "none"
                    if ends or not takes_keys:
                        self.assertEqual(status, 0, bytes(s.output[-300:]))
                        self.assertTrue(read_png(out)[0] == whole, "the file is not the whole picture")
                    else:
                        # the key ended the picture before anything of it
                        self.assertEqual(status, 1, bytes(s.output[-300:]))
                        self.assertIn(b"not written: the picture was ended before it was complete", s.output)
                        self.assertFalse(os.path.exists(out))
                    if screen == "terminal":
                        end = s.output.rfind(LEAVE_SCREEN)
                        self.assertGreater(end, 0)
                        shown = harness.Screen(COLUMNS, ROWS)
                        shown.feed(s.output[:end])
                        black = [[0] * GRID[0] for _ in range(GRID[1])]
                        self.assertEqual(shown.pixels(VGA), whole if ends else black)
                    self.assertEqual(s.modes(), s.modes_before)
            finally:
                cleanup()

    def wait_for_file(self, session, path):
        deadline = time.monotonic() + harness.TIMEOUT
        while not os.path.exists(path):
            self.assertIsNone(session.proc.poll(), "ended before its file was written: %r"
                              % bytes(session.output[-300:]))
            self.assertLess(time.monotonic(), deadline, "the file was never written")
            session._read(0.05)

    def wait_in_window(self, session):
        """The program waits for the window's key, and keeps waiting."""
        for _ in range(3):  # seen waiting, and again, and again: it does not end
            session.wait_idle()


if __name__ == "__main__":
    if "--without-window" in sys.argv:
        sys.argv.remove("--without-window")
    unittest.main(verbosity=2)
