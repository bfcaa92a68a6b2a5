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
from harness import MENU, PROMPTS, VGA, Session, dialogue, on_one_processor

ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"

COLUMNS, ROWS = 20, 6
PERIODS = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
QUICK = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
# Drawn in a few seconds: the left columns at once, the right ones slowly.
SLOW = ["0", "0", "-3", "0.5", "-0.5", "0.5", "1", "32767"]

# Keys that a terminal sends as more than one byte, and one that is a 0.
KEYS = {
    "F1": b"\x1bOP", "F5": b"\x1b[15~", "F12": b"\x1b[24~", "Up": b"\x1b[A", "Delete": b"\x1b[3~",
    "Ctrl+Up": b"\x1b[1;5A", "keypad 5": b"\x1b[E", "a-umlaut": "ä".encode(), "o-umlaut": "ö".encode(),
    "u-umlaut": "ü".encode(), "sharp s": "ß".encode(), "euro": "€".encode(), "smiley": "🙂".encode(),
    "Alt+1": b"\x1b1", "Alt+x": b"\x1bx", "Alt+a-umlaut": "\x1bä".encode(), "Alt+Up": b"\x1b\x1b[A",
    "Ctrl+Space": b"\x00",
}
PHASES = ("menu", "drawing", "final wait")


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
                        dialogue(s, b"s", harness.ENDLESS)
                        at = s.expect(ENTER_SCREEN)
                        s.expect(b"\x1b[1;1H", start=at)
                        s.send(key)
                    else:
                        dialogue(s, b"s", QUICK)
                        s.expect(ENTER_SCREEN)
                        s.wait_idle()
                        s.send(key)
                    s.expect_exit(0)
                    self.assertTrue(s.output.endswith(LEAVE_SCREEN), s.output[-80:])
                    harness.assert_restored(self, s, COLUMNS, ROWS)


# What a terminal sends unasked for: mouse reports (mouse reporting left on
# by another program, or split by a slow line), answers that come late,
# sequences of no key, pastes (where another program left the terminal
# marking them). None is a key, nor part of a line. Each is sent in its
# parts, a pause between them.
EVENTS = {
    "mouse pressed (SGR)": [b"\x1b[<0;5;5M"], "mouse released (SGR)": [b"\x1b[<0;5;5m"],
    "wheel (SGR)": [b"\x1b[<64;3;2M"], "mouse pressed (X10)": [b"\x1b[M !!"],
    "mouse moved, split": [b"\x1b[<35;10", b";10M"],
    "device attributes": [b"\x1b[?1;2c"], "text area size": [b"\x1b[8;24;80t"],
    "kitty graphics reply": [b"\x1b_Gi=31;OK\x1b\\"],
    "sequence of no key": [b"\x1b[5x"], "modifyOtherKeys key": [b"\x1b[27;5;9~"],
    "bracketed paste": [b"\x1b[200~x\x1b[201~"],
}


def read_by_program(s):
    """Waits until the program has read all that was typed."""
    count = bytearray(4)
    deadline = time.monotonic() + harness.TIMEOUT
    while True:
        fcntl.ioctl(s.slave, termios.FIONREAD, count)
        if int.from_bytes(count, "little") == 0:
            return
        if time.monotonic() > deadline:
            raise harness.Timeout("the program never read what was typed")
        s._read(0.01)


def expect_before_end(s, pattern):
    """Waits for pattern as s.expect does, failing at once where the
    program ends without it."""
    deadline = time.monotonic() + harness.TIMEOUT
    while True:
        i = s.output.find(pattern)
        if i >= 0:
            return i + len(pattern)
        if s.proc.poll() is not None:
            s.drain()
            if s.output.find(pattern) < 0:
                raise AssertionError("ended without %r: %r" % (pattern, bytes(s.output[-300:])))
        if time.monotonic() > deadline:
            raise harness.Timeout("never saw %r" % pattern)
        s._read(0.05)


class EventsTest(unittest.TestCase):

    def test_a_mouse_report_an_answer_or_a_paste_is_no_key_and_no_part_of_a_line(self):
        quick = harness.reference_picture("s", COLUMNS - 1, 2 * ROWS - 1, 15, QUICK)
        endless = harness.reference_picture("p", COLUMNS - 1, 2 * ROWS - 1, 15, harness.ENDLESS)
        for name, event in EVENTS.items():
            for phase in ("menu", "dialogue", "drawing", "final wait"):
                with self.subTest(event=name, phase=phase):
                    if phase == "drawing":
                        # drawn on one processor, so that it comes while the
                        # picture is drawn; it does not end the picture
                        with on_one_processor():
                            s = Session(COLUMNS, ROWS)
                    else:
                        s = Session(COLUMNS, ROWS)
                    with s:
                        s.expect(MENU)
                        s.wait_idle()
                        if phase == "menu":
                            # no key: the menu waits on; then the values on one line
                            s.send_apart(event)
                            read_by_program(s)
                            s.wait_idle()
                            self.assertNotIn(PROMPTS[0], s.output)
                            s.send(("s" + " ".join(QUICK) + "\r").encode())
                        elif phase == "dialogue":
                            # in the line of the values, and between them
                            s.send(b"s")
                            s.expect(PROMPTS[0])
                            s.wait_idle()
                            s.send_apart(event)
                            s.send(b" ".join(v.encode() for v in QUICK[:3]))
                            s.send_apart(event)
                            s.send(b" " + b" ".join(v.encode() for v in QUICK[3:]))
                            s.send_apart(event)
                            s.send(b"\r")
                        else:
                            values = harness.ENDLESS if phase == "drawing" else QUICK
                            s.send(b"p" if phase == "drawing" else b"s")
                            s.expect(PROMPTS[0])
                            s.wait_idle()
                            s.send((" ".join(values) + "\r").encode())
                        at = expect_before_end(s, ENTER_SCREEN)
                        if phase == "drawing":
                            s.expect(b"\x1b[1;1H", start=at)
                            s.send_apart(event)
                        elif phase == "final wait":
                            s.wait_idle()
                            s.send_apart(event)
                            read_by_program(s)
                        # every prompt waited for its value, each shown once,
                        # and the picture is drawn whole
                        s.wait_idle()
                        text = bytes(s.output[:at])
                        for prompt in PROMPTS:
                            self.assertEqual(text.count(prompt), 1, prompt)
                        screen = harness.Screen(COLUMNS, ROWS)
                        screen.feed(s.output[at - len(ENTER_SCREEN):])
                        self.assertEqual(screen.pixels(VGA), endless if phase == "drawing" else quick)
                        s.send(b" ")
                        s.expect_exit(0)
                        self.assertTrue(s.output.endswith(LEAVE_SCREEN), s.output[-80:])
                        harness.assert_restored(self, s, COLUMNS, ROWS)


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

    def run_with(self, data, delivery, columns=COLUMNS, rows=ROWS):
        if delivery == "file":
            f = tempfile.TemporaryFile()
            f.write(data)
            f.seek(0)
            with f:
                return Session(columns, rows, stdin=f), None
        read, write = os.pipe()
        writer = threading.Thread(target=one_byte_at_a_time, args=(data, write))
        s = Session(columns, rows, stdin=read)
        os.close(read)
        return s, writer

    def finish(self, s, writer, columns, rows):
        """Waits for the run's end; the picture it left on the terminal."""
        s.expect_exit(0)
        if writer:
            writer.join()
        self.assertTrue(s.output.startswith(b"\x1b[H\x1b[2J" + MENU + b"".join(PROMPTS)))
        end = s.output.rfind(LEAVE_SCREEN)
        self.assertGreater(end, 0)
        screen = harness.Screen(columns, rows)
        screen.feed(s.output[:end])
        harness.assert_restored(self, s, columns, rows)
        return screen.pixels(VGA)

    def test_the_same_bytes_give_the_same_run(self):
        line = ("s" + " ".join(SLOW) + "\n").encode()
        full = harness.reference_picture("s", COLUMNS - 1, 2 * ROWS - 1, 15, SLOW)
        black = [[0] * COLUMNS for _ in range(2 * ROWS)]
        cases = [(n, "file") for n in (0, 1, 100, 5000, 100000)] + [(0, "pipe")]
        for n, delivery in cases:
            with self.subTest(line_ends=n, delivery=delivery):
                s, writer = self.run_with(line + b"\n" * n, delivery)
                with s:
                    if writer:
                        writer.start()
                    shown = self.finish(s, writer, COLUMNS, ROWS)
                    if n == 0:
                        # drawn to its end; the end of the input ends the wait
                        self.assertEqual(shown, full)
                    else:
                        # the first line end after the values ends it at once
                        self.assertEqual(shown, black)

    def test_a_line_end_that_comes_through_a_pipe_ends_the_picture_when_it_comes(self):
        # A byte at a time, each once the one before is read: the first line
        # end after the values comes while the picture is drawn, and the
        # picture cannot be complete by then, as it takes seconds on one
        # processor. It is ended there: the columns drawn so far, whole, and
        # no more.
        columns, rows = 60, 20
        line = ("p" + " ".join(harness.ENDLESS) + "\n").encode()
        full = harness.reference_picture("p", columns - 1, 2 * rows - 1, 15, harness.ENDLESS)
        self.assertNotIn(0, [c for row in full for c in row], "a picture without black to tell it by")
        for n in (1, 100):
            with self.subTest(line_ends=n):
                with on_one_processor():
                    s, writer = self.run_with(line + b"\n" * n, "pipe", columns, rows)
                with s:
                    writer.start()
                    shown = self.finish(s, writer, columns, rows)
                    drawn = [x for x in range(columns) if [row[x] for row in shown] == [row[x] for row in full]]
                    self.assertEqual(drawn, list(range(len(drawn))), "not the columns from the left")
                    self.assertLess(len(drawn), columns, "drawn to its end")
                    for x in range(len(drawn), columns):
                        self.assertEqual([row[x] for row in shown], [0] * (2 * rows), "column %d in part" % x)


if __name__ == "__main__":
    unittest.main()
