"""The command line: pictures written as PNG files without a screen and
compared pixel for pixel with the renderer's picture on a memory screen,
their text chunks and --from, stripes joined into the whole picture, the
dialogue on standard input, the dynamic plane against the step-by-step
loop, the progress on a terminal, the exit statuses, every bad option or
value, and a write interrupted by a signal."""

import fcntl
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import harness
from harness import PROGRAM, TIMEOUT, Session, base_env, need, wait_not_pending
from pngs import PNG_SIGNATURE, chunk, chunks_of, read_png

CORPUS = os.path.join(harness.ROOT, "fuzz", "png-corpus")

# cheap pictures of both modes
STANDARD = ("s", ["0", "0", "-4", "4", "-3", "3", "50", "20"])
PERIOD = ("p", ["0", "0", "-1", "1", "-0.75", "0.75", "50", "24"])
ENDLESS = ("s", harness.ENDLESS)
# every pixel colour 1 at once: no orbit makes a step
BLUE = ("s", ["10", "0", "-1", "1", "-1", "1", "1", "5"])
# a line of the progress, as it is shown again
PROGRESS = re.compile(rb"\r\[[#.]+\] +\d+%")
# dynamic planes: of c = -1 + 2.5i, whose orbits are drawn to a cycle of
# period 5 where they do not leave; of c = 1, where most leave
CYCLE = ("p", ["-1", "2.5", "-4", "4", "-3", "3", "50", "100"])
LEAVING = ("s", ["1", "0", "-4", "4", "-3", "3", "50", "40"])


def with_text(source, target, keyword, text):
    """A copy of the PNG source with the text of one tEXt chunk replaced."""
    with open(source, "rb") as f:
        data = f.read()
    out = data[:8]
    for kind, body in chunks_of(data):
        if kind == b"tEXt" and body.split(b"\0", 1)[0] == keyword.encode():
            body = keyword.encode() + b"\0" + text.encode()
        out += chunk(kind, body)
    with open(target, "wb") as f:
        f.write(out)


def run(args, stdin=subprocess.DEVNULL, env=None, cwd=None, **kw):
    return subprocess.run([PROGRAM] + args, stdin=stdin, capture_output=True,
                          env=env or base_env(), cwd=cwd, timeout=600, **kw)


def ancestors(path):
    """The folders above path, from its parent to the root."""
    path = os.path.dirname(os.path.abspath(path))
    while True:
        yield path
        if path == os.path.dirname(path):
            return
        path = os.path.dirname(path)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_folder(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def draw(self, args, picture, status=0):
        """Runs the program without a screen; returns its stderr."""
        mode, values = picture
        p = run(["--screen", "none"] + args + [mode] + values)
        self.assertEqual(p.returncode, status, p.stderr)
        return p.stderr.decode()


class Pictures(Folder):
    def test_the_file_is_the_renderers_picture_with_its_values(self):
        cases = [(1, 1, STANDARD), (1, 1, PERIOD), (7, 3, STANDARD), (7, 3, PERIOD),
                 (640, 480, STANDARD), (640, 480, PERIOD)]
        for width, height, (mode, values) in cases:
            with self.subTest(size=(width, height), mode=mode):
                out = self.path("p.png")
                self.assertEqual(self.draw(["-o", out, "-s", "%dx%d" % (width, height)], (mode, values)), "")
                rows, texts, _ = read_png(out)
                self.assertTrue(rows == harness.reference_picture(mode, width - 1, height - 1, 15, values))
                self.assertRegex(texts.pop("Software"), r"^expiter \d+\.\d+\.\d+$")
                self.assertEqual(texts, {"expiter": " ".join([mode] + values),
                                         "expiter size": "%dx%d" % (width, height)})

    def test_the_values_are_read_as_the_dialogue_reads_them(self):
        out = self.path("p.png")
        self.draw(["-o", out, "-s", "9x5"], ("s", ["+0", "0e0", "-4.0", "4", "-3", "3.", "5e1", "0x14"]))
        _, texts, _ = read_png(out)
        self.assertEqual(texts["expiter"], "s 0 0 -4 4 -3 3 50 20")
        self.draw(["-o", out, "-s", "9x5"], ("p", ["-.5", "0.1", "-1", "1", "-1", "1", "1e300", "010"]))
        _, texts, _ = read_png(out)
        self.assertEqual(texts["expiter"], "p -0.5 0.10000000000000001 -1 1 -1 1 1.0000000000000001e+300 8")

    def test_from_draws_the_picture_again_at_its_size_or_another(self):
        first, again, other = self.path("a.png"), self.path("b.png"), self.path("c.png")
        self.draw(["-o", first, "-s", "33x21"], PERIOD)
        p = run(["--screen", "none", "--from", first, "-o", again])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read_png(again)[:2], read_png(first)[:2])
        p = run(["--screen", "none", "--from", first, "-s", "20x10", "-o", other])
        self.assertEqual(p.returncode, 0, p.stderr)
        rows, texts, _ = read_png(other)
        self.assertTrue(rows == harness.reference_picture(PERIOD[0], 19, 9, 15, PERIOD[1]))
        self.assertEqual(texts["expiter"], read_png(first)[1]["expiter"])
        self.assertEqual(texts["expiter size"], "20x10")

    def test_from_draws_each_colouring_and_escape_test_again(self):
        # each recorded where it is not the default (the classic pictures in
        # 4-bit palette files, the others in 8-bit RGB), and the file drawn
        # again from it is the file
        picture = (harness.COLOURFUL[0], harness.COLOURFUL[1:])
        drawn = {}
        for colour in ("classic",) + harness.COLOURINGS:
            for escape in ("disc", "real"):
                with self.subTest(colour=colour, escape=escape):
                    first, again = self.path("a.png"), self.path("b.png")
                    self.draw(["-o", first, "-s", "40x30", "--colour", colour, "--escape", escape], picture)
                    rows, texts, header = read_png(first)
                    self.assertEqual(header[2:4], (4, 3) if colour == "classic" else (8, 2))
                    self.assertEqual(texts.get("expiter colour"), None if colour == "classic" else colour)
                    self.assertEqual(texts.get("expiter escape"), None if escape == "disc" else escape)
                    p = run(["--screen", "none", "--from", first, "-o", again])
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertEqual(read_png(again)[:2], read_png(first)[:2])
                    drawn[colour, escape] = rows
        # every one a picture of its own: none restored as another would be
        self.assertEqual(len({str(rows) for rows in drawn.values()}), len(drawn))

    def test_stripes_joined_are_the_whole_picture(self):
        whole = self.path("whole.png")
        self.draw(["-o", whole, "-s", "97x31"], STANDARD)
        stripes = [(0, 40), (41, 41), (42, 96)]
        joined = [[] for _ in range(31)]
        for first, last in stripes:
            out = self.path("stripe-%d.png" % first)
            self.draw(["-o", out, "-s", "97x31", "--columns", "%d:%d" % (first, last)], STANDARD)
            rows, texts, header = read_png(out)
            self.assertEqual(header[:2], (last - first + 1, 31))
            self.assertEqual(texts["expiter columns"], "%d:%d" % (first, last))
            self.assertEqual(texts["expiter size"], "97x31")
            for row, part in zip(joined, rows):
                row += part
            # drawn again from a stripe: the whole picture
            again = self.path("again.png")
            p = run(["--screen", "none", "--from", out, "-o", again])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(read_png(again)[0], read_png(whole)[0])
        self.assertEqual(joined, read_png(whole)[0])

    def test_stripes_joined_by_imagemagick_are_drawn_again_whole(self):
        # as the README joins them: convert writes the text chunks after the
        # pixels, the first stripe's "expiter columns" among them
        convert = need("convert", "imagemagick")
        whole = self.path("whole.png")
        self.draw(["-o", whole, "-s", "97x31"], STANDARD)
        stripes = []
        for first, last in [(0, 40), (41, 41), (42, 96)]:
            stripes.append(self.path("stripe-%d.png" % first))
            self.draw(["-o", stripes[-1], "-s", "97x31", "--columns", "%d:%d" % (first, last)], STANDARD)
        joined = self.path("joined.png")
        subprocess.run([convert] + stripes + ["+append", joined], check=True, timeout=TIMEOUT)
        with open(joined, "rb") as f:
            chunks = chunks_of(f.read())
        kinds = [kind for kind, _ in chunks]
        texts = dict(body.decode("latin-1").split("\0", 1) for kind, body in chunks if kind == b"tEXt")
        self.assertEqual(struct.unpack(">II", chunks[0][1][:8]), (97, 31))
        self.assertGreater(kinds.index(b"tEXt"), kinds.index(b"IDAT"), "no text chunk after the pixels")
        self.assertEqual((texts["expiter columns"], texts["expiter size"]), ("0:40", "97x31"))

        def pixels(path):
            return subprocess.run([convert, path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                                  timeout=TIMEOUT).stdout
        self.assertEqual(pixels(joined), pixels(whole))
        again = self.path("again.png")
        p = run(["--screen", "none", "--from", joined, "-o", again])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read_png(again)[:2], read_png(whole)[:2])

    def test_with_no_values_the_menu_and_the_dialogue_read_standard_input(self):
        out = self.path("p.png")
        mode, values = PERIOD
        p = run(["--screen", "none", "-s", "40x30", "-o", out],
                stdin=None, input=(mode + " ".join(values) + "\n").encode())
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, b"")
        self.assertTrue(p.stdout.startswith(harness.MENU.replace(b"\r\n", b"\n")))
        self.assertTrue(p.stdout.endswith(harness.PROMPTS[-1].replace(b"\r\n", b"\n")))
        rows, texts, _ = read_png(out)
        self.assertTrue(rows == harness.reference_picture(mode, 39, 29, 15, values))
        self.assertEqual(texts["expiter"], " ".join([mode] + values))

    def test_the_file_keeps_the_permissions_of_the_file_it_replaces(self):
        out = self.path("p.png")
        p = subprocess.run([PROGRAM, "--screen", "none", "-o", out, "-s", "3x3", BLUE[0]] + BLUE[1],
                           stdin=subprocess.DEVNULL, capture_output=True, env=base_env(),
                           preexec_fn=lambda: os.umask(0o037), timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(os.stat(out).st_mode & 0o777, 0o640)
        os.chmod(out, 0o604)
        self.draw(["-o", out, "-s", "3x3"], BLUE)
        self.assertEqual(os.stat(out).st_mode & 0o777, 0o604)
        self.assertEqual(os.listdir(self.dir), ["p.png"])


class DynamicPlane(Folder):
    """--dynamic: every pixel's point the start value of its orbit under the
    one parameter XS + i YS, compared with the step-by-step loop of the
    tests; the file's chunk, --from, and the dialogue."""

    def reference(self, picture, width, height, dynamic=True):
        mode, values = picture
        return harness.reference_picture(mode, width - 1, height - 1, 15, values, dynamic=dynamic, classic=True)

    def test_the_file_is_the_dynamic_plane_and_says_so(self):
        for width, height, picture in [(1, 1, CYCLE), (40, 30, CYCLE), (40, 30, LEAVING), (97, 31, CYCLE),
                                       (97, 31, LEAVING)]:
            mode, values = picture
            with self.subTest(size=(width, height), mode=mode):
                out = self.path("d.png")
                self.assertEqual(self.draw(["--dynamic", "-o", out, "-s", "%dx%d" % (width, height)], picture), "")
                rows, texts, _ = read_png(out)
                self.assertTrue(rows == self.reference(picture, width, height))
                if width > 1:
                    self.assertTrue(rows != self.reference(picture, width, height, dynamic=False),
                                    "the parameter plane's picture")
                self.assertRegex(texts.pop("Software"), r"^expiter \d+\.\d+\.\d+$")
                self.assertEqual(texts, {"expiter": " ".join([mode] + values),
                                         "expiter size": "%dx%d" % (width, height), "expiter plane": "dynamic"})

    def test_the_dialogue_reads_the_same_values_with_the_same_prompts(self):
        mode, values = CYCLE
        # on standard input
        out = self.path("d.png")
        p = run(["--screen", "none", "--dynamic", "-s", "40x30", "-o", out],
                stdin=None, input=(mode + " ".join(values) + "\n").encode())
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(p.stdout, (harness.MENU + b"".join(harness.PROMPTS)).replace(b"\r\n", b"\n"))
        rows, texts, _ = read_png(out)
        self.assertTrue(rows == self.reference(CYCLE, 40, 30))
        self.assertEqual((texts["expiter"], texts["expiter plane"]), (" ".join([mode] + values), "dynamic"))
        # typed on a terminal, value by value at each prompt
        typed = self.path("typed.png")
        with Session(args=[PROGRAM, "--screen", "none", "--dynamic", "-s", "40x30", "-o", typed]) as s:
            harness.dialogue(s, mode.encode(), values)
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.modes(), s.modes_before)
        self.assertEqual(read_png(typed)[:2], read_png(out)[:2])

    def test_from_draws_the_dynamic_plane_again_and_old_files_are_of_the_parameter_plane(self):
        first, again, other = self.path("a.png"), self.path("b.png"), self.path("c.png")
        self.draw(["--dynamic", "-o", first, "-s", "33x21"], CYCLE)
        p = run(["--screen", "none", "--from", first, "-o", again])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read_png(again)[:2], read_png(first)[:2])
        p = run(["--screen", "none", "--from", first, "-s", "20x10", "-o", other])
        self.assertEqual(p.returncode, 0, p.stderr)
        rows, texts, _ = read_png(other)
        self.assertTrue(rows == self.reference(CYCLE, 20, 10))
        self.assertEqual(texts["expiter plane"], "dynamic")
        # a file written before there was a dynamic plane, and one of the
        # parameter plane written now: no chunk, the parameter plane
        self.draw(["-o", first, "-s", "33x21"], CYCLE)
        for old in (os.path.join(CORPUS, "one-pixel"), first):
            with self.subTest(file=old):
                _, old_texts, _ = read_png(old)
                self.assertNotIn("expiter plane", old_texts)
                words = old_texts["expiter"].split()
                p = run(["--screen", "none", "--from", old, "-s", "20x10", "-o", other])
                self.assertEqual(p.returncode, 0, p.stderr)
                rows, texts, _ = read_png(other)
                self.assertTrue(rows == self.reference((words[0], words[1:]), 20, 10, dynamic=False))
                self.assertNotIn("expiter plane", texts)


class Ranges(Folder):
    """Each value as the three readers take it: the command line, --from
    (the chunk "expiter" of a file) and the dialogue (standard input). The
    dialogue keeps its old reading, the 16-bit wrap of NMAX and the largest
    double for a decimal beyond the range; the other two refuse a value out
    of range, and a blank after it."""

    # One pixel whose orbit stays by 0 (c about 1e-3), whatever the radius
    # and the maximum.
    TINY = ["0", "0", "-0.001", "0.001", "-0.001", "0.001", "50", "20"]
    XS, XMIN, RMAX, NMAX = 0, 2, 6, 7
    SEVENTY = "1234567890" * 7
    REFUSED = None

    # field, as typed; as the command line and --from take it (None:
    # refused); as the dialogue takes it (None: as the other two)
    TABLE = [
        (NMAX, "32767", "32767", None),
        (NMAX, "0x7fff", "32767", None),
        (NMAX, "-32768", "-32768", None),
        (NMAX, "-0x8000", "-32768", None),
        (NMAX, "32768", REFUSED, "-32768"),
        (NMAX, "-32769", REFUSED, "32767"),
        (NMAX, "70000", REFUSED, "4464"),
        (NMAX, "0x10000", REFUSED, "0"),
        (NMAX, "0200000", REFUSED, "0"),
        (NMAX, SEVENTY, REFUSED, str((int(SEVENTY) % 2**32 + 2**15) % 2**16 - 2**15)),
        (RMAX, "1e308", "1e+308", None),
        (RMAX, "1.7976931348623158e308", "1.7976931348623157e+308", None),
        (RMAX, "1.7976931348623159e308", REFUSED, "1.7976931348623157e+308"),
        (RMAX, "1e5000", REFUSED, "1.7976931348623157e+308"),
        (RMAX, "-1e5000", REFUSED, "-1.7976931348623157e+308"),
        (RMAX, "1" + "0" * 400, REFUSED, "1.7976931348623157e+308"),
        (RMAX, "+INF", "+INF", None),
        (XMIN, "-1e400", REFUSED, "-1.7976931348623157e+308"),
        # a magnitude below the smallest double is rounded as every other:
        # to the nearest double, here zero with its sign
        (XS, "4e-324", "4.9406564584124654e-324", None),
        (XS, "2e-324", "0", None),
        (XS, "1e-5000", "0", None),
        (XS, "-1e-5000", "-0", None),
        # a blank after a value: for the dialogue it only parts the values
        (NMAX, "20 ", REFUSED, "20"),
        (RMAX, "50 ", REFUSED, "50"),
    ]

    def test_a_value_beyond_its_range(self):
        template = self.path("template.png")
        self.draw(["-o", template, "-s", "1x1"], ("s", self.TINY))
        out, made = self.path("out.png"), self.path("made.png")
        for field, typed, taken, dialogue in self.TABLE:
            values = list(self.TINY)
            values[field] = typed
            for reader in ("command line", "--from", "dialogue"):
                with self.subTest(value=typed, reader=reader):
                    if os.path.exists(out):
                        os.unlink(out)
                    if reader == "command line":
                        p = run(["--screen", "none", "-s", "1x1", "-o", out, "s"] + values)
                    elif reader == "--from":
                        with_text(template, made, "expiter", " ".join(["s"] + values))
                        p = run(["--screen", "none", "--from", made, "-o", out])
                    else:
                        p = run(["--screen", "none", "-s", "1x1", "-o", out], stdin=None,
                                input=("s" + " ".join(values) + "\n").encode())
                    expected = dialogue if reader == "dialogue" and dialogue else taken
                    if expected is self.REFUSED:
                        self.assertEqual(p.returncode, 2, p.stderr)
                        err = p.stderr.decode()
                        self.assertEqual(err.count("\n"), 1, err)
                        # in the chunk the blank is one more than parts the words: an empty word
                        self.assertIn("''" if reader == "--from" and typed != typed.strip() else "'%s'" % typed, err)
                        self.assertFalse(os.path.exists(out))
                    else:
                        self.assertEqual(p.returncode, 0, p.stderr)
                        recorded = read_png(out)[1]["expiter"].split(" ")
                        self.assertEqual(recorded[1 + field], expected)


class Statuses(Folder):
    def setUp(self):
        super().setUp()
        with open(self.path("old.png"), "wb") as f:
            f.write(b"old contents")
        os.mkdir(self.path("folder"))
        self.good = self.path("good.png")
        self.draw(["-o", self.good, "-s", "5x4"], STANDARD)
        self.before = self.listing()

    def listing(self):
        found = {}
        for folder, _, files in os.walk(self.dir):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    found[os.path.join(folder, name)] = f.read()
            found[folder] = None
        return found

    def assert_one_line(self, p, naming):
        err = p.stderr.decode()
        self.assertEqual(p.stdout, b"")
        self.assertTrue(err.startswith("expiter: ") and err.endswith("\n") and err.count("\n") == 1, repr(err))
        self.assertIn(naming, err)

    def test_a_bad_option_or_value_is_one_line_and_status_2_and_touches_nothing(self):
        new, old, values = self.path("new.png"), self.path("old.png"), STANDARD[1]
        o = ["-o", new]
        table = [
            (["--frobnicate"], "'--frobnicate'"),
            (["-x"], "'-x'"),
            (["--s", "10x10"], "'--s'"),
            (["--help=all"], "'--help' takes no value"),
            (["-o"], "'-o'"),
            (["--output"], "'--output'"),
            (["-o", ""], "-o"),
            (o + ["-s", "0x10", "s"] + values, "'0x10'"),
            (o + ["-s", "32768x1", "s"] + values, "'32768x1'"),
            (o + ["--size", "10x", "s"] + values, "'10x'"),
            (o + ["--size=-5x5", "s"] + values, "'-5x5'"),
            (o + ["--screen", "tv", "s"] + values, "'tv'"),
            (o + ["--graphics", "svga", "s"] + values, "'svga'"),
            (o + ["--graphics", "probe", "s"] + values, "probe"),
            (["--screen", "none", "s"] + values, "--output"),
            (o + ["q"] + values, "'q'"),
            (o + ["s"] + values[:-1], "NMAX"),
            (o + ["s"], "XS"),
            (o + ["s"] + values + ["7"], "'7'"),
            (o + ["s"] + values[:-1] + ["08"], "'08'"),
            (o + ["s", "0", "0", "-4x"] + values[3:], "'-4x'"),
            (o + ["s", "0", "", "-4"] + values[3:], "YS"),
            (o + ["s", "0", "0", "-4", "4", "-3", "3", "50", "1e"], "'1e'"),
            (o + ["-s", "10x10", "--columns", "5:3", "s"] + values, "'5:3'"),
            (o + ["-s", "10x10", "--columns", "0:10", "s"] + values, "'0:10'"),
            (o + ["-s", "10x10", "--columns", "-1:3", "s"] + values, "'-1:3'"),
            (o + ["--columns", "0:5", "s"] + values, "--columns"),
            (o + ["-j", "many", "s"] + values, "'many'"),
            (o + ["--threads", "-1", "s"] + values, "'-1'"),
            (o + ["--from", self.path("missing.png")], "missing.png"),
            (o + ["--from", old], "old.png"),
            (o + ["--from", self.path("folder")], "folder"),
            (o + ["--from", self.good, "s"] + values, "--from"),
            (o + ["--dynamic", "--from", self.good], "--dynamic cannot be given together with --from"),
            (o + ["--from", self.good, "--dynamic"], "--dynamic cannot be given together with --from"),
            (o + ["--dynamic=yes", "s"] + values, "'--dynamic' takes no value"),
            (o + ["--from", os.path.join(CORPUS, "unknown-plane")], "chunk \"expiter plane\": bad plane 'julia'"),
            (["--from", self.good, "-o", old, "--columns", "4:5"], "'4:5'"),
            (["--orbit", "1,1"], "--orbit"),
            (["--orbit", "1", "s"] + values, "'1'"),
            (["--orbit", "1,", "s"] + values, "'1,'"),
            (["--orbit", "1,1,1", "s"] + values, "'1,1,1'"),
            (["--orbit", "1e999,0", "s"] + values, "'1e999,0'"),
            (o + ["--orbit", "1,1", "s"] + values, "--output"),
            (o + ["--colour", "rainbow", "s"] + values, "'rainbow' for --colour (classic, period, multiplier or smooth)"),
            (o + ["--color", "Period", "s"] + values, "'Period' for --color"),
            (o + ["--colour", "", "s"] + values, "''"),
            (o + ["--escape", "square", "s"] + values, "'square' for --escape (disc or real)"),
            (o + ["--escape"], "'--escape' needs a value"),
            (["--raw"], "'--raw'"),
            (["--raw", ""], "--raw"),
            (["--raw", new, "--orbit", "1,1", "s"] + values, "--raw"),
            (["--raw", new, "--explore", "s"] + values, "--raw"),
            (o + ["--raw", new, "s"] + values, "--raw"),
        ]
        # files damaged or made up to harm the reader (the fuzzer's seeds)
        for name in ("cut-short", "bad-crc", "huge-dimensions", "chunk-of-2-gib", "junk-values",
                     "no-values", "compressed-text-bomb", "line-end-in-values"):
            table.append((o + ["--from", os.path.join(CORPUS, name)], name))
        for args, naming in table:
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assert_one_line(p, naming)
                self.assertEqual(self.listing(), self.before)

    def test_options_that_conflict_are_told_in_their_own_words_the_first_first(self):
        # each conflict alone, then several at once: the one told is the
        # first of them as the command line is read (before the values and
        # --from's file, the conflicts with MODE and values; after them, the
        # others)
        new, values = self.path("new.png"), STANDARD[1]
        missing = self.path("missing.png")
        given = ["s"] + values
        probe = "--graphics probe draws nothing: no MODE or values after it"
        from_values = "--from cannot be given together with MODE and values"
        dynamic_from = "--dynamic cannot be given together with --from (the file gives the plane)"
        orbit_explore = "--orbit cannot be given with --explore"
        explore_none = "--explore needs a screen (not --screen none)"
        none_output = "--screen none needs --output FILE or --raw FILE.exr"
        columns_size = "--columns needs the size of the whole picture (--size, or --from)"
        table = [
            (["--graphics", "probe"] + given, probe),
            (["--from", self.good] + given, from_values),
            (["--dynamic", "--from", self.good], dynamic_from),
            (["--orbit", "1,1", "--explore"] + given, orbit_explore),
            (["--orbit", "1,1"], "--orbit needs MODE and values (or --from)"),
            (["--orbit", "1,1", "-o", new] + given, "--orbit draws nothing: no --output with it"),
            (["--orbit", "1,1", "--raw", new] + given, "--orbit draws nothing: no --raw with it"),
            (["--explore", "--raw", new] + given, "--raw cannot be given with --explore"),
            (["--raw", new, "-o", new] + given, "--raw and --output cannot name the same file"),
            (["--explore", "--screen", "none"] + given, explore_none),
            (["--explore", "--columns", "1:2", "-s", "10x10"] + given, "--explore cannot be given with --columns"),
            (["--screen", "none"] + given, none_output),
            (["-o", new, "--columns", "0:5"] + given, columns_size),
            (["-s", "10x10", "--screen", "terminal", "--columns", "0:5"] + given,
             "--columns cannot be given with --screen terminal"),
            (["-o", new, "-s", "10x10", "--columns", "3:10"] + given,
             "bad columns '3:10' for --columns (LAST below the width, 10)"),
            (["--graphics", "probe", "--from", self.good, "s", "0"], probe),
            (["--from", missing, "--dynamic", "s", "x"], from_values),
            (["--dynamic", "--from", missing, "--orbit", "1,1", "--explore"], dynamic_from),
            (["--from", missing, "--orbit", "1,1", "--explore"], "cannot read %s: No such file or directory" % missing),
            (["--orbit", "1,1", "--explore", "--screen", "none", "-o", new], orbit_explore),
            (["--explore", "--screen", "none", "--columns", "1:2"] + given, explore_none),
            (["--screen", "none", "--columns", "0:5"] + given, none_output),
            (["--screen", "none", "-o", new, "--screen", "terminal", "--columns", "0:5"] + given, columns_size),
            (["--orbit", "1,1", "--colour", "period"] + given, "--orbit draws nothing: no --colour with it"),
        ]
        missing = raw_missing()  # told before any other line
        if missing:
            table = [(args, missing[len("expiter: "):] if "--raw" in args else line) for args, line in table]
        for args, line in table:
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(p.stderr.decode(), "expiter: %s\n" % line)
                self.assertEqual(p.stdout, b"")
                self.assertEqual(self.listing(), self.before)

    def test_a_file_that_cannot_be_written_is_status_1_and_the_old_file_stays(self):
        cases = [
            # an empty window of the parameter plane gives no picture
            (["-o", self.path("old.png"), "s", "0", "0", "1", "1", "-1", "1", "10", "10"], "empty"),
            (["-o", self.path("old.png"), "p", "0", "0", "-1", "1", "3", "-3", "10", "10"], "empty"),
            (["-o", self.path("old.png"), "--dynamic", "s", "0", "0", "1", "1", "-1", "1", "10", "10"],
             "the window of the dynamic plane is empty"),
            (["-o", self.path("missing/new.png")] + [STANDARD[0]] + STANDARD[1], "missing"),
            (["-o", self.path("folder")] + [STANDARD[0]] + STANDARD[1], "Is a directory"),
        ]
        for args, naming in cases:
            with self.subTest(args=args):
                p = run(["--screen", "none", "-s", "8x6"] + args)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assert_one_line(p, naming)
                self.assertEqual(self.listing(), self.before)

    def test_a_screen_asked_for_and_not_had_is_status_1(self):
        env = base_env(SDL_VIDEODRIVER=None)
        values = [STANDARD[0]] + STANDARD[1]
        for args, naming in [(["--screen", "window"] + values, "window"), (["-s", "64x48"] + values, "given size"),
                             (["--screen", "terminal"] + values, "terminal"),
                             # the size is the file's: none was given
                             (["--from", self.good], "no window for the picture of %s at its size 5x4 "
                              "(no display reachable; --screen terminal draws it at the terminal's size)" % self.good)]:
            with self.subTest(args=args):
                p = run(args, env=env)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assert_one_line(p, naming)

    def test_values_not_read_are_told_as_such(self):
        # (standard input of the menu and the dialogue, what the line says)
        out = self.path("old.png")
        cases = [(b"", "%s not written: no values were read from standard input" % out),
                 (b"s", "%s not written: no values were read from standard input" % out),
                 (b"sabc\n", "%s not written: no values were read from standard input" % out),
                 (b"s0 0 -4\n", "%s not written: only 3 of the 8 values were read from standard input" % out),
                 (b"s0 0 1 1 -1 1 10 10\n", "%s not written: the window of the parameter plane is empty" % out)]
        for stdin, naming in cases:
            with self.subTest(stdin=stdin):
                p = subprocess.run([PROGRAM, "--screen", "none", "-s", "8x6", "-o", out], input=stdin,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=base_env(), timeout=TIMEOUT)
                self.assertEqual(p.returncode, 1, p.stderr)
                err = p.stderr.decode()
                self.assertTrue(err.startswith("expiter: " + naming) and err.count("\n") == 1, err)
                self.assertEqual(self.listing(), self.before)

    def test_a_limit_on_the_size_of_files_is_a_file_not_written(self):
        # ulimit -f: the write fails, and the program is not ended by
        # SIGXFSZ with its temporary file left behind.
        import resource
        old = self.path("old.png")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))  # the picture is some 2 KB
        p = subprocess.run([PROGRAM, "--screen", "none", "-s", "300x200", "-o", old, STANDARD[0]] + STANDARD[1],
                           stdin=subprocess.DEVNULL, capture_output=True, env=base_env(), preexec_fn=limit,
                           timeout=TIMEOUT)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(p.stderr.decode(), "expiter: %s not written: the file would be larger than the limit "
                         "on the size of files (ulimit -f)\n" % old)
        self.assertEqual(self.listing(), self.before)

    def test_a_picture_ended_early_by_a_key_is_not_written(self):
        out = self.path("old.png")
        with Session(args=[PROGRAM, "--screen", "terminal", "-o", out, ENDLESS[0]] + ENDLESS[1]) as s:
            s.expect(b"\x1b[?1049h")
            s.send(b"q")
            s.expect_exit(1)
            self.assertEqual(s.modes(), s.modes_before)
            tail = bytes(s.output[s.output.rfind(b"\x1b[?1049l"):])
            self.assertIn(b"expiter: " + out.encode() + b" not written: the picture was ended", tail)
        self.assertEqual(self.listing(), self.before)

    def test_help_and_version(self):
        for args in (["-h"], ["--help"], ["-o", "x.png", "--help", "s"]):
            p = run(args, cwd=self.dir)
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            text = p.stdout.decode()
            self.assertTrue(text.startswith("Usage: expiter [OPTIONS] [MODE XS YS XMIN XMAX YMIN YMAX RMAX NMAX]\n"))
            for option in ("-o, --output FILE", "-s, --size WxH", "--screen KIND", "--graphics KIND", "--from FILE.png",
                           "--columns F:L", "--orbit X,Y", "--find KIND X,Y", "--dynamic", "-j, --threads N", "-h, --help", "-V, --version"):
                self.assertIn(option, text)
        for args in (["-V"], ["--version"]):
            p = run(args)
            self.assertEqual(p.returncode, 0)
            self.assertRegex(p.stdout.decode(), r"^expiter \d+\.\d+\.\d+\n$")
        self.assertEqual(self.listing(), self.before)


STEP = re.compile(r"^(\d+) (\S+) (\S+)$")
VERDICT = re.compile(r"^verdict: (?:escape (\d+)|period (\d+) at step (\d+) multiplier (\S+) (\S+)|none (\d+))$")


def orbit(point, mode, values, extra=()):
    """(the steps as (k, x, y), the match of the verdict) of --orbit."""
    p = run(list(extra) + ["--orbit", point, mode] + values)
    assert (p.returncode, p.stderr) == (0, b""), p.stderr
    lines = p.stdout.decode().split("\n")
    assert lines[-1] == "", "the text ends in a line feed"
    steps = []
    for line in lines[:-2]:
        m = STEP.match(line)
        assert m, line
        steps.append((int(m.group(1)), float(m.group(2)), float(m.group(3))))
    verdict = VERDICT.match(lines[-2])
    assert verdict, lines[-2]
    return steps, verdict


class RawMemory(Folder):
    def test_the_raw_file_of_an_8192_square_picture_within_2_gib(self):
        # 20 bytes a pixel kept, the picture for -o half a byte, the
        # library's rows of the chunk under way: the peak is printed
        need_raw()
        if harness.built_with_asan():
            self.skipTest("built with AddressSanitizer, whose shadow memory counts in the resident memory")
        mode, values = BLUE
        proc = subprocess.Popen([PROGRAM, "--screen", "none", "-s", "8192x8192", "--raw", self.path("big.exr"),
                                 "-o", self.path("big.png"), mode] + values, stdin=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=base_env())
        with proc.stderr:
            err = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(proc.returncode, 0, err)
        peak = usage.ru_maxrss * 1024
        sys.stderr.write("\npeak resident memory of an 8192x8192 raw file and PNG: %.0f MiB (%.1f bytes a pixel)\n"
                         % (peak / 2**20, peak / 8192**2))
        self.assertEqual(what_is(self.path("big.exr")), "exr")
        self.assertLess(peak, 2 << 30)


class Orbits(Folder):
    def test_the_verdict_of_every_pixel_is_the_colour_the_picture_gives_it(self):
        # on 8x6 over -4..4 x -3..3 the point of column l and row m is
        # (l - 4, 2 - m), exactly
        values = ["0", "0", "-4", "4", "-3", "3", "50", "20"]
        self.draw(["-s", "8x6", "-o", self.path("picture.png")], ("s", values))
        rows, _, _ = read_png(self.path("picture.png"))
        for m in range(6):
            for l in range(8):
                with self.subTest(l=l, m=m):
                    steps, verdict = orbit("%d,%d" % (l - 4, 2 - m), "s", values)
                    self.assertEqual([k for k, _, _ in steps], list(range(len(steps))))
                    self.assertEqual(steps[0][1:], (0.0, 0.0))
                    if verdict.group(1) is not None:
                        k = int(verdict.group(1))
                        self.assertEqual(k, steps[-1][0])
                        self.assertGreater(steps[-1][1] ** 2 + steps[-1][2] ** 2, 49.9 ** 2)
                        self.assertEqual(rows[m][l], k % 15 + 1 if k < 20 else 0)
                    else:
                        self.assertEqual(rows[m][l], 0)
                        last = verdict.group(3) or verdict.group(6)
                        self.assertEqual(int(last), steps[-1][0])

    def test_a_cycle_is_told_with_its_multiplier(self):
        # c = 0.25 on the real axis: a fixed point x = c exp(x), whose
        # multiplier c exp(x) is the point itself
        steps, verdict = orbit("0.25,0", "p", ["0", "0", "-1", "1", "-1", "1", "50", "1000"])
        self.assertEqual(verdict.group(2), "1")
        self.assertEqual(int(verdict.group(3)), steps[-1][0])
        self.assertEqual(steps[-1][1:], steps[-2][1:])
        self.assertEqual(float(verdict.group(4)), steps[-1][1])
        self.assertEqual(float(verdict.group(5)), 0.0)
        # the values read as on the command line, from --from as well
        self.draw(["-s", "4x3", "-o", self.path("picture.png")], ("p", ["0", "0", "-1", "1", "-1", "1", "50", "1000"]))
        self.assertEqual(run(["--from", self.path("picture.png"), "--orbit", "2.5e-1,0"]).stdout,
                         run(["--orbit", "0.25,0", "p", "0", "0", "-1", "1", "-1", "1", "50", "1000"]).stdout)

    def test_none_after_nmax_steps(self):
        steps, verdict = orbit("1,0", "s", ["0", "0", "-1", "1", "-1", "1", "50", "2"])
        self.assertEqual(steps, [(0, 0.0, 0.0), (1, 1.0, 0.0), (2, 2.718281828459045, 0.0)])
        self.assertEqual(verdict.group(6), "2")


class Finds(Folder):
    """--find: the lines of what was found, status 1 and one line where
    nothing was, status 2 and one line for a bad kind or a conflict; never a
    file touched."""

    VALUES = ["s", "0", "0", "-4", "4", "-3", "3", "50", "100"]

    def setUp(self):
        super().setUp()
        self.before = self.listing()

    def listing(self):
        return sorted(os.listdir(self.dir))

    def test_the_root_of_period_one_and_a_landing(self):
        p = run(["--find", "root:1", "0.3,0"] + self.VALUES)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(p.stdout, b"found c 0.36787944117144233 0\ncycle 1 z 1 0 multiplier 1 0\n")
        p = run(["--find", "misiurewicz:2:1", "-1.4,7"] + self.VALUES)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        found, cycle = p.stdout.decode().split("\n")[:2]
        c = [float(v) for v in found.split(" ")[2:]]
        self.assertAlmostEqual(c[0], -1.46120, places=5)
        self.assertAlmostEqual(c[1], 7.12772, places=5)
        self.assertRegex(cycle, r"^cycle 1 z \S+ \S+ multiplier \S+ \S+$")
        # the same from --from's file of those values
        self.draw(["-s", "4x3", "-o", self.path("picture.png")], (self.VALUES[0], self.VALUES[1:]))
        self.assertEqual(run(["--from", self.path("picture.png"), "--find", "misiurewicz:2:1", "-1.4,7"]).stdout,
                         p.stdout)
        self.assertEqual(self.listing(), sorted(self.before + ["picture.png"]))

    def test_nothing_found_is_status_1_and_one_line(self):
        for args, line in [
            (["--find", "root:1", "1e300,0"], "expiter: --find: Newton's method did not converge from the seed "
                                              "within 100 steps\n"),
            (["--find", "mu:2:0.25,0", "0.2,0"], "expiter: --find: Newton's method converged to a cycle of "
                                                  "period 1, not 2 (c 0.30326532985631671 0)\n"),
        ]:
            with self.subTest(args=args):
                p = run(args + self.VALUES)
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (1, b"", line))
        self.assertEqual(self.listing(), self.before)

    def test_a_bad_kind_or_a_conflict_is_status_2_and_one_line(self):
        bad = "(root:P, mu:P:R,T with R > 0, or misiurewicz:Q:P; P from 1 and Q from 0 to 10000)"
        for args, line in [
            (["--find", "root"], "bad kind 'root' for --find " + bad),
            (["--find", "root:0"], "bad kind 'root:0' for --find " + bad),
            (["--find", "root:10001"], "bad kind 'root:10001' for --find " + bad),
            (["--find", "root:1x"], "bad kind 'root:1x' for --find " + bad),
            (["--find", "mu:2:0,0.5"], "bad kind 'mu:2:0,0.5' for --find " + bad),
            (["--find", "mu:2:0.5"], "bad kind 'mu:2:0.5' for --find " + bad),
            (["--find", "misiurewicz:2"], "bad kind 'misiurewicz:2' for --find " + bad),
            (["--find", "julia:1"], "bad kind 'julia:1' for --find " + bad),
            (["--find", "root:1"], "option '--find' needs KIND and X,Y"),
            (["--find", "root:1", "1"], "bad point '1' for --find (X,Y: two decimal numbers)"),
            (["--find", "root:1", "1,1", "--orbit", "1,1"], "--find cannot be given with --orbit"),
            (["--find", "root:1", "1,1", "--explore"], "--find cannot be given with --explore"),
            (["--find", "root:1", "1,1", "-o", self.path("new.png")], "--find draws nothing: no --output with it"),
            (["--find", "root:1", "1,1", "--dynamic"],
             "--find finds parameters: not in the dynamic plane (--dynamic, or --from its file)"),
        ]:
            with self.subTest(args=args):
                values = self.VALUES if args[-1] != "root:1" else []
                p = run(args + values)
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (2, b"", "expiter: " + line + "\n"))
        p = run(["--find", "root:1", "1,1"])
        self.assertEqual((p.returncode, p.stderr.decode()), (2, "expiter: --find needs MODE and values (or --from)\n"))
        self.assertEqual(self.listing(), self.before)


OLD = b"old contents"
# the first bytes of an OpenEXR file
EXR_MAGIC = b"\x76\x2f\x31\x01"


def raw_missing():
    """Why --raw cannot be tried here (the program is built without the
    OpenEXR library), or None."""
    p = run(["--raw", "x.exr", "--graphics", "probe", "s"])
    err = p.stderr.decode()
    return err.strip() if "not built in" in err else None


def need_raw():
    reason = raw_missing()
    if reason:
        harness.skip(reason)


def what_is(path):
    """What stands at path, links not followed: ("link", its text), "png",
    "exr" or "old" (a regular file of a picture, a raw file or OLD), "file", "folder",
    "fifo", "socket", ("character device", rdev), ("block device", rdev),
    or None."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    mode = st.st_mode
    if stat.S_ISLNK(mode):
        return ("link", os.readlink(path))
    if stat.S_ISREG(mode):
        with open(path, "rb") as f:
            data = f.read()
        return ("png" if data.startswith(PNG_SIGNATURE) else "exr" if data.startswith(EXR_MAGIC)
                else "old" if data == OLD else "file")
    if stat.S_ISDIR(mode):
        return "folder"
    if stat.S_ISFIFO(mode):
        return "fifo"
    if stat.S_ISSOCK(mode):
        return "socket"
    if stat.S_ISCHR(mode):
        return ("character device", st.st_rdev)
    if stat.S_ISBLK(mode):
        return ("block device", st.st_rdev)
    return "other"


class Place:
    """A folder of its own for one case of the table, with a second folder
    inside it for the targets of links, and whatever the case needs."""

    def __init__(self, root):
        self.dir = tempfile.mkdtemp(dir=root)
        self.other = os.path.join(self.dir, "other")
        os.mkdir(self.other)
        self.stdout = subprocess.PIPE
        self.cwd = self.dir
        self.reader = None  # a thread that reads a FIFO, and what it read
        self.read = []
        self.cleanups = []

    def at(self, *names):
        return os.path.join(self.dir, *names)

    def old(self, *names):
        path = self.at(*names)
        with open(path, "wb") as f:
            f.write(OLD)
        return path

    def link(self, name, to):
        os.symlink(to, self.at(name))
        return self.at(name)

    def fifo_with_reader(self, name):
        path = self.at(name)
        os.mkfifo(path)

        def read():
            with open(path, "rb") as f:
                self.read.append(f.read())
        self.fifo = path
        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()

        def release():  # a reader still waiting for a writer
            if self.reader.is_alive() and what_is(path) == "fifo":
                try:
                    os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass
                self.reader.join(TIMEOUT)
        self.cleanups.append(release)
        return path

    def socket(self, name):
        import socket
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(self.at(name))
        self.cleanups.append(sock.close)
        return self.at(name)

    def device(self, name, kind, major, minor):
        """A device node of our own, standing in for one of the system's
        (as root only)."""
        if os.geteuid() != 0:
            raise unittest.SkipTest("a device node is made as root only")
        os.mknod(self.at(name), kind | 0o666, os.makedev(major, minor))
        return self.at(name)

    def stdout_file(self, name):
        self.stdout = open(self.old(name), "wb")
        self.cleanups.append(self.stdout.close)
        return "/dev/stdout"

    def stdout_terminal(self, target):
        master, slave = os.openpty()
        self.stdout = slave
        self.terminal = master
        self.cleanups += [lambda: os.close(master), lambda: os.close(slave)]
        return target

    def close(self):
        for cleanup in reversed(self.cleanups):
            cleanup()


DEV_NULL = ("character device", os.makedev(1, 3))
DEV_FULL = ("character device", os.makedev(1, 7))
SYSTEM_FILES = [("/dev/null", DEV_NULL), ("/dev/full", DEV_FULL), ("/dev/stdout", ("link", "/proc/self/fd/1"))]


def mend_system_files():
    """The system's files that the table writes to, made again (as root)
    where a run broke them; the names of those broken."""
    broken = [path for path, want in SYSTEM_FILES if what_is(path) != want]
    for path in broken:
        want = dict(SYSTEM_FILES)[path]
        if os.geteuid() != 0:
            continue
        if what_is(path) is not None:
            os.unlink(path)
        if want[0] == "link":
            os.symlink(want[1], path)
        else:
            os.mknod(path, stat.S_IFCHR | 0o666, want[1])
            os.chmod(path, 0o666)
    return broken


class OutputRule(Folder):
    """The one rule for the file of -o, as a table of targets and outcomes:
    a regular file (or none) is replaced whole, in the folder of the file a
    link leads to; a device or a FIFO is written as it stands; anything else
    is refused. Nothing but a regular file is ever renamed over or removed."""

    # (what -o names, how it is made in the case's place, status, what the
    # one line on standard error says, what stands afterwards (names in the
    # place, or absolute), what standard output got: None, "png" or b"")
    TABLE = [
        # replaced whole
        ("nothing yet", lambda p: p.at("new.png"), 0, None, {"new.png": "png"}, b""),
        ("a regular file", lambda p: p.old("p.png"), 0, None, {"p.png": "png"}, b""),
        ("a link to a file in another folder",
         lambda p: p.link("p.png", p.old("other", "real.png")), 0, None,
         {"p.png": "link", "other/real.png": "png"}, b""),
        ("a chain of links, relative and absolute",
         lambda p: (p.link("b.png", p.old("other", "real.png")), p.link("a.png", "b.png"))[1], 0, None,
         {"a.png": ("link", "b.png"), "b.png": "link", "other/real.png": "png"}, b""),
        ("a link to no file yet", lambda p: p.link("p.png", "other/made.png"), 0, None,
         {"p.png": ("link", "other/made.png"), "other/made.png": "png"}, b""),
        ("/dev/stdout, a regular file", lambda p: p.stdout_file("out.png"), 0, None, {"out.png": "png"}, None),
        # written as they stand
        ("/dev/null", lambda p: "/dev/null", 0, None, {"/dev/null": DEV_NULL}, b""),
        ("/dev/full", lambda p: "/dev/full", 1, "/dev/full not written: No space left on device",
         {"/dev/full": DEV_FULL}, b""),
        ("a character device of our own",
         lambda p: p.device("null", stat.S_IFCHR, 1, 3), 0, None, {"null": DEV_NULL}, b""),
        ("a FIFO with a reader", lambda p: p.fifo_with_reader("fifo"), 0, None, {"fifo": "fifo"}, b""),
        ("-, a pipe", lambda p: "-", 0, None, {}, "png"),
        ("/dev/stdout, a pipe", lambda p: "/dev/stdout", 0, None, {}, "png"),
        ("a link of our own to standard output, a pipe", lambda p: p.link("out", "/proc/self/fd/1"), 0, None,
         {"out": ("link", "/proc/self/fd/1")}, "png"),
        # refused
        ("a folder", lambda p: p.other, 1, "other: Is a directory", {"other": "folder"}, b""),
        (".", lambda p: setattr(p, "cwd", p.other) or ".", 1, "cannot write .: Is a directory",
         {"other": "folder"}, b""),
        ("..", lambda p: setattr(p, "cwd", p.other) or "..", 1, "cannot write ..: Is a directory",
         {"other": "folder"}, b""),
        ("/", lambda p: "/", 1, "cannot write /: Is a directory", {"/": "folder"}, b""),
        ("a name ending in / with nothing there", lambda p: p.at("x.png") + "/", 1,
         "x.png/: a name that ends in '/' is a folder's", {}, b""),
        ("a file's name ending in /", lambda p: p.old("x.png") + "/", 1,
         "x.png/: a name that ends in '/' is a folder's", {"x.png": "old"}, b""),
        ("a socket", lambda p: p.socket("sock"), 1, "sock: it is a socket", {"sock": "socket"}, b""),
        ("a block device of our own", lambda p: p.device("disk", stat.S_IFBLK, 7, 250), 1,
         "disk: it is a block device", {"disk": ("block device", os.makedev(7, 250))}, b""),
        ("a loop of links", lambda p: (p.link("a.png", "b.png"), p.link("b.png", "a.png"))[0], 1,
         "Too many levels of symbolic links", {"a.png": ("link", "b.png"), "b.png": ("link", "a.png")}, b""),
        ("a file in a folder that is a file", lambda p: p.old("x.png") + "/p.png", 1,
         "x.png is not a folder", {"x.png": "old"}, b""),
        ("a terminal, as -", lambda p: p.stdout_terminal("-"), 1, "it is a terminal", {}, None),
        ("a terminal, as /dev/stdout", lambda p: p.stdout_terminal("/dev/stdout"), 1, "it is a terminal", {}, None),
    ]

    # Cases whose target is the system's own: tried only once the rule has
    # held on every target of our own, so that a program that breaks it
    # does not break the system's devices too (and these are mended if it
    # does).
    SYSTEM = {"/dev/null", "/dev/full", "/dev/stdout, a pipe", "/dev/stdout, a regular file",
              "a terminal, as /dev/stdout", "/"}

    def test_the_rule_for_every_kind_of_target(self):
        self.rule_for_every_kind_of_target("-o", "png")

    def test_the_rule_for_every_kind_of_target_of_the_raw_file(self):
        need_raw()
        self.rule_for_every_kind_of_target("--raw", "exr")

    def rule_for_every_kind_of_target(self, option, kind):
        """The table for the file of option, whose files are of kind ("png",
        "exr")."""
        own = [row for row in self.TABLE if row[0] not in self.SYSTEM]
        system = [row for row in self.TABLE if row[0] in self.SYSTEM]
        failed = False
        for row in own + system:
            with self.subTest(target=row[0]):
                if row in system and failed:
                    self.fail("not tried on the system's own files: the rule failed on ours")
                try:
                    self.check_row(*row, option=option, kind=kind)
                except AssertionError:
                    failed = True
                    raise
                finally:
                    if row in system:
                        self.assertEqual(mend_system_files(), [], "the system's own files broken")

    def check_row(self, name, make, status, said, after, stdout, option="-o", kind="png"):
        mode, values = BLUE
        after = {where: kind if want == "png" else want for where, want in after.items()}
        magic = {"png": PNG_SIGNATURE, "exr": EXR_MAGIC}[kind]
        place = Place(self.dir)
        try:
            try:
                target = make(place)
            except unittest.SkipTest as e:
                harness.skip(str(e))
            p = subprocess.run([PROGRAM, "--screen", "none", "-s", "9x7", option, target, mode] + values,
                               stdin=subprocess.DEVNULL, stdout=place.stdout, stderr=subprocess.PIPE,
                               cwd=place.cwd, env=base_env(), timeout=TIMEOUT)
            if place.reader and what_is(place.fifo) == "fifo":  # else the reader waits for ever
                place.reader.join(TIMEOUT)
            err = p.stderr.decode()
            self.assertEqual(p.returncode, status, err)
            if said is None:
                self.assertEqual(err, "")
            else:
                self.assertTrue(err.startswith("expiter: ") and err.count("\n") == 1, repr(err))
                self.assertIn(said, err)
            for where, want in after.items():
                got = what_is(os.path.join(place.dir, where))
                if want == "link":
                    self.assertEqual(got[0], "link", where)
                else:
                    self.assertEqual(got, want, where)
            # nothing else: no temporary file left in either folder
            names = {os.path.relpath(os.path.join(folder, n), place.dir)
                     for folder, dirs, files in os.walk(place.dir) for n in dirs + files}
            self.assertEqual(names - {"other"}, {n for n in after if not n.startswith("/")} - {"other"})
            if stdout == "png":
                self.assertTrue(p.stdout.startswith(magic), p.stdout[:20])
            elif stdout is not None:
                self.assertEqual(p.stdout or b"", stdout)
            if place.reader:
                self.assertTrue(place.read and place.read[0].startswith(magic))
            if hasattr(place, "terminal"):
                os.set_blocking(place.terminal, False)
                try:
                    self.assertEqual(os.read(place.terminal, 100), b"", "bytes sent to the terminal")
                except BlockingIOError:
                    pass
        finally:
            place.close()

    def test_the_file_is_the_same_picture_wherever_it_goes(self):
        # through a FIFO and standard output: the bytes of the file (the raw
        # file's, which the library writes with a table of offsets at its
        # head, in two passes there)
        mode, values = PERIOD
        args = [PROGRAM, "--screen", "none", "-s", "31x17"]
        options = [("-o", "plain.png")] + [("--raw", "plain.exr")] * (raw_missing() is None)
        for option, name in options:
            with self.subTest(option=option):
                plain = self.path(name)
                subprocess.run(args + [option, plain, mode] + values, check=True, env=base_env(), timeout=TIMEOUT)
                with open(plain, "rb") as f:
                    want = f.read()
                p = subprocess.run(args + [option, "-", mode] + values, capture_output=True, cwd=self.dir,
                                   env=base_env(), timeout=TIMEOUT)
                self.assertEqual(p.stdout, want)
                place = Place(self.dir)
                try:
                    fifo = place.fifo_with_reader("fifo")
                    subprocess.run(args + [option, fifo, mode] + values, check=True, env=base_env(), timeout=TIMEOUT)
                    place.reader.join(TIMEOUT)
                    self.assertEqual(place.read, [want])
                finally:
                    place.close()
        if len(options) == 1:
            harness.skip(raw_missing())

    def test_standard_output_is_not_taken_from_the_menu_and_the_dialogue(self):
        # Without MODE and values the menu and the dialogue write to
        # standard output: the picture cannot go there too. Nothing is read
        # or written.
        # (a link of our own stands in for /dev/stdout)
        os.symlink("/proc/self/fd/1", self.path("stdout"))
        for target in ("-", self.path("stdout")):
            with self.subTest(target=target):
                p = subprocess.run([PROGRAM, "--screen", "none", "-o", target], input=b"s0 0 -4 4 -3 3 50 20\n",
                                   capture_output=True, cwd=self.dir, env=base_env(), timeout=TIMEOUT)
                self.assertEqual((p.returncode, p.stdout), (1, b""))
                self.assertRegex(p.stderr.decode(), r"\Aexpiter: cannot write .*: the menu and the dialogue "
                                 r"are written to standard output \(give MODE and the values on the command line\)\n\Z")

    def test_a_replaced_file_is_a_new_file_with_the_old_owner(self):
        # The name gets a new file; another hard link keeps the old one. The
        # owner and group stay, as root; the permissions always.
        old = self.path("p.png")
        with open(old, "wb") as f:
            f.write(OLD)
        os.link(old, self.path("hard.png"))
        os.chmod(old, 0o640)
        root = os.geteuid() == 0
        if root:
            os.chown(old, 1234, 5678)
        inode = os.stat(old).st_ino
        self.draw(["-o", old, "-s", "5x4"], BLUE)
        st = os.stat(old)
        self.assertNotEqual(st.st_ino, inode)
        self.assertEqual(what_is(old), "png")
        self.assertEqual(what_is(self.path("hard.png")), "old")
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
        if root:
            self.assertEqual((st.st_uid, st.st_gid), (1234, 5678))
        elif os.environ.get("CI") == "true":
            self.fail("the owner is kept as root only, and CI runs as root")
        else:
            self.skipTest("the owner is kept as root only")

    def test_a_writable_file_in_a_folder_that_cannot_be_written_to_is_refused(self):
        # The file is replaced by a rename in its folder: where the folder
        # cannot be written to, the file is left as it was, and the line
        # says why. As root, the program runs as nobody for this.
        folder = self.path("locked")
        os.mkdir(folder)
        old = os.path.join(folder, "p.png")
        with open(old, "wb") as f:
            f.write(OLD)
        os.chmod(old, 0o666)
        as_nobody = None
        program = PROGRAM
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o755)
            os.chmod(folder, 0o755)
            # nobody may not be able to reach the build folder (a clone in
            # root's home, or in a folder of mode 0700): it runs a copy of
            # the program beside the folder, where it can.
            program = self.path("expiter")
            shutil.copy(PROGRAM, program)
            os.chmod(program, 0o755)
            unreachable = [d for d in ancestors(self.dir) if not os.stat(d).st_mode & stat.S_IXOTH]
            if unreachable:
                reason = "the user nobody cannot reach %s, where the test runs" % unreachable[0]
                harness.skip(reason)

            def as_nobody():
                os.setgid(65534)
                os.setuid(65534)
        else:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
        p = subprocess.run([program, "--screen", "none", "-s", "5x4", "-o", old, BLUE[0]] + BLUE[1],
                           stdin=subprocess.DEVNULL, capture_output=True, env=base_env(),
                           preexec_fn=as_nobody, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(p.stderr.decode(), "expiter: cannot write %s: the folder %s cannot be written to "
                         "(Permission denied), and the file is replaced by a new file renamed over it there\n"
                         % (old, folder))
        self.assertEqual(what_is(old), "old")
        self.assertEqual(os.listdir(folder), ["p.png"])


class Signals(Folder):
    def test_progress_on_a_terminal_and_ctrl_c_ends_by_the_signal_with_no_file(self):
        out = self.path("p.png")
        with Session(args=[PROGRAM, "--screen", "none", "-o", out, ENDLESS[0]] + ENDLESS[1]) as s:
            s.expect(re.compile(rb"\r\[[#.]{30}\]   0%  0/640 columns"))
            s.send(b"\x03")
            s.expect_exit(-signal.SIGINT)
        self.assertEqual(os.listdir(self.dir), [])

    def test_ctrl_c_ends_a_picture_whose_values_came_from_the_dialogue(self):
        # typed ahead, all at the menu: the dialogue reads them without
        # waiting for a line
        out = self.path("p.png")
        mode, values = ENDLESS
        with Session(args=[PROGRAM, "--screen", "none", "-o", out]) as s:
            s.expect(harness.MENU)
            s.wait_idle()
            s.send((mode + " ".join(values) + "\r").encode())
            s.expect(re.compile(rb"\r\[[#.]{30}\]   0%  0/640 columns"))
            s.send(b"\x03")
            s.expect_exit(-signal.SIGINT)
            self.assertEqual(s.modes(), s.modes_before)
        self.assertEqual(os.listdir(self.dir), [])

    def test_progress_ends_complete_and_is_cleared(self):
        out = self.path("p.png")
        with Session(args=[PROGRAM, "--screen", "none", "-o", out, "-s", "300x200",
                           STANDARD[0]] + STANDARD[1]) as s:
            s.expect_exit(0)
            self.assertRegex(bytes(s.output), rb"\] 100%  300/300 columns  done\x1b\[K\r\x1b\[K$")
        self.assertEqual(os.listdir(self.dir), ["p.png"])

    def test_progress_fits_the_terminal_and_follows_a_resize(self):
        def lines(output):
            shown = [line.replace(b"\x1b[K", b"") for line in bytes(output).split(b"\r")]
            return [line for line in shown if PROGRESS.match(b"\r" + line)]

        out = self.path("p.png")
        with Session(40, 10, args=[PROGRAM, "--screen", "none", "-o", out, ENDLESS[0]] + ENDLESS[1]) as s:
            s.expect(PROGRESS, start=s.expect(PROGRESS))  # shown, and again a while later
            resized = len(s.output)
            before = lines(s.output)
            fcntl.ioctl(s.master, termios.TIOCSWINSZ, struct.pack("HHHH", 10, 30, 0, 0))
            s.proc.send_signal(signal.SIGWINCH)
            # what was on its way may still have the old width; then the new
            deadline = time.monotonic() + TIMEOUT
            while len([line for line in lines(s.output[resized:]) if len(line) < 30]) < 2:
                self.assertLess(time.monotonic(), deadline, "never fitted to the new width")
                s._read(0.05)
            s.proc.send_signal(signal.SIGTERM)
            s.expect_exit(-signal.SIGTERM)
            after = lines(s.output[resized:])
            after = after[[len(line) < 30 for line in after].index(True):]
            for shown, columns in ((before, 40), (after, 30)):
                self.assertGreaterEqual(len(shown), 2)
                for line in shown:
                    self.assertLess(len(line), columns, line)
                    self.assertRegex(line, rb"^\[[#.]{10,30}\] +\d+%")
        self.assertEqual(os.listdir(self.dir), [])

    def test_the_line_of_the_progress_is_ended_when_a_signal_ends_the_program(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                out = self.path("p.png")
                with Session(40, 10, args=[PROGRAM, "--screen", "none", "-o", out, ENDLESS[0]] + ENDLESS[1]) as s:
                    s.expect(PROGRESS)
                    if sig == signal.SIGINT:
                        s.send(b"\x03")  # Ctrl-C, which the terminal echoes
                    else:
                        s.proc.send_signal(sig)
                    s.expect_exit(-sig)
                    self.assertRegex(bytes(s.output), rb"\r\[[#.]+\] +\d+%[^\r]*\x1b\[K(\^C)?\r\n$")
                self.assertEqual(os.listdir(self.dir), [])

    # Every signal whose default is to end the program, in every phase that
    # matters to the file: while the picture is drawn (no file yet), and
    # while the file is written (a temporary file beside the old one). The
    # program ends by the signal, the temporary file removed and the old
    # file as it was. A reader gone (SIGPIPE) and a limit on the size of
    # files (SIGXFSZ) make writes fail instead: those signals sent from
    # outside are ignored.
    ENDING = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT, signal.SIGUSR1,
              signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGIO,
              signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMAX, signal.SIGSEGV]
    IGNORED = [signal.SIGPIPE, signal.SIGXFSZ]

    @staticmethod
    def env():
        # a sanitizer's own handler of SIGSEGV would stand in the way
        asan = os.environ.get("ASAN_OPTIONS")
        return base_env(ASAN_OPTIONS=(asan + ":" if asan else "") + "handle_segv=0")

    def test_every_signal_while_drawing(self):
        out = self.path("p.png")
        args = ["sh", "-c", 'ulimit -c 0; exec "$0" "$@"', PROGRAM, "--screen", "none", "-o", out,
                ENDLESS[0]] + ENDLESS[1]
        for sig in self.ENDING + self.IGNORED:
            for name in os.listdir(self.dir):  # what an earlier case left
                os.unlink(self.path(name))
            with self.subTest(signal=signal.Signals(sig).name), Session(args=args, env=self.env()) as s:
                s.expect(re.compile(rb"\r\[[#.]{30}\]"))
                os.kill(s.proc.pid, sig)
                if sig in self.IGNORED:
                    wait_not_pending(s, sig)
                    self.assertIsNone(s.proc.poll())
                    os.kill(s.proc.pid, signal.SIGTERM)
                    sig = signal.SIGTERM
                s.expect_exit(-sig)
                self.assertEqual(s.modes(), s.modes_before)
                self.assertEqual(os.listdir(self.dir), [])

    def test_every_signal_while_the_file_is_written(self):
        import resource
        old = self.path("p.png")

        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for sig in self.ENDING + self.IGNORED:
            with self.subTest(signal=signal.Signals(sig).name):
                for name in os.listdir(self.dir):  # what an earlier case left
                    os.unlink(self.path(name))
                caught = False
                for _ in range(5):
                    with open(old, "wb") as f:
                        f.write(OLD)
                    proc = subprocess.Popen([PROGRAM, "--screen", "none", "-s", "8192x8192", "-o", old,
                                             BLUE[0]] + BLUE[1], stdin=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, env=self.env(), preexec_fn=no_core)
                    try:
                        caught = self.interrupt_while_writing(proc, sig)
                        if caught and sig in self.IGNORED:
                            proc.wait(timeout=600)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                        proc.wait()
                    if caught:
                        break
                    # written before it was seen: the next try
                self.assertTrue(caught, "the write was never seen")
                self.assertEqual(os.listdir(self.dir), ["p.png"])
                if sig in self.IGNORED:
                    self.assertEqual(proc.returncode, 0)
                    self.assertEqual(what_is(old), "png")
                else:
                    self.assertEqual(proc.returncode, -sig)
                    self.assertEqual(what_is(old), "old")

    def interrupt_while_writing(self, proc, sig):
        """Waits for the temporary file, stops the program, and signals it if
        the file is still there (the write not yet renamed); True then."""
        deadline = time.monotonic() + 600
        while proc.poll() is None and time.monotonic() < deadline:
            temps = [n for n in os.listdir(self.dir) if n.startswith(".p.png.")]
            if temps:
                proc.send_signal(signal.SIGSTOP)
                try:
                    still = os.path.exists(self.path(temps[0]))
                    if still:
                        proc.send_signal(sig)
                finally:
                    proc.send_signal(signal.SIGCONT)
                if still:
                    if sig not in Signals.IGNORED:
                        proc.wait(timeout=TIMEOUT)
                    return True
                return False
            time.sleep(0.001)
        return False


if __name__ == "__main__":
    unittest.main()
