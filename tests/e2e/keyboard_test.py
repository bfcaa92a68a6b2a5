"""One key press is one key: keys of several bytes typed on the terminal at
the menu, while the picture is drawn and at the wait for the last key; and
input from files and pipes, which gives the same run whatever the sizes of
the reads."""

import fcntl
import os
import select
import termios
import tempfile
import threading
import time
import unittest

import harness
from harness import MENU, PROMPTS, VGA, Session, dialogue

ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"

COLUMNS, ROWS = 20, 6
PERIODS = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
QUICK = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
# A picture that takes far longer than any test waits.
ENDLESS = ["0", "0", "-0.1", "0.1", "0.3", "0.5", "50", "32767"]
# Drawn in about a second on many processors, in a few on two, on a
# terminal of INPUT_COLUMNS x INPUT_ROWS: orbits that leave the disc late or
# not at all, and never repeat themselves, so that no step is skipped.
SLOW = ["0", "0", "0.3678794412", "0.3679", "-1e-7", "1e-7", "50", "32767"]
INPUT_COLUMNS, INPUT_ROWS = 120, 36

# Keys that a terminal sends as more than one byte, and one that is a 0.
KEYS = {
    "F1": b"\x1bOP", "F5": b"\x1b[15~", "F12": b"\x1b[24~", "Up": b"\x1b[A", "Delete": b"\x1b[3~",
    "Ctrl+Up": b"\x1b[1;5A", "keypad 5": b"\x1b[E", "a-umlaut": "ä".encode(), "o-umlaut": "ö".encode(),
    "u-umlaut": "ü".encode(), "sharp s": "ß".encode(), "euro": "€".encode(), "smiley": "🙂".encode(),
    "Alt+1": b"\x1b1", "Alt+x": b"\x1bx", "Alt+a-umlaut": "\x1bä".encode(), "Alt+Up": b"\x1b\x1b[A",
    "Ctrl+Space": b"\x00",
}
PHASES = ("menu", "drawing", "final wait")


def restored(test, s, size=(COLUMNS, ROWS)):
    test.assertEqual(s.modes(), s.modes_before, "terminal modes not restored")
    screen = harness.Screen(*size)
    screen.feed(s.output)
    test.assertIsNone(screen.alternate, "still on the alternate screen")
    test.assertTrue(screen.cursor_visible, "cursor left hidden")


class KeysTest(unittest.TestCase):

    def test_one_key_press_is_one_key_in_every_phase(self):
        period_picture = harness.reference_picture("p", COLUMNS - 1, 2 * ROWS - 1, 15, PERIODS)
        for name, key in KEYS.items():
            for phase in PHASES:
                with self.subTest(key=name, phase=phase), Session(COLUMNS, ROWS) as s:
                    if phase == "menu":
                        # The key selects the period picture, and nothing of
                        # it reaches the dialogue: every prompt waits for its
                        # value, and the picture is that of the values typed.
                        dialogue(s, key, PERIODS)
                        at = s.expect(ENTER_SCREEN)
                        s.wait_idle()
                        screen = harness.Screen(COLUMNS, ROWS)
                        screen.feed(s.output[at - len(ENTER_SCREEN):])
                        self.assertEqual(screen.pixels(VGA), period_picture)
                        s.send(b" ")
                    elif phase == "drawing":
                        dialogue(s, b"s", ENDLESS)
                        at = s.expect(ENTER_SCREEN)
                        s.expect(b"\x1b[1;1H", start=at)
                        s.send(key)
                    else:
                        dialogue(s, b"s", QUICK)
                        s.expect(ENTER_SCREEN)
                        s.wait_idle()
                        s.send(key)
                    self.assertEqual(s.wait_exit(), 0)
                    self.assertTrue(s.output.endswith(LEAVE_SCREEN), s.output[-80:])
                    restored(self, s)


def one_byte_at_a_time(data, write):
    """Writes data into the pipe a byte at a time, each once the program
    has read the one before, then closes it; stops when the program has
    gone."""
    gone = select.poll()
    gone.register(write, select.POLLOUT)
    count = bytearray(4)
    try:
        for i in range(len(data)):
            while True:
                if any(ev & select.POLLERR for _, ev in gone.poll(0)):
                    return
                fcntl.ioctl(write, termios.FIONREAD, count)
                if int.from_bytes(count, "little") == 0:
                    break
                select.select([], [], [], 0.0005)
            os.write(write, data[i:i + 1])
    except OSError:
        pass  # the program ended without reading the rest
    finally:
        os.close(write)


class InputTest(unittest.TestCase):
    """The values, then line ends: the line reads take the values' line, and
    every byte after it is a key, however the input is read."""

    def run_with(self, data, delivery):
        if delivery == "file":
            f = tempfile.TemporaryFile()
            f.write(data)
            f.seek(0)
            with f:
                return Session(INPUT_COLUMNS, INPUT_ROWS, stdin=f), None
        read, write = os.pipe()
        writer = threading.Thread(target=one_byte_at_a_time, args=(data, write))
        s = Session(INPUT_COLUMNS, INPUT_ROWS, stdin=read)
        os.close(read)
        writer.start()
        return s, writer

    def test_the_same_bytes_give_the_same_run(self):
        line = ("s" + " ".join(SLOW) + "\n").encode()
        full = harness.reference_picture("s", INPUT_COLUMNS - 1, 2 * INPUT_ROWS - 1, 15, SLOW)
        black = [[0] * INPUT_COLUMNS for _ in range(2 * INPUT_ROWS)]
        cases = [(n, "file") for n in (0, 1, 100, 5000, 100000)] + [(n, "pipe") for n in (0, 1, 100)]
        for n, delivery in cases:
            with self.subTest(line_ends=n, delivery=delivery):
                s, writer = self.run_with(line + b"\n" * n, delivery)
                with s:
                    self.assertEqual(s.wait_exit(), 0)
                    if writer:
                        writer.join()
                    self.assertTrue(s.output.startswith(b"\x1b[H\x1b[2J" + MENU + b"".join(PROMPTS)))
                    end = s.output.rfind(LEAVE_SCREEN)
                    self.assertGreater(end, 0)
                    screen = harness.Screen(INPUT_COLUMNS, INPUT_ROWS)
                    screen.feed(s.output[:end])
                    shown = screen.pixels(VGA)
                    if n == 0:
                        # drawn to its end; the end of the input ends the wait
                        self.assertEqual(shown, full)
                    elif delivery == "file":
                        # the first line end after the values ends it at once
                        self.assertEqual(shown, black)
                    else:
                        # ended by that line end as soon as it came
                        self.assertNotEqual(shown, full)
                    restored(self, s, (INPUT_COLUMNS, INPUT_ROWS))


if __name__ == "__main__":
    unittest.main()
