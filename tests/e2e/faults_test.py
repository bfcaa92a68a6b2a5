"""Attacks on the program: signals and job control in every phase, resizes,
odd standard inputs and outputs, extreme parameters. Whatever happens, the
program ends as the console rules say, never spins, and gives the terminal
back as it found it."""

import fcntl
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import (ENDLESS, MENU, PROMPTS, TIMEOUT, VGA, JobSession, Session, Timeout, base_env, dialogue,
                     on_one_processor, wait_not_pending)

ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"
REDRAW = b"\x1b[0m\x1b[2J"  # what the screen sends before painting all of it again

COLUMNS, ROWS = 40, 12  # a grid of 40 x 24 pixels
# A period picture drawn in a second or so on one processor: the left
# columns soon, the right ones slowly, as their orbits crawl ever closer to
# the parabolic fixed point at c = 1/e before they repeat themselves exactly.
SLOW = ["0", "0", "0.36786", "0.367879441", "-1e-9", "1e-9", "50", "32767"]
SLOW_MODE = "p"
# Drawn at once.
QUICK = ["0", "0", "-4", "4", "-3", "3", "50", "20"]

PHASES = ("menu", "prompt", "drawing", "final wait")

# CPU time a waiting program may use over the measured interval.
IDLE_CPU = 0.05


class StrictScreen(harness.Screen):
    """The terminal decoder, also counting every cursor move off the screen
    as garbage."""

    def _csi(self, params, final):
        super()._csi(params, final)
        if final == "H":
            row, col = self.cursor
            if not (0 <= row < self.rows and 0 <= col < self.columns):
                self.garbage.append(("off the screen", params))
                self.cursor = (min(row, self.rows - 1), min(col, self.columns - 1))


def reach(session, phase, values=None, mode=b"s"):
    """Drives the program to the phase and returns where its output stood."""
    if phase == "menu":
        session.expect(MENU)
        session.wait_idle()
    elif phase == "prompt":
        dialogue(session, b"s", ["1", "2"])
        session.expect(PROMPTS[2])
        session.wait_idle()
    elif phase == "drawing":
        dialogue(session, mode, values or ENDLESS)
        at = session.expect(ENTER_SCREEN)
        session.expect(b"\x1b[1;1H", start=at)
    elif phase == "final wait":
        dialogue(session, mode, values or QUICK)
        session.expect(ENTER_SCREEN)
        session.wait_idle()
    return len(session.output)


def shown_picture(output, columns, rows):
    """The picture that output leaves on a terminal of that size."""
    screen = StrictScreen(columns, rows)
    screen.feed(output)
    return screen


class Restored:
    def assert_restored(self, session, columns=COLUMNS, rows=ROWS):
        # a strict screen clamps what was sent for another size
        harness.assert_restored(self, session, columns, rows, screen=StrictScreen)

    def assert_picture(self, screen, values, columns=COLUMNS, rows=ROWS, visible=None, mode="s"):
        """The screen shows the picture of values on the grid of columns x
        rows cells, as far as it fits on visible (columns, rows)."""
        expected = harness.reference_picture(mode, columns - 1, 2 * rows - 1, 15, values)
        vc, vr = visible or (columns, rows)
        shown = screen.pixels(VGA)
        for y in range(min(2 * rows, 2 * vr)):
            self.assertEqual(shown[y][:min(columns, vc)], expected[y][:vc], "row %d differs" % y)
        self.assertEqual(screen.garbage, [])


class SignalTest(unittest.TestCase, Restored):

    def test_ending_signals_in_every_phase(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for phase in PHASES:
                with self.subTest(signal=sig.name, phase=phase), Session(COLUMNS, ROWS) as s:
                    reach(s, phase)
                    os.kill(s.proc.pid, sig)
                    s.expect_exit(-sig)
                    self.assert_restored(s)

    def test_a_hangup_ignored_from_the_start_stays_ignored(self):
        # Started under nohup: a hangup while drawing does not end it.
        args = ["sh", "-c", "trap '' HUP; exec \"$0\"", harness.PROGRAM]
        with Session(COLUMNS, ROWS, args=args) as s:
            reach(s, "drawing")
            os.kill(s.proc.pid, signal.SIGHUP)
            wait_not_pending(s, signal.SIGHUP)
            self.assertIsNone(s.proc.poll())
            s.send(b" ")
            s.expect_exit(0)
            self.assert_restored(s)

    def test_an_abort_while_drawing_gives_the_terminal_back(self):
        args = ["sh", "-c", "ulimit -c 0; exec \"$0\"", harness.PROGRAM]
        with Session(COLUMNS, ROWS, args=args) as s:
            reach(s, "drawing")
            os.kill(s.proc.pid, signal.SIGABRT)
            s.expect_exit(-signal.SIGABRT)
            self.assert_restored(s)

    def test_hangup_of_the_terminal_while_drawing(self):
        # The terminal goes away (an SSH session logged out): the program
        # ends by the hangup, neither hanging nor spinning on a dead terminal.
        s = Session(COLUMNS, ROWS)
        try:
            reach(s, "drawing")
            os.close(s.master)
            s.proc.wait(timeout=harness.TIMEOUT)
            self.assertEqual(s.proc.returncode, -signal.SIGHUP)
        finally:
            s.close()


class JobControlTest(unittest.TestCase, Restored):

    def stop_and_continue(self, s):
        at = len(s.output)
        os.kill(s.pid, signal.SIGTSTP)
        s.wait_state("T")
        s.drain()
        self.assert_restored(s)
        os.kill(s.pid, signal.SIGCONT)
        return at

    def test_stop_and_continue_at_the_menu_and_the_prompts(self):
        with JobSession(COLUMNS, ROWS) as s:
            reach(s, "menu")
            self.stop_and_continue(s)
            s.wait_idle()
            # one key, without a line end: the keyboard is back as it was
            s.send(b"s")
            at = s.expect(PROMPTS[0])
            s.wait_idle()
            s.send(b"0\r")
            at = s.expect(PROMPTS[1], start=at)
            s.wait_idle()
            s.send(b"0 -4")
            s.expect(b"0 -4", start=at)
            self.stop_and_continue(s)
            s.wait_idle()
            # the line typed before the stop is still there
            s.send(b" 4 -3 3 50 20\r")
            s.expect(ENTER_SCREEN)
            s.wait_idle()
            s.send(b"q")
            s.expect_exit(0)
            self.assert_restored(s)

    def test_stop_while_drawing_and_go_on(self):
        with on_one_processor():
            session = JobSession(COLUMNS, ROWS)
        with session as s:
            reach(s, "drawing", SLOW, SLOW_MODE.encode())
            # the cheap left part is on the screen, the slow part under way
            s.expect(re.compile(rb"\x1b\[\d+;2[0-9]H"))
            at = self.stop_and_continue(s)
            resumed = s.expect(ENTER_SCREEN, start=at) - len(ENTER_SCREEN)
            s.wait_idle()
            # Everything since the continue shows the whole picture: the part
            # drawn before the stop came back from the screen's own buffer.
            self.assert_picture(shown_picture(s.output[resumed:], COLUMNS, ROWS), SLOW, mode=SLOW_MODE)
            s.send(b" ")
            s.expect_exit(0)
            self.assert_restored(s)

    def test_stop_at_the_final_wait(self):
        with JobSession(COLUMNS, ROWS) as s:
            reach(s, "final wait")
            at = self.stop_and_continue(s)
            resumed = s.expect(ENTER_SCREEN, start=at) - len(ENTER_SCREEN)
            s.wait_idle()
            self.assert_picture(shown_picture(s.output[resumed:], COLUMNS, ROWS), QUICK)
            s.send(b" ")
            s.expect_exit(0)
            self.assert_restored(s)

    def test_ctrl_z_typed_in_every_phase_stops_the_program(self):
        # Typed on the terminal, Ctrl-Z stops the program as the shell's
        # job, whatever it is doing: the terminal is given back while it is
        # stopped, and after the continue (the shell's fg) it goes on where
        # it was, the picture painted again whole. No key is taken for it.
        for phase in PHASES:
            slow = phase == "drawing"
            with on_one_processor():
                session = JobSession(COLUMNS, ROWS)
            with self.subTest(phase=phase), session as s:
                values, mode = (SLOW, SLOW_MODE) if slow else (QUICK, "s")
                reach(s, phase, values, mode.encode())
                if slow:
                    # the cheap left part is on the screen, the slow part under way
                    s.expect(re.compile(rb"\x1b\[\d+;2[0-9]H"))
                at = len(s.output)
                s.send(b"\x1a")
                s.wait_state("T")
                s.drain()
                self.assert_restored(s)
                os.kill(s.pid, signal.SIGCONT)
                if phase == "menu":
                    s.wait_idle()
                    self.assertEqual(bytes(s.output[at:]), b"", "the menu took a key")
                    dialogue_from_menu = [b"s"] + [v.encode() + b"\r" for v in QUICK]
                    for typed in dialogue_from_menu:
                        s.send(typed)
                        s.wait_idle()
                    shown = s.expect(PROMPTS[-1], start=at)
                    self.assert_picture(shown_picture(s.output[shown:], COLUMNS, ROWS), QUICK)
                elif phase == "prompt":
                    s.wait_idle()
                    s.send(b"1 0 0 1 2 3\r")
                    s.expect_exit(0)  # an empty window: no picture
                    self.assert_restored(s)
                    continue
                else:
                    resumed = s.expect(ENTER_SCREEN, start=at) - len(ENTER_SCREEN)
                    s.wait_idle()
                    self.assert_picture(shown_picture(s.output[resumed:], COLUMNS, ROWS), values, mode=mode)
                s.send(b" ")
                s.expect_exit(0)
                self.assert_restored(s)


class ResizeTest(unittest.TestCase, Restored):

    def test_resize_while_drawing_and_at_the_final_wait(self):
        # (phase, new size): the grid of the open stays; what fits is shown.
        cases = [("drawing", (25, 7)), ("drawing", (60, 20)), ("final wait", (30, 5)),
                 ("final wait", (1, 1))]
        for phase, (columns, rows) in cases:
            drawing = phase == "drawing"
            with on_one_processor():
                session = Session(COLUMNS, ROWS)
            with self.subTest(phase=phase, size=(columns, rows)), session as s:
                values, mode = (SLOW, SLOW_MODE) if drawing else (QUICK, "s")
                reach(s, phase, values, mode.encode())
                at = len(s.output)
                s.resize(columns, rows)
                redrawn = s.expect(REDRAW, start=at) - len(REDRAW)
                s.wait_idle()
                screen = shown_picture(s.output[redrawn:], columns, rows)
                self.assert_picture(screen, values, visible=(columns, rows), mode=mode)
                s.send(b" ")
                s.expect_exit(0)
                self.assert_restored(s, columns, rows)

    def test_many_resizes_while_drawing(self):
        with on_one_processor():
            session = Session(COLUMNS, ROWS)
        with session as s:
            reach(s, "drawing", SLOW, SLOW_MODE.encode())
            for i in range(30):
                s.resize(20 + i, 5 + i % 10)
            s.resize(COLUMNS, ROWS)
            at = len(s.output)
            s.resize(COLUMNS, ROWS)
            redrawn = s.expect(REDRAW, start=at) - len(REDRAW)
            s.wait_idle()
            self.assert_picture(shown_picture(s.output[redrawn:], COLUMNS, ROWS), SLOW, mode=SLOW_MODE)
            s.send(b" ")
            s.expect_exit(0)
            self.assert_restored(s)


LINE = b"s0 0 -4 4 -3 3 50 30\n"
CLEAR = b"\x1b[H\x1b[2J"


def program_with(redirection):
    """The program with a shell redirection of its standard streams."""
    return ["/bin/sh", "-c", 'exec "$0" ' + redirection, harness.PROGRAM]


class InputTest(unittest.TestCase, Restored):

    def test_no_input_at_all(self):
        # Closed, or /dev/null: the menu key and every read find the end of
        # the input; the window stays empty and the program ends at once.
        for redirection in ("<&-", "</dev/null"):
            with self.subTest(stdin=redirection), Session(COLUMNS, ROWS, args=program_with(redirection)) as s:
                s.expect_exit(0)
                self.assertEqual(bytes(s.output), CLEAR + MENU + b"".join(PROMPTS))
                self.assertEqual(s.modes(), s.modes_before)

    def test_a_file_draws_and_ends_at_its_end(self):
        with tempfile.TemporaryFile() as f:
            f.write(LINE)
            f.seek(0)
            with Session(COLUMNS, ROWS, stdin=f) as s:
                s.expect_exit(0)
                end = s.output.rfind(LEAVE_SCREEN)
                self.assertGreater(end, 0)
                self.assert_picture(shown_picture(s.output[:end], COLUMNS, ROWS), LINE[1:].decode().split())
                self.assert_restored(s)

    def test_a_pipe_that_ends_at_any_byte_of_the_line(self):
        line = b"p0.5 -1e-1 -2 0x1 -1.5 +1.5E0 2e1 0x1E\n"
        for cut in range(len(line) + 1):
            read, write = os.pipe()
            os.write(write, line[:cut])
            os.close(write)
            with self.subTest(input=line[:cut]), Session(10, 4, stdin=read) as s:
                os.close(read)
                s.expect_exit(0)
                self.assert_restored(s, 10, 4)
                self.assertTrue(s.output.startswith(CLEAR + MENU + b"".join(PROMPTS)), s.output[-200:])

    # Anything at all where a number is asked for.
    BAD = [b"abc", b"\x00", b"\x01\x02\x03\x04\x1b[A\x7f", b"\xff\xfe\xc3\x28", b"\x1a",
           b"x" * 100000, b"9" * 5000, b"0." + b"3" * 5000 + b"e-5000", b"1e999", b"-1e999",
           b"1e-400", b"+INF", b"-NAN", b"0x", b"0x-1", b"099", b"2147483648", b"-2147483649"]

    def test_bad_input_at_every_prompt(self):
        # The bad input at a start value, a bound, the radius and the
        # maximum, the good values around it.
        good = [v.encode() for v in QUICK]
        for bad in self.BAD:
            for at in (0, 4, 6, 7):
                line = b"s" + b" ".join(good[:at] + [bad] + good[at + 1:]) + b"\n"
                read, write = os.pipe()
                with self.subTest(bad=bad[:12], at=at), Session(10, 4, stdin=read) as s:
                    os.close(read)
                    try:
                        os.write(write, line[:60000])
                        os.write(write, line[60000:])
                    except BrokenPipeError:
                        pass  # the program ended before it read the rest, as it may
                    os.close(write)
                    s.expect_exit(0)
                    self.assertTrue(s.output.startswith(CLEAR + MENU + b"".join(PROMPTS)), s.output[-200:])
                    self.assert_restored(s, 10, 4)

    def test_bad_input_typed_on_the_terminal(self):
        junk = b"\xc3\x28 \xff abc " + b"7" * 300 + b" 0x-1 \x1b[A"
        for at in range(8):
            with self.subTest(at=at), Session(10, 4) as s:
                dialogue(s, b"s", QUICK[:at])
                s.expect(PROMPTS[at])
                s.wait_idle()
                s.send(junk + b"\r")
                # A letter stops every later read: the prompts come at once.
                # The window is empty unless both its bounds were read before.
                if at >= 5:
                    s.expect(ENTER_SCREEN)
                    s.wait_idle()
                    s.send(b" ")
                s.expect_exit(0)
                self.assert_restored(s, 10, 4)

    def test_a_pipe_that_stalls_is_waited_for_without_spinning(self):
        # (what was sent, what the program shows last while it waits)
        cases = [(b"", MENU), (b"s0 0 -4", PROMPTS[2]), (LINE, ENTER_SCREEN)]
        for sent, shown in cases:
            read, write = os.pipe()
            os.write(write, sent)
            with self.subTest(sent=sent), Session(COLUMNS, ROWS, stdin=read) as s:
                os.close(read)
                s.expect(shown)
                s.wait_idle()
                self.assertLess(harness.measure_cpu(s.proc.pid), IDLE_CPU)
                os.close(write)
                s.expect_exit(0)
                self.assert_restored(s)


class OutputTest(unittest.TestCase, Restored):

    def type_values(self, s, values):
        s.wait_idle()
        s.send(b"s")
        for value in values:
            s.wait_idle()
            s.send(value.encode() + b"\r")

    def test_standard_output_that_is_not_the_terminal(self):
        # A file, a pipe nobody reads, closed: no picture, no death by
        # SIGPIPE, and the terminal that typed the values is given back.
        with tempfile.TemporaryFile() as f:
            read, write = os.pipe()
            os.close(read)
            cases = [("a file", dict(stdout=f)), ("a pipe without reader", dict(stdout=write)),
                     ("closed", dict(args=program_with(">&-")))]
            for name, how in cases:
                with self.subTest(stdout=name), Session(COLUMNS, ROWS, **how) as s:
                    self.type_values(s, QUICK)
                    s.expect_exit(0)
                    self.assertEqual(s.modes(), s.modes_before)
            os.close(write)
            f.seek(0)
            self.assertEqual(f.read(), (MENU + b"".join(PROMPTS)).replace(b"\r\n", b"\n"))


class ExtremeValuesTest(unittest.TestCase, Restored):
    """Values at and beyond the limits of the arithmetic, typed as a person
    would: the picture is drawn to its end, as the memory screen draws it,
    and the program ends normally."""

    WINDOW = ["-4", "4", "-3", "3"]
    CASES = [
        # radius
        ["0", "0"] + WINDOW + ["1e308", "50"],
        ["0", "0"] + WINDOW + ["-1e308", "50"],
        ["0", "0"] + WINDOW + ["0", "50"],
        ["0", "0"] + WINDOW + ["+NAN", "50"],
        ["0", "0"] + WINDOW + ["+INF", "50"],
        ["0", "0"] + WINDOW + ["1e999", "50"],
        # windows
        ["0", "0", "0", "1e-300", "0", "1e-300", "50", "50"],
        ["0", "0", "-1e300", "1e300", "-1e300", "1e300", "1e308", "50"],
        ["0", "0", "-1e308", "1e308", "-1e308", "1e308", "+INF", "50"],
        ["0", "0", "-NAN", "1", "0", "+NAN", "50", "50"],
        ["0", "0", "-INF", "+INF", "0", "1", "50", "50"],
        # start values
        ["1e300", "-1e300"] + WINDOW + ["50", "50"],
        ["1e200", "1e-320"] + WINDOW + ["1e308", "50"],
        ["700", "0"] + WINDOW + ["800", "20"],
        ["0", "9007199254740992"] + WINDOW + ["1e20", "20"],
        ["+INF", "0"] + WINDOW + ["+INF", "50"],
        ["+NAN", "0"] + WINDOW + ["50", "50"],
        # iteration maxima
        ["0", "0"] + WINDOW + ["50", "-32768"],
        ["0", "0"] + WINDOW + ["50", "0"],
        ["0", "0"] + WINDOW + ["50", "1"],
        ["0", "0"] + WINDOW + ["50", "7"],
        ["0", "0"] + WINDOW + ["50", "8"],
        ["0", "0", "-0.1", "0.1", "0.3", "0.5", "50", "32767"],
        # orbits that overflow to infinity or become not a number
        ["0", "0", "1e300", "1e301", "1e300", "1e301", "1e308", "50"],
        ["0", "0", "5", "6", "0", "1", "+INF", "50"],
        ["0", "0", "-4", "4", "-3", "3", "1e15", "40"],
    ]

    def test_extreme_values_draw_to_the_end(self):
        columns, rows = 10, 4
        for mode in ("s", "p"):
            for values in self.CASES:
                with self.subTest(mode=mode, values=" ".join(values)), Session(columns, rows) as s:
                    s.expect(MENU)
                    s.wait_idle()
                    s.send(mode.encode())
                    s.expect(PROMPTS[0])
                    s.wait_idle()
                    s.send(" ".join(values).encode() + b"\r")
                    start = s.expect(PROMPTS[-1])
                    reference = [v.replace("1e999", "1.7976931348623157e308") for v in values]
                    s.expect(ENTER_SCREEN, start=start)
                    s.wait_idle()
                    screen = shown_picture(s.output[start:], columns, rows)
                    self.assert_picture(screen, reference, columns, rows, mode=mode)
                    s.send(b" ")
                    s.expect_exit(0)
                    self.assertTrue(s.output.endswith(LEAVE_SCREEN), s.output[-100:])


# A picture of many colours, quick to draw: its frames are long.
COLOURFUL = ["0", "0", "-4", "4", "-3", "3", "50", "40"]
WRITE_SYSCALL = 1  # x86_64


def blocked_in(session, syscall, nfds=None):
    """The program is in this system call (with nfds descriptors, for poll)."""
    fields = session.syscall()
    if not fields or fields[0] != str(syscall):
        return False
    return nfds is None or int(fields[2], 16) == nfds


def wait_without_reading(session, condition, what):
    """Waits until condition() holds, reading nothing of the output."""
    deadline = time.monotonic() + harness.TIMEOUT
    while not condition():
        if session.proc.poll() is not None:
            raise AssertionError("program ended while waiting for %s" % what)
        if time.monotonic() > deadline:
            raise Timeout("never %s" % what)
        select.select([], [], [], 0.005)


def painted_cells(cells):
    """Where the picture is on these cells: a colour or a half block."""
    return [(r, c) for r, line in enumerate(cells) for c, (ch, fg, bg) in enumerate(line)
            if fg is not None or bg is not None or ch == "\u2580"]


class FrameTest(unittest.TestCase, Restored):
    """Frames longer than the terminal takes at once: the program waits
    until it takes more, and a stop waits until the frame is whole."""

    COLUMNS, ROWS = 400, 120  # a frame of the whole picture is some 150 KB

    def test_a_stop_while_a_frame_is_written_leaves_the_normal_screen_alone(self):
        with JobSession(self.COLUMNS, self.ROWS) as s:
            dialogue(s, b"s", COLOURFUL)
            s.expect(ENTER_SCREEN)
            s.wait_idle()
            # The whole picture again, and the output not read: the program
            # is held up in the middle of the frame when the stop comes.
            s.resize(self.COLUMNS, self.ROWS)
            wait_without_reading(s, lambda: blocked_in(s, WRITE_SYSCALL), "blocked in a write")
            os.kill(s.pid, signal.SIGTSTP)
            s.wait_state("T")
            s.drain()
            self.assert_restored(s, self.COLUMNS, self.ROWS)
            os.kill(s.pid, signal.SIGCONT)
            s.wait_idle()
            s.send(b" ")
            s.expect_exit(0)
            screen = StrictScreen(self.COLUMNS, self.ROWS)
            screen.feed(s.output)
            self.assertEqual(painted_cells(screen.normal)[:5], [], "the picture on the normal screen")
            self.assert_restored(s, self.COLUMNS, self.ROWS)

    def test_a_terminal_in_non_blocking_mode_loses_nothing(self):
        values = COLOURFUL
        with Session(self.COLUMNS, self.ROWS) as s:
            # what some tools leave behind: the open terminal non-blocking
            flags = fcntl.fcntl(s.slave, fcntl.F_GETFL)
            fcntl.fcntl(s.slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
            dialogue(s, b"s", values[:-1])
            at = s.expect(PROMPTS[-1])
            s.wait_idle()
            s.send(values[-1].encode() + b"\r")
            # The output is read only when the program waits for the
            # terminal to take more, until it waits for the last key.
            def at_the_final_wait():
                if blocked_in(s, harness.POLL_SYSCALL, 1):
                    s._read(0.01)
                return blocked_in(s, harness.POLL_SYSCALL, 2)
            wait_without_reading(s, at_the_final_wait, "at the wait for the last key")
            s.wait_idle()
            screen = StrictScreen(self.COLUMNS, self.ROWS)
            screen.feed(s.output[at:])
            expected = harness.reference_picture("s", self.COLUMNS - 1, 2 * self.ROWS - 1, 15, values)
            shown = screen.pixels(VGA)
            wrong = sum(a != b for got, want in zip(shown, expected) for a, b in zip(got, want))
            self.assertEqual(wrong, 0, "%d pixels wrong" % wrong)
            # The restore of a signal, too, waits until the terminal takes it.
            s.resize(self.COLUMNS, self.ROWS)
            wait_without_reading(s, lambda: blocked_in(s, harness.POLL_SYSCALL, 1)
                                 or blocked_in(s, WRITE_SYSCALL), "held up by the full terminal")
            os.kill(s.proc.pid, signal.SIGTERM)
            s.expect_exit(-signal.SIGTERM)
            self.assert_restored(s, self.COLUMNS, self.ROWS)
            fcntl.fcntl(s.slave, fcntl.F_SETFL, flags)


class LargeTerminalTest(unittest.TestCase, Restored):

    def test_a_terminal_larger_than_the_largest_grid(self):
        # The grid is at most 32767 pixels each way; the rest of the
        # terminal stays blank. Every pixel of this picture is blue.
        values = ["10", "0", "-1", "1", "-1", "1", "1", "5"]
        for columns, rows in [(40000, 2), (6, 17000)]:
            grid_columns, grid_rows = min(columns, 32767), min(rows, 16383)
            with self.subTest(size=(columns, rows)), Session(columns, rows) as s:
                dialogue(s, b"s", values)
                at = s.expect(ENTER_SCREEN) - len(ENTER_SCREEN)
                s.wait_idle(timeout=300)
                screen = harness.Screen(columns, rows)
                screen.feed(s.output[at:])
                for r, line in enumerate(screen.cells):
                    for c, cell in enumerate(line):
                        inside = r < grid_rows and c < grid_columns
                        want = (" ", None, VGA[1]) if inside else (" ", None, None)
                        if cell != want:
                            self.fail("cell %d,%d is %r, not %r" % (r, c, cell, want))
                s.send(b" ")
                s.expect_exit(0)
                self.assertEqual(s.modes(), s.modes_before)


class OneScreen(harness.Screen):
    """A terminal without an alternate screen, as the Linux console."""

    def _csi(self, params, final):
        if params == "?1049":
            return
        super()._csi(params, final)


class LinuxConsoleTest(unittest.TestCase, Restored):

    def test_the_picture_is_cleared_from_a_terminal_with_one_screen(self):
        env = base_env(TERM="linux", COLORTERM=None)
        for ending in ("key", "SIGTERM", "Ctrl-C while drawing"):
            with self.subTest(ending=ending), Session(COLUMNS, ROWS, env=env) as s:
                dialogue(s, b"s", ENDLESS if ending.startswith("Ctrl-C") else QUICK)
                s.expect(re.compile(rb"\x1b\[1;1H"))
                if ending == "Ctrl-C while drawing":
                    s.send(b"\x03")
                    status = -signal.SIGINT
                else:
                    s.wait_idle()
                    screen = OneScreen(COLUMNS, ROWS)
                    screen.feed(s.output)
                    self.assertGreater(len(painted_cells(screen.cells)), 0, "no picture shown")
                    if ending == "key":
                        s.send(b" ")
                        status = 0
                    else:
                        os.kill(s.proc.pid, signal.SIGTERM)
                        status = -signal.SIGTERM
                s.expect_exit(status)
                screen = OneScreen(COLUMNS, ROWS)
                screen.feed(s.output)
                self.assertEqual(painted_cells(screen.cells)[:5], [], "the picture is left on the screen")
                self.assertTrue(screen.cursor_visible)
                self.assertTrue(screen.autowrap)
                self.assertEqual(s.modes(), s.modes_before)


def window_screen_missing():
    """Why the window screen cannot be tried here, or None."""
    missing = harness.missing_tools({"Xvfb": "xvfb"})
    if missing:
        return missing
    needed = subprocess.run(["ldd", harness.PROGRAM], capture_output=True, text=True).stdout
    if "libSDL2" not in needed:
        return "built without SDL2"
    return None


class WindowServerTest(unittest.TestCase, Restored):
    """The X server goes away under the window: the program ends at once,
    with the terminal given back, neither crashing nor hanging."""

    def setUp(self):
        reason = window_screen_missing()
        if reason:
            harness.skip(reason)

    def test_the_x_server_goes_away(self):
        from window_test import XServer
        for phase in ("drawing", "final wait"):
            with self.subTest(phase=phase), XServer(1024, 768) as x, Session(COLUMNS, ROWS, env=x.env()) as s:
                dialogue(s, b"s", ENDLESS if phase == "drawing" else QUICK)
                x.window(s)
                if phase == "final wait":
                    s.wait_idle()
                at = len(s.output)
                x.proc.kill()
                s.expect_exit(1)
                # no crash: the one line that says why, on the normal screen
                self.assertRegex(bytes(s.output[at:]), rb"\Aexpiter: the X server of the window went away\r?\n\Z")
                self.assertEqual(s.modes(), s.modes_before)


class RestTest(unittest.TestCase):
    """A program that waits for a key or the pointer, with nothing to draw,
    sleeps until one comes, on every screen: every thread of it in a wait
    without a time limit, using no processor time to speak of."""

    INTERVAL = 3.0  # seconds of wall time measured
    SHARE = 0.02    # of one processor, at most: at rest the program uses none

    def test_at_rest_the_program_sleeps_on_every_screen(self):
        import graphics_test
        import window_test
        reason = window_screen_missing() or harness.missing_tools({"xdotool": "xdotool"})
        x = None
        if not reason:
            x = window_test.XServer(1600, 1200)
            self.addCleanup(x.stop)

        def typed(key):
            return lambda s, window: s.send(key)

        def typed_in_window(key):
            return lambda s, window: x.key(window, key)

        def in_the_window_at_its_end():
            read, write = os.pipe()
            os.write(write, ("s" + " ".join(QUICK) + "\n").encode())
            os.close(write)
            s = Session(COLUMNS, ROWS, env=x.env(), stdin=read)
            os.close(read)
            return s

        def scripted_kitty():
            s = graphics_test.ScriptedTerminal("kitty", args=[harness.PROGRAM, "--explore", "s"] + QUICK)
            s.answer(0)
            return s

        explore = [harness.PROGRAM, "--explore", "s"] + QUICK
        in_window = [harness.PROGRAM, "--explore", "--screen", "window", "-s", "80x60", "s"] + QUICK
        # the screen and where it waits; whether in a window; the program
        # started; brought to its wait; ended by a key
        cases = [
            ("half blocks, the last key", False, lambda: Session(COLUMNS, ROWS),
             lambda s: reach(s, "final wait"), typed(b" ")),
            ("half blocks, explorer", False, lambda: Session(COLUMNS, ROWS, args=explore),
             lambda s: s.expect(ENTER_SCREEN), typed(b"q")),
            ("kitty, explorer", False, scripted_kitty, lambda s: None, typed(b"q")),
            ("none, the menu", False,
             lambda: Session(COLUMNS, ROWS, args=[harness.PROGRAM, "--screen", "none", "-o", os.devnull]),
             lambda s: s.expect(MENU), None),
            ("window, the last key", True, lambda: Session(COLUMNS, ROWS, env=x.env()),
             lambda s: dialogue(s, b"s", QUICK), typed_in_window("space")),
            ("window, the last key, the input at its end", True, in_the_window_at_its_end,
             lambda s: None, typed_in_window("space")),
            ("window, explorer", True, lambda: Session(COLUMNS, ROWS, env=x.env(), args=in_window),
             lambda s: None, typed_in_window("q")),
        ]
        for name, window, start, to_the_wait, end in cases:
            with self.subTest(screen=name):
                if window and reason:
                    harness.skip(reason)
                with start() as s:
                    to_the_wait(s)
                    shown = x.window(s, prefix=True) if window else None
                    s.wait_rest()
                    used = harness.measure_cpu(s.proc.pid, self.INTERVAL) / self.INTERVAL
                    self.assertLess(used, self.SHARE, "%.1f%% of a processor at rest" % (100 * used))
                    if end:
                        # and still takes its key at once
                        end(s, shown)
                        s.expect_exit(0, timeout=10)


def memory_limits_missing():
    """Why a limit on the address space tells nothing here, or None."""
    if harness.built_with_asan():
        return ("built with AddressSanitizer, whose shadow memory needs more address space than any limit "
                "leaves, and counts in the resident memory")
    return None


class MemoryTest(unittest.TestCase):
    """A grid too large for the memory the program may have (a limit on its
    address space): the run ends with one line that says so and the status
    1, never with an abort, the terminal as it was found and no file
    touched."""

    LIMIT = 512 << 20
    VALUES = ["s", "0", "0", "-4", "4", "-3", "3", "50", "1"]
    # SDL's own renderer: Mesa's compiler aborts the process where its
    # memory runs out, which is no part of the program.
    ENV = dict(SDL_RENDER_DRIVER="software", MALLOC_ARENA_MAX="2")

    def setUp(self):
        reason = memory_limits_missing()
        if reason:
            self.skipTest(reason)
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.mine = os.path.join(self.dir, "mine.png")
        with open(self.mine, "wb") as f:
            f.write(b"the user's own")

    def tearDown(self):
        self.tmp.cleanup()

    def assert_refused(self, s, grid, limit, file=False):
        """The run ends with one line naming the grid; the terminal is as
        found (where the program took it, it left the alternate screen and
        the mouse after it); the folder is as it was."""
        s.expect_exit(1, timeout=300)
        out = bytes(s.output)
        line = b"expiter: the grid of %s cannot be held: not enough memory%s\r\n" % (
            grid.encode(), b"; %s not written" % self.mine.encode() if file else b"")
        left = out.rfind(b"\x1b[?1049l") + len(b"\x1b[?1049l") if b"\x1b[?1049l" in out else 0
        self.assertEqual(out[left:], line, "limit %d" % limit)
        self.assertLess(out.rfind(b"\x1b[?1049h"), left)
        self.assertLessEqual(out.rfind(b"\x1b[?1000h"), out.rfind(b"\x1b[?1000l"))
        self.assertEqual(s.modes(), s.modes_before)
        self.assertEqual(os.listdir(self.dir), ["mine.png"])
        with open(self.mine, "rb") as f:
            self.assertEqual(f.read(), b"the user's own")

    def test_a_grid_too_large_for_the_memory_is_one_line_and_status_1(self):
        # A picture of one column of the grid: --from takes its grid.
        elsewhere = tempfile.TemporaryDirectory()
        self.addCleanup(elsewhere.cleanup)
        column = os.path.join(elsewhere.name, "column.png")
        subprocess.run([harness.PROGRAM, "--screen", "none", "--columns", "0:0", "--size", "32767x32767", "-o", column]
                       + self.VALUES, check=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        big_rows = 16384  # a terminal of 32767 x 16384 cells: a grid of 32767 x 32766 at most
        cases = [
            ("none, a file", ["--screen", "none", "-o", self.mine], (80, 24), "32767x32767", True),
            ("none, --from", ["--screen", "none", "--from", column, "-o", self.mine], (80, 24), "32767x32767", True),
            ("terminal", ["--screen", "terminal"], (32767, big_rows), "32767x32766", False),
            ("explorer, terminal", ["--explore", "--screen", "terminal"], (32767, big_rows), "32767x32766", False),
        ]
        for name, args, (columns, rows), grid, file in cases:
            with self.subTest(screen=name):
                size = [] if "terminal" in name or "--from" in args else ["--size", "32767x32767"]
                values = [] if "--from" in args else self.VALUES
                with Session(columns, rows, env=base_env(**self.ENV), address_space=self.LIMIT,
                             args=[harness.PROGRAM] + args + size + values) as s:
                    self.assert_refused(s, grid, self.LIMIT, file)

    def test_a_grid_too_large_for_the_memory_in_a_window(self):
        reason = window_screen_missing()
        if reason:
            harness.skip(reason)
        from window_test import XServer
        pixels = 32767 * 16384
        with XServer(800, 600) as x:
            env = x.env(**self.ENV)
            # What the explorer's window maps on a small grid: with room for
            # the window's own grid of 32767 x 16384 beyond that, but not for
            # the explorer's colours too, it is the explorer's that fail.
            small = [harness.PROGRAM, "--explore", "--threads", "2", "--screen", "window", "--size", "64x48"]
            with Session(env=env, args=small + self.VALUES) as s:
                harness.wait_settled(s)
                base = harness.peak_memory(s.proc.pid, "VmPeak")
                s.send(b"q")
                s.expect_exit(0)
            window_had = base + pixels + pixels // 5
            cases = [
                ("window", ["--screen", "window", "--size", "32767x32767"], self.LIMIT, "32767x32767", False),
                ("window, a file", ["--screen", "window", "--size", "32767x32767", "-o", self.mine], self.LIMIT,
                 "32767x32767", True),
                ("explorer", ["--explore", "--screen", "window", "--size", "32767x32767"], self.LIMIT,
                 "32767x32767", False),
                ("explorer, the window had", ["--explore", "--threads", "2", "--screen", "window", "--size",
                                              "32767x16384"], window_had, "32767x16384", False),
            ]
            for name, args, limit, grid, file in cases:
                with self.subTest(screen=name), Session(env=env, address_space=limit,
                                                        args=[harness.PROGRAM] + args + self.VALUES) as s:
                    self.assert_refused(s, grid, limit, file)


if __name__ == "__main__":
    unittest.main()
