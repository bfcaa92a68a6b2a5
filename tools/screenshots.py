#!/usr/bin/env python3
"""Takes the screenshots in docs/ by running build/expiter as a person would.

For each picture: an X server of its own (Xvfb, depth 24, a desktop on which
the window opens at 640 x 480), the program on a pseudo-terminal, the mode
key and the eight values typed at their prompts, a wait until the picture is
complete (the program sleeping in its wait for the last key), the window
read with xwd and written as a 16-colour PNG, then a key to end the run. The
terminal picture is the same dialogue with no display: what the program
wrote to the terminal, read back through a small terminal model, one
character cell drawn as 8 x 16 pixels.

    tools/screenshots.py [--build DIR] [--out DIR]

Needs python3, Xvfb, xwd and xdotool (Debian: xvfb x11-apps xdotool), and a
build with the window screen (SDL2). Run `make` first. Where the build also
has the test tools (build/tests/expiter-picture), every window screenshot is
checked pixel for pixel against the renderer's picture."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the pseudo-terminal driver of the end-to-end tests)

TITLE = "exponentielle Iteration"
DESKTOP = (1024, 768)  # the grid fits once: the window opens at 640 x 480
GRID = (640, 480)
TIMEOUT = 600  # generous: a loaded machine draws slowly

# (file, mode key, the eight values in the order of the prompts, the options
# of the command line)
WINDOW_PICTURES = [
    ("standard-plane.png", "s", ["0", "0", "-4", "4", "-3", "3", "50", "100"], []),
    ("standard-zoom.png", "s", ["0", "0", "-2.9", "-2.1", "2.1", "2.7", "50", "100"], []),
    ("period-plane.png", "p", ["0", "0", "-4", "4", "-3", "3", "50", "100"], []),
    ("dynamic-plane.png", "p", ["-1", "2.5", "-4", "4", "-3", "3", "50", "100"], ["--dynamic"]),
]
# The explorer in the window: the whole plane, then zoomed in with the wheel
# about one point (that of pixel (120, 47): -2.5 + 2.4i), twice 2x2 times.
EXPLORE_START = ("s", ["0", "0", "-4", "4", "-3", "3", "50", "100"])
EXPLORE_POINTER = (120, 47)
EXPLORE_PICTURES = [("explore-zoom-1.png", 0), ("explore-zoom-2.png", 2), ("explore-zoom-3.png", 4)]
TERMINAL_PICTURE = ("terminal.png", "s", ["0", "0", "-4", "4", "-3", "3", "50", "100"])
TERMINAL_SIZE = (100, 37)  # columns, rows: a grid of 100 x 74 pixels
CELL = (8, 16)  # pixels of one character cell in the terminal picture


def fail(message):
    print("screenshots: " + message, file=sys.stderr)
    sys.exit(1)


# -- PNG -------------------------------------------------------------------------

def write_png(path, rows, palette=harness.VGA):
    """Writes rows of colour indices 0 to 15 as a 4-bit palette PNG."""
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        padded = list(row) + [0] * (width % 2)
        raw += bytes(padded[x] << 4 | padded[x + 1] for x in range(0, width, 2))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
           + chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# -- XWD -------------------------------------------------------------------------

def xwd_pixels(data):
    """Rows of (r, g, b) of an XWD dump of a TrueColor window (ZPixmap,
    24 or 32 bits a pixel)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height, byte_order = fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line = fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        fail("unexpected XWD: version %d, format %d, %d bits a pixel" % (version, pixmap_format, bits_per_pixel))
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [((m & -m).bit_length() - 1, m >> ((m & -m).bit_length() - 1)) for m in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = []
        for x in range(0, width * step, step):
            v = int.from_bytes(line[x:x + step], order)
            row.append(tuple(((v >> s) & m) * 255 // m for s, m in shifts))
        rows.append(row)
    return rows


def indices(rows):
    """The VGA colour index of every pixel; None if one is no VGA colour."""
    index = {rgb: i for i, rgb in enumerate(harness.VGA)}
    out = []
    for row in rows:
        line = [index.get(rgb, -1) for rgb in row]
        if -1 in line:
            return None
        out.append(line)
    return out


# -- the X server --------------------------------------------------------------------

class XServer:
    """Xvfb at depth 24 on a free display, which it picks itself."""

    def __init__(self, width, height):
        try:
            self.proc, self.display = harness.start_xvfb(width, height)
        except AssertionError as e:
            fail(str(e))

    def env(self):
        return harness.base_env(DISPLAY=self.display)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env(), capture_output=True, timeout=harness.TIMEOUT)

    def window_of(self, session, prefix=False):
        """Waits for the program's window (its title TITLE, or with prefix
        beginning with it, as the explorer's does); returns its id."""
        deadline = time.monotonic() + harness.TIMEOUT
        while time.monotonic() < deadline:
            found = self.run("xdotool", "search", "--name", "^%s%s" % (TITLE, "" if prefix else "$")).stdout.split()
            if found:
                return int(found[0])
            if session.proc.poll() is not None:
                fail("the program ended (status %d) without a window (built without SDL2?); "
                     "its output ends %r" % (session.proc.returncode, bytes(session.output[-200:])))
            session._read(0.05)
        fail("no window appeared")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=harness.TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


# -- the program ------------------------------------------------------------------------

def dialogue(session, key, values):
    """The mode key at the menu, then each value at its prompt, as typed."""
    harness.dialogue(session, key.encode(), values)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def waiting_for_key_in_window(session):
    """True when the program sleeps in its wait for the last key: with a
    window that wait looks at the terminal with a time limit, then at the
    window, in turn, and uses next to no processor time. While drawing it
    only ever looks without waiting (time limit 0)."""
    before = cpu_ticks(session.proc.pid)
    for _ in range(10):
        fields = session.syscall()
        if session.proc.poll() is not None:
            fail("the program ended (status %d) before its picture was complete; its output ends %r"
                 % (session.proc.returncode, bytes(session.output[-200:])))
        if not fields or fields[0] != str(harness.POLL_SYSCALL) or int(fields[3], 16) == 0:
            return False
        session._read(0.02)
    # under a fifth of a second's share of the processor in those looks
    return cpu_ticks(session.proc.pid) - before <= max(1, os.sysconf("SC_CLK_TCK") // 20)


def window_picture(x, key, values, options):
    with harness.Session(env=x.env(), args=[harness.PROGRAM] + options) as s:
        dialogue(s, key, values)
        window = x.window_of(s)
        deadline = time.monotonic() + TIMEOUT
        while not waiting_for_key_in_window(s):
            if time.monotonic() > deadline:
                fail("the picture was never complete")
        shot = x.run("xwd", "-silent", "-id", str(window))
        if shot.returncode != 0:
            fail("xwd failed: %s" % shot.stderr.decode(errors="replace"))
        rows = xwd_pixels(shot.stdout)
        if (len(rows[0]), len(rows)) != GRID:
            fail("the window is %d x %d, not %d x %d" % (len(rows[0]), len(rows), *GRID))
        picture = indices(rows)
        if picture is None:
            fail("the window shows colours that are not VGA colours")
        s.send(b" ")  # the key that ends the run, typed on the terminal
        status = s.wait_exit()
        if status != 0:
            fail("the program ended with status %d" % status)
    return picture


def values_of_title(title):
    """The mode and values of the view the explorer's title tells (RMAX
    is not told: the start's)."""
    parts = title.split(" | ")
    mode = plane = nmax = bounds = None
    for part in parts[1:]:
        words = part.split(" ")
        if part in ("escape time", "period"):
            mode = "s" if part == "escape time" else "p"
        elif part.startswith("parameter plane, z0 "):
            plane = words[-2:]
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
    return mode, tuple(plane + bounds + [EXPLORE_START[1][6], nmax])


def explore_pictures(x):
    """The explorer's views of the zoom, each once the window shows the
    renderer's picture of the values its title tells."""
    if not os.path.exists(harness.PICTURE):
        fail("the explorer's screenshots need the test tools (build/tests/expiter-picture)")
    key, values = EXPLORE_START
    args = [harness.PROGRAM, "--explore", "--screen", "window", key] + values
    taken = []
    with harness.Session(env=x.env(), args=args) as s:
        window = x.window_of(s, prefix=True)
        l, m = EXPLORE_POINTER
        x.run("xdotool", "mousemove", "--window", str(window), str(l), str(m))
        wheels = 0
        for name, zooms in EXPLORE_PICTURES:
            for _ in range(zooms - wheels):
                x.run("xdotool", "click", "4")
            wheels = zooms
            deadline = time.monotonic() + TIMEOUT
            wanted = {}
            while True:
                if time.monotonic() > deadline:
                    fail("the explorer never showed its view whole")
                s._read(0.05)
                title = x.run("xdotool", "getwindowname", str(window)).stdout.decode().strip()
                view = values_of_title(title)
                if view is None:
                    continue
                if view not in wanted:
                    wanted[view] = harness.reference_picture(view[0], GRID[0] - 1, GRID[1] - 1, 15, list(view[1]))
                shot = x.run("xwd", "-silent", "-id", str(window))
                if shot.returncode != 0:
                    continue
                picture = indices(xwd_pixels(shot.stdout))
                if picture == wanted[view]:
                    taken.append((name, picture, view))
                    break
        s.send(b"q")
        if s.wait_exit() != 0:
            fail("the explorer ended with status %d" % s.proc.returncode)
    return taken


def terminal_picture(key, values):
    columns, rows = TERMINAL_SIZE
    env = harness.base_env(SDL_VIDEODRIVER=None)  # no display: the terminal screen
    with harness.Session(columns=columns, rows=rows, env=env) as s:
        dialogue(s, key, values)
        s.expect(b"\x1b[?1049h")
        s.wait_idle(timeout=TIMEOUT)  # the wait for the last key
        screen = harness.Screen(columns, rows)
        screen.feed(s.output)
        pixels = screen.pixels(harness.VGA)
        s.send(b" ")
        status = s.wait_exit()
        if status != 0:
            fail("the program ended with status %d" % status)
    if any(p < 0 for row in pixels for p in row):
        fail("the terminal shows more than the picture")
    width, height = CELL[0], CELL[1] // 2  # one pixel: half a cell
    out = []
    for row in pixels:
        line = [p for p in row for _ in range(width)]
        out += [line] * height
    return out, pixels


def check(picture, key, values, options=()):
    """The renderer's own picture of the same grid, where the build has it."""
    if not os.path.exists(harness.PICTURE):
        return
    want = harness.reference_picture(key, len(picture[0]) - 1, len(picture) - 1, 15, values,
                                     dynamic="--dynamic" in options)
    if want != picture:
        fail("the screenshot differs from the renderer's picture for %s %s %s"
             % (" ".join(options), key, " ".join(values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build directory")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"), help="where the PNGs go")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    harness.PROGRAM = os.path.join(build, "expiter")
    harness.PICTURE = os.path.join(build, "tests", "expiter-picture")
    if not os.access(harness.PROGRAM, os.X_OK):
        fail("%s not found: run make first" % harness.PROGRAM)
    missing = [t for t in ("Xvfb", "xwd", "xdotool") if shutil.which(t) is None]
    if missing:
        fail("missing %s (Debian: xvfb x11-apps xdotool)" % ", ".join(missing))
    os.makedirs(args.out, exist_ok=True)

    x = XServer(*DESKTOP)
    try:
        for name, key, values, options in WINDOW_PICTURES:
            picture = window_picture(x, key, values, options)
            check(picture, key, values, options)
            path = os.path.join(args.out, name)
            write_png(path, picture)
            print("%s: %s%s %s" % (os.path.relpath(path), "".join(o + " " for o in options), key, " ".join(values)))
        for name, picture, (key, values) in explore_pictures(x):
            path = os.path.join(args.out, name)
            write_png(path, picture)
            print("%s: the explorer, %s %s" % (os.path.relpath(path), key, " ".join(values)))
    finally:
        x.stop()

    name, key, values = TERMINAL_PICTURE
    picture, grid = terminal_picture(key, values)
    check(grid, key, values)
    path = os.path.join(args.out, name)
    write_png(path, picture)
    print("%s: %s %s (terminal of %d x %d cells)" % (os.path.relpath(path), key, " ".join(values),
                                                    *TERMINAL_SIZE))


if __name__ == "__main__":
    main()
