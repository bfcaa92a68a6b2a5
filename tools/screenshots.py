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
import struct
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the pseudo-terminal driver of the end-to-end tests)
import window_test  # noqa: E402  (their X server, and what they read of a window)
from pngs import PNG_SIGNATURE, chunk  # noqa: E402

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
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        padded = list(row) + [0] * (width % 2)
        raw += bytes(padded[x] << 4 | padded[x + 1] for x in range(0, width, 2))
    png = (PNG_SIGNATURE
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
           + chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# -- the program ------------------------------------------------------------------------

def shown_grid(x, window):
    """The VGA colour index of every pixel the window shows (the grid, at
    scale 1; -1 where it is no VGA colour); None while the window cannot be
    read, or is not the grid's size."""
    shot = x.screenshot(window)
    if shot is None or (len(shot[0]), len(shot)) != GRID:
        return None
    return window_test.grid_of(shot, 1, size=GRID)


def window_picture(x, key, values, options):
    with harness.Session(env=x.env(), args=[harness.PROGRAM] + options) as s:
        harness.dialogue(s, key.encode(), values)
        window = x.window(s)
        s.wait_idle(timeout=TIMEOUT)  # the picture complete: the wait for the last key
        picture = shown_grid(x, window)
        if picture is None:
            fail("the window cannot be read, or is not %d x %d (%s; its size %r)"
                 % (*GRID, getattr(x, "screenshot_failure", None), x.size(window)))
        if any(p < 0 for row in picture for p in row):
            fail("the window shows colours that are not VGA colours")
        s.send(b" ")  # the key that ends the run, typed on the terminal
        status = s.wait_exit()
        if status != 0:
            fail("the program ended with status %d" % status)
    return picture


def explore_pictures(x):
    """The explorer's views of the zoom, each once the window shows the
    renderer's picture of the values its title tells."""
    if not os.path.exists(harness.PICTURE):
        fail("the explorer's screenshots need the test tools (build/tests/expiter-picture)")
    key, values = EXPLORE_START
    args = [harness.PROGRAM, "--explore", "--screen", "window", key] + values
    taken = []
    with harness.Session(env=x.env(), args=args) as s:
        window = x.window(s, prefix=True)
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
                title = x.run("xdotool", "getwindowname", str(window)).stdout.strip()
                command = window_test.command_of_title(title, rmax=values[6])  # RMAX: the start's
                if command is None:
                    continue
                view = command[0], tuple(command[1:])  # of the parameter plane, as the start
                if view not in wanted:
                    wanted[view] = harness.reference_picture(view[0], GRID[0] - 1, GRID[1] - 1, 15, list(view[1]))
                picture = shown_grid(x, window)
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
        harness.dialogue(s, key.encode(), values)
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
    missing = harness.missing_tools(harness.X_TOOLS)
    if missing:
        fail(missing)
    os.makedirs(args.out, exist_ok=True)

    x = window_test.XServer(*DESKTOP)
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
    try:
        main()
    except AssertionError as e:  # the harness's: no window, no X server, a wait that timed out
        fail(str(e))
