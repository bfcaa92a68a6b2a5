#!/usr/bin/env python3
"""Makes the legend of the colourings in docs/legend/ by running the built
program: a picture of each colouring of the same window (the classic two,
period, multiplier, smooth), as the program writes it with

    expiter --screen none -s 320x240 -o docs/legend/NAME.png [--colour C] M 0 0 -4 4 -3 3 50 200

and the keys to them in the program's own colours (build/tests/
expiter-colours): the periods 1 to 16, numbered, above 17 to 64 and the
white of every longer exact cycle; the multiplier over its unit disc; the
smooth colouring's escape values from 0 to 200.

    tests/tools/legend.py [--build DIR] [--out DIR] [--check]

--check makes them in a folder of its own and fails where one differs,
pixel for pixel, from docs/legend/ (or a file is missing or left over)."""

import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from pngs import PNG_SIGNATURE, chunk, read_png  # noqa: E402  (the end-to-end tests' PNG files)

LEGEND = os.path.join(ROOT, "docs", "legend")
SIZE = "320x240"
VALUES = ["0", "0", "-4", "4", "-3", "3", "50", "200"]
# (file, MODE, colouring): the pictures the program writes
PICTURES = [("classic-escape-time.png", "s", "classic"), ("classic-period.png", "p", "classic"),
            ("period.png", "s", "period"), ("multiplier.png", "s", "multiplier"), ("smooth.png", "s", "smooth")]
KEYS = ["periods.png", "multiplier-disc.png", "smooth-scale.png"]

# The digits, 3 x 5 each, a row of three bits a line.
DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
          "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"]


def write_rgb_png(path, rows):
    """Writes rows of 0xRRGGBB as an 8-bit RGB PNG."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(c.to_bytes(3, "big") for c in row) for row in rows)
    with open(path, "wb") as f:
        f.write(PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Colours:
    """The program's colours of fates told in words (expiter-colours), many
    asked at once."""

    def __init__(self, build):
        self.tool = os.path.join(build, "tests", "expiter-colours")
        if not os.path.exists(self.tool):
            sys.exit("legend: %s is not built (make BUILD=%s)" % (self.tool, build))

    def __call__(self, fates):
        out = subprocess.run([self.tool], input="".join(f + "\n" for f in fates), capture_output=True, text=True,
                             check=True, timeout=600).stdout.split()
        assert len(out) == len(fates), out
        return [int(c[1:], 16) for c in out]


def number(rows, text, left, top, colour, scale=2):
    """Paints text, digits, at left, top: each digit 3 x 5 cells of scale x
    scale pixels, a cell between digits."""
    for i, ch in enumerate(text):
        glyph = DIGITS[int(ch)]
        for gy in range(5):
            for gx in range(3):
                if glyph[gy * 3 + gx] == "1":
                    for y in range(scale):
                        for x in range(scale):
                            rows[top + gy * scale + y][left + (4 * i + gx) * scale + x] = colour


def periods(colours):
    """The periods 1 to 16, numbered, each a swatch of 24 x 24 pixels; below
    them 17 to 64, 7 pixels each, then the white of the longer ones."""
    swatch, width = 24, 16 * 24
    rows = [[0] * width for _ in range(swatch + 4 + 16)]
    first = colours(["period %d" % p for p in range(1, 17)])
    for p, c in enumerate(first, 1):
        x0 = (p - 1) * swatch
        for y in range(swatch):
            rows[y][x0:x0 + swatch - 1] = [c] * (swatch - 1)
        r, g, b = c >> 16, c >> 8 & 255, c & 255
        ink = 0x000000 if 0.299 * r + 0.587 * g + 0.114 * b > 128 else 0xffffff
        text = str(p)
        number(rows, text, x0 + (swatch - 1 - (8 * len(text) - 2)) // 2, 7, ink)
    later = colours(["period %d" % p for p in range(17, 66)])  # 65: any longer period
    for i, c in enumerate(later[:-1]):
        for y in range(swatch + 4, len(rows)):
            rows[y][7 * i:7 * i + 7] = [c] * 7
    for y in range(swatch + 4, len(rows)):
        rows[y][7 * 48:] = [later[-1]] * (width - 7 * 48)
    return rows


def multiplier_disc(colours, radius=80):
    """The colour of the multiplier mu over the unit disc: the centre mu = 0,
    the right edge mu = 1, up mu = i; outside it black."""
    side = 2 * radius + 1
    fates, at = [], []
    for y in range(side):
        for x in range(side):
            re, im = (x - radius) / radius, (radius - y) / radius
            if re * re + im * im <= 1:
                fates.append("multiplier %.17g %.17g" % (math.hypot(re, im), math.atan2(im, re) / (2 * math.pi)))
                at.append((x, y))
    rows = [[0] * side for _ in range(side)]
    for (x, y), c in zip(at, colours(fates)):
        rows[y][x] = c
    return rows


def smooth_scale(colours, width=384, height=20, top=200):
    """The smooth colouring of the escape values 0 to top, left to right."""
    values = [top * x / (width - 1) for x in range(width)]
    line = colours(["smooth %d %.9g" % (int(v), v - int(v)) for v in values])
    return [list(line) for _ in range(height)]


def make(build, out):
    program = os.path.join(build, "expiter")
    for name, mode, colouring in PICTURES:
        subprocess.run([program, "--screen", "none", "-s", SIZE, "-o", os.path.join(out, name)]
                       + (["--colour", colouring] if colouring != "classic" else []) + [mode] + VALUES,
                       check=True, stdin=subprocess.DEVNULL, timeout=600)
    colours = Colours(build)
    for name, rows in zip(KEYS, (periods(colours), multiplier_disc(colours), smooth_scale(colours))):
        write_rgb_png(os.path.join(out, name), rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", default=LEGEND)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if not args.check:
        os.makedirs(args.out, exist_ok=True)
        make(args.build, args.out)
        return
    with tempfile.TemporaryDirectory() as out:
        make(args.build, out)
        names = sorted(n for n, _, _ in PICTURES) + sorted(KEYS)
        if sorted(os.listdir(LEGEND)) != sorted(names):
            sys.exit("legend: docs/legend/ holds %s, not %s" % (sorted(os.listdir(LEGEND)), sorted(names)))
        for name in names:
            if read_png(os.path.join(out, name))[0] != read_png(os.path.join(LEGEND, name))[0]:
                sys.exit("legend: docs/legend/%s is not what the program makes: run tests/tools/legend.py" % name)


if __name__ == "__main__":
    main()
