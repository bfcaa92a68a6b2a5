"""The pictures in a window, on an X server of the test's own (Xvfb at depth
24): the values typed on the terminal as a person would, keys typed in the
window, the window's contents read back with xwd and compared pixel by pixel
with the renderer's picture on a memory screen of the same grid.

Needs Xvfb, xwd and xdotool (Debian: xvfb, x11-apps, xdotool). Where they
are missing the test is skipped, except under CI, where it fails."""

import ctypes
import ctypes.util
import os
import signal
import struct
import subprocess
import sys
import time
import unittest

import harness
from harness import ENDLESS, MENU, PROMPTS, TIMEOUT, VGA, Session, Timeout, base_env, dialogue
from pngs import rgb_value

SKIP = 77
TITLE = "exponentielle Iteration"
GRID = (640, 480)
ENTER_TERMINAL_SCREEN = b"\x1b[?1049h"

# Every pixel colour 1: the start value lies outside the disc, so no orbit
# makes a step. Drawn at once; shows where the grid lies in the window.
BLUE = ["10", "0", "-1", "1", "-1", "1", "1", "5"]

# Two modes, two windows of the parameter plane each, all cheap.
PICTURES = [
    ("s", ["0", "0", "-4", "4", "-3", "3", "50", "20"]),
    ("s", ["0.5", "-0.25", "-1", "3", "-1.5", "1.5", "20", "25"]),
    ("p", ["0", "0", "-1", "1", "-0.75", "0.75", "50", "24"]),
    ("p", ["0", "0", "-4", "4", "-3", "3", "30", "20"]),
]


# -- the X server and its tools ----------------------------------------------

class XServer:
    """An Xvfb of the given screen size on a display it picks itself."""

    def __init__(self, width=1600, height=1200):
        self.proc, self.display = harness.start_xvfb(width, height)
        bind_keysyms(self.display, TYPED_BEYOND_THE_KEYMAP)

    def env(self, **extra):
        # A program with a window loads Mesa's GL driver, whose leaks at its
        # unloading cannot be told from the program's own: under the
        # sanitizers it runs without the leak check, wherever its test is.
        asan = os.environ.get("ASAN_OPTIONS")
        if asan is not None:
            extra.setdefault("ASAN_OPTIONS", asan + ":detect_leaks=0")
        return base_env(DISPLAY=self.display, **extra)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True,
                              timeout=TIMEOUT)

    def windows(self, pid=None):
        """The program's windows on this server (of the process pid only,
        when given: a window of another test's program may come here)."""
        only = ["--all", "--pid", str(pid)] if pid is not None else []
        out = self.run("xdotool", "search", *only, "--name", "^%s$" % TITLE).stdout
        return [int(w) for w in out.split()]

    def shown_windows(self, pid, prefix=False):
        """The windows of the process pid that are shown (mapped), with the
        program's title (with prefix, a title that begins with it, as the
        explorer's does: the title, then the view)."""
        out = self.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                       "--name", "^%s%s" % (TITLE, "" if prefix else "$")).stdout
        return [int(w) for w in out.split()]

    def window(self, session, prefix=False):
        """Waits for the program's window to be shown; returns its id. (A
        window not yet shown may still be replaced by another: SDL makes
        the window anew for a renderer that needs one of another kind.)"""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            found = self.shown_windows(session.proc.pid, prefix)
            if found:
                if len(found) > 1:
                    raise AssertionError("more than one window: %r" % found)
                return found[0]
            if session.proc.poll() is not None:
                raise AssertionError("program ended without a window: %r" % bytes(session.output[-300:]))
            session._read(0.05)
        raise Timeout("no window appeared")

    def key(self, window, key):
        """Types key into the window as the keyboard does: the window gets
        the focus, then the key is pressed and released. (Sent to a window
        that is not focused, a key would be a made-up event; sent to one that
        is, xdotool presses it on the server's keyboard, and releases it into
        the void when the window has gone meanwhile, leaving it held and
        repeating into the next window.)"""
        self.run("xdotool", "windowfocus", "--sync", str(window))
        self.run("xdotool", "key", key)

    def size(self, window):
        """The window's size; None while it cannot be read (not yet mapped,
        or gone)."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(window)).stdout
        fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if "WIDTH" not in fields or "HEIGHT" not in fields:
            return None
        return int(fields["WIDTH"]), int(fields["HEIGHT"])

    def settled_size(self, session, wanted):
        """Waits until the program's window has the size wanted (a window
        that has just appeared may not be mapped, or sized, yet); returns
        the window and the size it had last."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            window = self.window(session)
            size = self.size(window)
            if size == wanted or time.monotonic() > deadline:
                return window, size
            session._read(0.05)

    def screenshot(self, window):
        """The window's contents, as rows of (r, g, b); None while it cannot
        be read (not yet mapped, or gone)."""
        p = subprocess.run(["xwd", "-silent", "-id", str(window)], env=self.env(),
                           capture_output=True, timeout=TIMEOUT)
        if p.returncode != 0:
            self.screenshot_failure = "xwd: status %d: %s" % (p.returncode, p.stderr.decode(errors="replace").strip())
            return None
        return parse_xwd(p.stdout)

    def close_request(self, window):
        """What a window manager sends for the close button: WM_DELETE_WINDOW
        in a WM_PROTOCOLS client message (there is no window manager here)."""
        send_delete_window(self.display, window)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def parse_xwd(data):
    """Decodes an XWD file of a TrueColor window (ZPixmap, 24 or 32 bits a
    pixel) into rows of 0xRRGGBB."""
    header = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
     blue_mask, _bits_per_rgb, _entries, ncolors) = header[:20]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise AssertionError("unexpected XWD: version %d format %d depth %d bpp %d"
                             % (version, pixmap_format, depth, bits_per_pixel))
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    if len(data) < start + height * bytes_per_line:
        raise AssertionError("XWD too short")

    def channel(mask):
        shift = (mask & -mask).bit_length() - 1
        return shift, mask >> shift

    (rs, rm), (gs, gm), (bs, bm) = [channel(m) for m in (red_mask, green_mask, blue_mask)]
    common = (step == 4 and (rs, rm, gs, gm, bs, bm) == (16, 255, 8, 255, 0, 255)
              and order == sys.byteorder)
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        if common:
            rows.append([v & 0xFFFFFF for v in memoryview(line).cast("I")])
            continue
        row = []
        for x in range(0, width * step, step):
            v = int.from_bytes(line[x:x + step], order)
            row.append(((v >> rs) & rm) * 255 // rm << 16 | ((v >> gs) & gm) * 255 // gm << 8
                       | ((v >> bs) & bm) * 255 // bm)
        rows.append(row)
    return rows


# Keys the tests type that the server's keyboard has none for.
TYPED_BEYOND_THE_KEYMAP = ["adiaeresis", "EuroSign"]


def bind_keysyms(display, names):
    """Gives each keysym named a keycode of its own, one without symbols,
    before any program comes: otherwise xdotool binds one for the moment of
    the key and takes it back at once, and a program that reads the
    keyboard's map late (on a loaded machine) reads it taken back and gets
    no key at all."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(display.encode())
    if not d:
        raise AssertionError("cannot open %s" % display)
    try:
        low, high = ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(d, ctypes.byref(low), ctypes.byref(high))
        per = ctypes.c_int()
        count = high.value - low.value + 1
        table = x11.XGetKeyboardMapping(d, low.value, count, ctypes.byref(per))
        free = [low.value + i for i in range(count)
                if not any(table[i * per.value + j] for j in range(per.value))]
        x11.XFree(table)
        for name in names:
            sym = x11.XStringToKeysym(name.encode())
            if not sym:
                raise AssertionError("no keysym %s" % name)
            if x11.XKeysymToKeycode(d, sym):
                continue
            if not free:
                raise AssertionError("no keycode left for %s" % name)
            x11.XChangeKeyboardMapping(d, free.pop(), 1, (ctypes.c_ulong * 1)(sym), 1)
        x11.XSync(d, 0)
        for name in names:
            if not x11.XKeysymToKeycode(d, x11.XStringToKeysym(name.encode())):
                raise AssertionError("%s has no keycode" % name)
    finally:
        x11.XCloseDisplay(d)


class MapWatch:
    """Every window shown on the display's screen from now on: a client of
    its own told each map of a top-level window (MapNotify on the root)."""

    def __init__(self, display):
        x11 = self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.d = x11.XOpenDisplay(display.encode())
        if not self.d:
            raise AssertionError("cannot open %s" % display)
        x11.XSelectInput(self.d, x11.XDefaultRootWindow(self.d), 1 << 19)  # SubstructureNotifyMask
        x11.XSync(self.d, 0)

    def shown(self):
        """The windows shown so far, in the order they were shown."""
        self.x11.XSync(self.d, 0)
        windows = []
        event = (ctypes.c_long * 24)()
        while self.x11.XPending(self.d):
            self.x11.XNextEvent(self.d, event)
            if event[0] & 0xFFFFFFFF == 19:  # MapNotify: type, serial, send_event, display, event, window
                windows.append(event[5] & 0xFFFFFFFFFFFFFFFF)
        return windows

    def close(self):
        self.x11.XCloseDisplay(self.d)


def send_delete_window(display, window):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(display.encode())
    if not d:
        raise AssertionError("cannot open %s" % display)
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(d, window, 0, 0, ctypes.byref(event)):
            raise AssertionError("XSendEvent failed")
        x11.XFlush(d)
    finally:
        x11.XCloseDisplay(d)


# -- the program ----------------------------------------------------------------

def command_of_title(title, rmax="50"):
    """The command line of the view the explorer's title tells, from the
    mode key on: its mode, plane, bounds and NMAX (RMAX is not told: the
    caller's); None while the title tells no view."""
    parts = title.split(" | ")
    assert parts[0] == TITLE, title
    bounds = mode = plane = nmax = None
    for part in parts[1:]:
        words = part.split(" ")
        if part in ("escape time", "period"):
            mode = "s" if part == "escape time" else "p"
        elif part.startswith(("parameter plane, z0 ", "dynamic plane, c ")):
            plane = part
        elif words[0] == "NMAX" and len(words) == 2:
            nmax = words[1]
        elif len(words) == 4 and bounds is None:
            try:
                [float(w) for w in words]
                bounds = words
            except ValueError:
                pass
    if None in (mode, plane, nmax, bounds):
        return None
    xs, ys = plane.split(" ")[-2:]
    dynamic = ["--dynamic"] if plane.startswith("dynamic") else []
    return dynamic + [mode, xs, ys] + bounds + [rmax, nmax]


def rgb(colour):
    return rgb_value(colour)


INDEX = {rgb(c): i for i, c in enumerate(VGA)}
BLACK = rgb(VGA[0])


def grid_of(shot, scale, origin=(0, 0), size=GRID, index=True):
    """The colour index of every grid pixel the window shows at that scale
    from that origin (of the top left size of the grid), or without index
    its colour, 0xRRGGBB; -1 where a pixel's square is not of one colour (a
    VGA colour, for its index); None where the window is too small."""
    ox, oy = origin
    width, height = size
    rows = []
    for y in range(height):
        lines = [line[ox:ox + width * scale] for line in shot[oy + y * scale:oy + (y + 1) * scale]]
        if len(lines) != scale or any(len(line) != width * scale for line in lines):
            return None
        columns = [line[i::scale] for line in lines for i in range(scale)]
        first = columns[0]
        uniform = all(c == first for c in columns)
        row = [INDEX.get(v, -1) for v in first] if index else list(first)
        if not uniform:
            row = [row[x] if all(c[x] == first[x] for c in columns) else -1 for x in range(width)]
        rows.append(row)
    return rows


def border_colours(shot, scale, origin):
    """The colours the window shows around the grid."""
    ox, oy = origin
    colours = set()
    for y, line in enumerate(shot):
        if oy <= y < oy + GRID[1] * scale:
            colours.update(line[:ox], line[ox + GRID[0] * scale:])
        else:
            colours.update(line)
    return colours


def first_difference(got, want):
    if got is None:
        return "the window is smaller than the grid"
    for y, (g, w) in enumerate(zip(got, want)):
        for x, (a, b) in enumerate(zip(g, w)):
            if a != b:
                return "first difference at column %d, row %d: shown %d, drawn %d" % (x, y, a, b)
    return "sizes differ"


class WindowTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.x = XServer(1600, 1200)  # the grid fits twice: scale 2

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def tearDown(self):
        # no window may outlive its program
        deadline = time.monotonic() + TIMEOUT
        while self.x.windows():
            if time.monotonic() > deadline:
                raise AssertionError("a window is left open")
            time.sleep(0.05)

    def start(self, key, values, x=None, **kw):
        s = Session(env=(x or self.x).env(), **kw)
        dialogue(s, key.encode(), values)
        return s

    def wait_for_picture(self, session, window, expected, scale=2, origin=(0, 0), index=True):
        """Waits until the window shows the expected picture (of colour
        indices, or without index of colours, 0xRRGGBB), or until the
        program is waiting for its key; then the window must show it."""
        deadline = time.monotonic() + 300
        shown = None
        while time.monotonic() < deadline:
            waiting = harness.waits_for_input(session.pid)
            if session.proc.poll() is not None:
                raise AssertionError("program ended (status %r) before its picture was shown: %r"
                                     % (session.proc.returncode, bytes(session.output[-300:])))
            shot = self.x.screenshot(window)
            if shot is not None:
                shown = grid_of(shot, scale, origin, index=index)
                if shown == expected or waiting:
                    break
        self.assertIsNotNone(shown, "the window could not be read (%s; its size %r)"
                             % (getattr(self.x, "screenshot_failure", None), self.x.size(window)))
        self.assertTrue(shown == expected, first_difference(shown, expected))

    def test_pictures_match_the_renderer_pixel_for_pixel(self):
        for mode, values in PICTURES:
            with self.subTest(mode=mode, values=values):
                expected = harness.reference_picture(mode, 639, 479, 15, values)
                # a picture worth comparing: several colours and background
                self.assertGreaterEqual(len({c for row in expected for c in row}), 4)
                with self.start(mode, values) as s:
                    window, size = self.x.settled_size(s, (1280, 960))
                    self.assertEqual(size, (1280, 960))
                    self.wait_for_picture(s, window, expected)
                    # finished: it waits for a key, shown whole
                    s.wait_idle(timeout=300)
                    self.assertEqual(grid_of(self.x.screenshot(window), 2), expected)
                    self.x.key(window, "space")
                    s.expect_exit(0)
                    self.assertEqual(s.modes(), s.modes_before)

    def test_each_colouring_pixel_for_pixel(self):
        # in 24-bit colour, as the file of the same command line has it
        for colour in harness.COLOURINGS:
            args = ["--colour", colour] + harness.COLOURFUL
            with self.subTest(colour=colour), Session(env=self.x.env(), args=[harness.PROGRAM] + args) as s:
                expected = harness.file_picture(args, *GRID)
                window, size = self.x.settled_size(s, (1280, 960))
                self.assertEqual(size, (1280, 960))
                self.wait_for_picture(s, window, expected, index=False)
                self.x.key(window, "space")
                s.expect_exit(0)

    def test_a_key_typed_in_the_window_ends_the_drawing_at_once(self):
        for key in ["x", "Escape", "Return", "F1", "Up"]:
            with self.subTest(key=key), self.start("s", ENDLESS) as s:
                window = self.x.window(s)
                self.x.key(window, key)
                s.expect_exit(0, timeout=10)
                self.assertEqual(s.modes(), s.modes_before)

    def test_a_key_on_the_terminal_ends_the_drawing_as_well(self):
        with self.start("p", ENDLESS) as s:
            self.x.window(s)
            s.send(b"q")
            s.expect_exit(0, timeout=10)

    def test_ctrl_c_in_the_window_ends_the_program(self):
        with self.start("p", ENDLESS) as s:
            window = self.x.window(s)
            self.x.key(window, "ctrl+c")
            s.expect_exit(-signal.SIGINT, timeout=10)
            self.assertEqual(s.modes(), s.modes_before)

    def test_sigterm_ends_the_program_by_the_signal_with_the_terminal_restored(self):
        with self.start("s", ENDLESS) as s:
            self.x.window(s)
            s.proc.send_signal(signal.SIGTERM)
            s.expect_exit(-signal.SIGTERM, timeout=10)
            self.assertEqual(s.modes(), s.modes_before)

    def test_closing_the_window_ends_the_drawing(self):
        with self.start("s", ENDLESS) as s:
            window = self.x.window(s)
            self.x.close_request(window)
            s.expect_exit(0, timeout=10)

    def test_closing_the_window_ends_the_wait_for_the_key(self):
        with self.start("s", BLUE) as s:
            window = self.x.window(s)
            self.wait_for_picture(s, window, [[1] * 640 for _ in range(480)])
            self.x.close_request(window)
            s.expect_exit(0)

    def test_every_key_in_the_window_ends_the_wait_for_the_last_key(self):
        # Keys without a character (those the PC has no code for among
        # them), Ctrl with keys of control characters, characters beyond
        # ASCII.
        for key in ["KP_Begin", "Pause", "Print", "Menu", "ctrl+2", "ctrl+bracketleft", "adiaeresis",
                    "EuroSign"]:
            with self.subTest(key=key), self.start("s", BLUE) as s:
                window = self.x.window(s)
                self.wait_for_picture(s, window, [[1] * 640 for _ in range(480)])
                s.wait_idle()
                self.x.key(window, key)
                s.expect_exit(0)

    def test_the_window_is_shown_once_and_not_replaced(self):
        # A renderer may need a window of another kind, which SDL makes
        # anew: the first window must not have been shown meanwhile.
        watch = MapWatch(self.x.display)
        try:
            with self.start("s", BLUE) as s:
                window = self.x.window(s)
                self.wait_for_picture(s, window, [[1] * 640 for _ in range(480)])
                self.assertEqual(watch.shown(), [window])
                self.x.key(window, "space")
                s.expect_exit(0)
        finally:
            watch.close()

    def test_a_picture_in_24_bit_colour_pixel_for_pixel(self):
        # the window opened for a picture of another colouring than the
        # classic: each pixel in its own colour, a colour index put in its
        # VGA colour
        helper = os.path.join(harness.BUILD, "tests", "expiter-rgb-window")
        self.assertTrue(os.path.exists(helper), helper)
        expected = [[(x * 0x010307 + y * 0x0b0503 + 0x204060) & 0xffffff if x != 320 else rgb(VGA[12])
                     for x in range(640)] for y in range(480)]
        with Session(env=self.x.env(), args=[helper, "640", "480"]) as s:
            s.expect(b"shown")
            window, size = self.x.settled_size(s, (1280, 960))
            self.assertEqual(size, (1280, 960))
            deadline = time.monotonic() + TIMEOUT
            while True:
                shot = self.x.screenshot(window)
                shown = grid_of(shot, 2, index=False) if shot is not None else None
                if shown == expected or time.monotonic() > deadline:
                    break
                s._read(0.05)
            self.assertIsNotNone(shown, "the window could not be read")
            self.assertTrue(shown == expected, first_difference(shown, expected))
            s.send(b"\n")
            s.expect_exit(0)

    def test_an_event_sent_to_a_window_gone_meanwhile_does_not_end_the_program(self):
        # What the window's thread meets when the program ends right after a
        # key: SDL's wake-up of its own wait reaches the server after the
        # window was destroyed. Any other error still ends the program as
        # the X library does.
        helper = os.path.join(harness.BUILD, "tests", "expiter-x-errors")
        if not os.path.exists(helper):
            harness.skip("%s is not built (Debian: libx11-dev)" % helper)
        for case, status, error in [("gone", 0, ""),
                                    ("map", 1, "BadWindow (invalid Window parameter)")]:
            with self.subTest(case=case):
                p = subprocess.run([helper, case], env=self.x.env(), capture_output=True, text=True,
                                   timeout=TIMEOUT)
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertIn(error, p.stderr)
                if not error:
                    self.assertEqual(p.stderr, "")

    def test_with_standard_input_at_its_end_the_window_waits_for_its_key(self):
        mode, values = PICTURES[0]
        read, write = os.pipe()
        os.write(write, (mode + " ".join(values) + "\n").encode())
        os.close(write)
        with Session(env=self.x.env(), stdin=read) as s:
            os.close(read)
            window = self.x.window(s)
            self.wait_for_picture(s, window, harness.reference_picture(mode, 639, 479, 15, values))
            # shown whole, it may still be on its way to the wait (the last
            # black pixels, the last frame): it must get there, and stay
            # there, seen waiting twice and never ended
            for _ in range(2):
                s.wait_idle(timeout=300)
            self.x.key(window, "a")
            s.expect_exit(0)

    def test_letterboxed_at_a_whole_scale_when_resized(self):
        blue = [[1] * 640 for _ in range(480)]
        # window size: scale, origin of the grid
        cases = [((1500, 1000), 2, (110, 20)), ((700, 1000), 1, (30, 260)),
                 ((1290, 1500), 2, (5, 270)), ((1990, 1450), 3, (35, 5)), ((600, 400), 1, (0, 0))]
        # a desktop where every size fits (the window is not placed beyond it)
        with XServer(2000, 1500) as x, Session(env=x.env()) as s:
            dialogue(s, b"s", BLUE)
            window = x.window(s)
            x.run("xdotool", "windowmove", str(window), "0", "0")
            for (w, h), scale, origin in cases:
                with self.subTest(size=(w, h)):
                    x.run("xdotool", "windowsize", str(window), str(w), str(h))
                    # the part of the grid the window has room for
                    part = [row[:w // scale] for row in blue[:h // scale]]
                    # until the window shows its new size (the one before,
                    # cut, may be on it for a while)
                    deadline = time.monotonic() + TIMEOUT
                    while True:
                        shot = x.screenshot(window)
                        shown, border = None, None
                        if shot is not None and len(shot) == h and len(shot[0]) == w:
                            shown = grid_of(shot, scale, origin, (len(part[0]), len(part)))
                            border = border_colours(shot, scale, origin)
                        if (shown == part and border <= {BLACK}) or time.monotonic() > deadline:
                            break
                    self.assertEqual(shown, part, "the grid is not at scale %d from %r" % (scale, origin))
                    self.assertLessEqual(border, {BLACK}, "letterbox not black")
            x.key(window, "space")
            s.expect_exit(0)


class DesktopTest(unittest.TestCase):

    def test_the_window_takes_the_largest_whole_scale_that_fits(self):
        cases = [((1024, 768), 1), ((1279, 1200), 1), ((1280, 960), 2), ((1919, 1439), 2),
                 ((1920, 1440), 3), ((2600, 1500), 3)]
        for (w, h), scale in cases:
            with self.subTest(desktop=(w, h)), XServer(w, h) as x:
                s = Session(env=x.env())
                with s:
                    dialogue(s, b"s", BLUE)
                    window, size = x.settled_size(s, (640 * scale, 480 * scale))
                    self.assertEqual(size, (640 * scale, 480 * scale))
                    x.key(window, "space")
                    s.expect_exit(0)

    def test_a_display_without_a_server_gives_the_terminal_screen(self):
        env = base_env(DISPLAY=unused_display(), SDL_VIDEODRIVER=None)
        with Session(env=env) as s:
            dialogue(s, b"s", BLUE)
            at = s.output.rfind(PROMPTS[-1])
            end = s.expect(ENTER_TERMINAL_SCREEN, start=at)
            # nothing said about the display
            self.assertEqual(bytes(s.output[at:end]), PROMPTS[-1] + BLUE[-1].encode() + b"\r\n"
                             + ENTER_TERMINAL_SCREEN)
            s.wait_idle()
            s.send(b" ")
            s.expect_exit(0)


class SizeTest(unittest.TestCase):

    def test_a_grid_of_any_size_at_the_largest_whole_scale_or_reduced_to_fit(self):
        import tempfile
        from pngs import read_png
        # grid, picture, window, scale (0: reduced to fit)
        cases = [((300, 200), PICTURES[1], (1500, 1000), 5),
                 ((3200, 1200), ("s", ["0", "0", "-8", "8", "-6", "6", "3", "3"]), (1600, 600), 0)]
        with XServer(1600, 1200) as x, tempfile.TemporaryDirectory() as folder:
            for (w, h), (mode, values), (ww, wh), scale in cases:
                with self.subTest(size=(w, h)):
                    out = os.path.join(folder, "p.png")
                    drawn = harness.reference_picture(mode, w - 1, h - 1, 15, values)
                    if scale:
                        wanted = drawn
                    else:  # each pixel shown is the grid's pixel that falls there
                        wanted = [[drawn[y * h // wh][i * w // ww] for i in range(ww)] for y in range(wh)]
                    args = [harness.PROGRAM, "-s", "%dx%d" % (w, h), "-o", out, mode] + values
                    with Session(env=x.env(), args=args) as s:
                        window, size = x.settled_size(s, (ww, wh))
                        self.assertEqual(size, (ww, wh))
                        deadline = time.monotonic() + 300
                        shown = None
                        while time.monotonic() < deadline:
                            waiting = harness.waits_for_input(s.pid)
                            self.assertIsNone(s.proc.poll(), "ended before its picture was shown")
                            shot = x.screenshot(window)
                            if shot is not None:
                                shown = grid_of(shot, scale or 1, (0, 0), (len(wanted[0]), len(wanted)))
                                if shown == wanted or waiting:
                                    break
                        self.assertTrue(shown == wanted, first_difference(shown, wanted))
                        # the file is written before the wait for the last key
                        s.wait_idle(timeout=300)
                        self.assertTrue(read_png(out)[0] == drawn)
                        x.key(window, "space")
                        s.expect_exit(0)


def unused_display():
    """A display no server has, and none is likely to take meanwhile: a
    server that picks its own display takes the lowest free one."""
    for n in range(7000, 8000):
        if not any(os.path.exists(p % n) for p in ("/tmp/.X11-unix/X%d", "/tmp/.X%d-lock")):
            return ":%d" % n
    raise AssertionError("no unused display")


if __name__ == "__main__":
    if "--without-window" in sys.argv:
        sys.argv.remove("--without-window")
        reason = "the program is built without the window screen (SDL2 missing)"
    else:
        reason = harness.missing_tools(harness.X_TOOLS)
    if reason:
        if os.environ.get("CI") == "true":
            print("FAIL: " + reason, file=sys.stderr)
            sys.exit(1)
        print("SKIP: " + reason, file=sys.stderr)
        sys.exit(SKIP)
    unittest.main(verbosity=2)
