"""The command line: pictures written as PNG files without a screen and
compared pixel for pixel with the renderer's picture on a memory screen,
their text chunks and --from, stripes joined into the whole picture, the
dialogue on standard input, the progress on a terminal, the exit statuses,
every bad option or value, and a write interrupted by a signal."""

import os
import re
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import harness
from harness import PROGRAM, TIMEOUT, Session, base_env

CORPUS = os.path.join(harness.ROOT, "fuzz", "png-corpus")

# cheap pictures of both modes
STANDARD = ("s", ["0", "0", "-4", "4", "-3", "3", "50", "20"])
PERIOD = ("p", ["0", "0", "-1", "1", "-0.75", "0.75", "50", "24"])
ENDLESS = ("s", harness.ENDLESS)
# every pixel colour 1 at once: no orbit makes a step
BLUE = ("s", ["10", "0", "-1", "1", "-1", "1", "1", "5"])


def read_png(path):
    """(rows of palette indices, text chunks, header) of a 4-bit palette
    PNG whose rows are not filtered, as the program writes them."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, header, texts = 8, b"", None, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"tEXt":
            key, text = body.split(b"\0", 1)
            texts[key.decode("latin-1")] = text.decode("latin-1")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type = header[:4]
    assert (depth, colour_type) == (4, 3), "not a 4-bit palette PNG"
    raw = zlib.decompress(idat)
    stride = 1 + (width + 1) // 2
    assert len(raw) == stride * height
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "filtered row"
        rows.append([b >> s & 15 for b in line[1:] for s in (4, 0)][:width])
    return rows, texts, header


def run(args, stdin=subprocess.DEVNULL, env=None, cwd=None, **kw):
    return subprocess.run([PROGRAM] + args, stdin=stdin, capture_output=True,
                          env=env or base_env(), cwd=cwd, timeout=600, **kw)


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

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
            (o + ["--screen", "terminal", "-s", "10x10", "s"] + values, "--size"),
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
            (["--from", self.good, "-o", old, "--columns", "4:5"], "'4:5'"),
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

    def test_a_file_that_cannot_be_written_is_status_1_and_the_old_file_stays(self):
        cases = [
            # an empty window of the parameter plane gives no picture
            (["-o", self.path("old.png"), "s", "0", "0", "1", "1", "-1", "1", "10", "10"], "empty"),
            (["-o", self.path("old.png"), "p", "0", "0", "-1", "1", "3", "-3", "10", "10"], "empty"),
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
        for args, naming in [(["--screen", "window"], "window"), (["-s", "64x48"], "given size"),
                             (["--screen", "terminal"], "terminal")]:
            with self.subTest(args=args):
                p = run(args + [STANDARD[0]] + STANDARD[1], env=env)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assert_one_line(p, naming)

    def test_a_picture_ended_early_by_a_key_is_not_written(self):
        out = self.path("old.png")
        with Session(args=[PROGRAM, "--screen", "terminal", "-o", out, ENDLESS[0]] + ENDLESS[1]) as s:
            s.expect(b"\x1b[?1049h")
            s.send(b"q")
            self.assertEqual(s.wait_exit(), 1)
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
                           "--columns F:L", "-j, --threads N", "-h, --help", "-V, --version"):
                self.assertIn(option, text)
        for args in (["-V"], ["--version"]):
            p = run(args)
            self.assertEqual(p.returncode, 0)
            self.assertRegex(p.stdout.decode(), r"^expiter \d+\.\d+\.\d+\n$")
        self.assertEqual(self.listing(), self.before)


class Signals(Folder):
    def test_progress_on_a_terminal_and_ctrl_c_ends_by_the_signal_with_no_file(self):
        out = self.path("p.png")
        with Session(args=[PROGRAM, "--screen", "none", "-o", out, ENDLESS[0]] + ENDLESS[1]) as s:
            s.expect(re.compile(rb"\r\[[#.]{30}\]   0%  0/640 columns"))
            s.send(b"\x03")
            self.assertEqual(s.wait_exit(), -signal.SIGINT)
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
            self.assertEqual(s.wait_exit(), -signal.SIGINT)
            self.assertEqual(s.modes(), s.modes_before)
        self.assertEqual(os.listdir(self.dir), [])

    def test_progress_ends_complete_and_is_cleared(self):
        out = self.path("p.png")
        with Session(args=[PROGRAM, "--screen", "none", "-o", out, "-s", "300x200",
                           STANDARD[0]] + STANDARD[1]) as s:
            self.assertEqual(s.wait_exit(), 0)
            self.assertRegex(bytes(s.output), rb"\] 100%  300/300 columns  done\x1b\[K\r\x1b\[K$")
        self.assertEqual(os.listdir(self.dir), ["p.png"])

    def test_a_write_ended_by_a_signal_leaves_the_old_file_and_no_other(self):
        old = self.path("p.png")
        with open(old, "wb") as f:
            f.write(b"old contents")
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                caught = False
                for _ in range(5):
                    proc = subprocess.Popen([PROGRAM, "--screen", "none", "-s", "8192x8192", "-o", old,
                                             BLUE[0]] + BLUE[1], stdin=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, env=base_env())
                    try:
                        caught = self.interrupt_while_writing(proc, sig)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                        proc.wait()
                    if caught:
                        self.assertEqual(proc.returncode, -sig)
                        break
                    # written before it was seen: the next try
                    with open(old, "wb") as f:
                        f.write(b"old contents")
                self.assertTrue(caught, "the write was never seen")
                with open(old, "rb") as f:
                    self.assertEqual(f.read(), b"old contents")
                self.assertEqual(os.listdir(self.dir), ["p.png"])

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
                    proc.wait(timeout=TIMEOUT)
                    return True
                return False
            time.sleep(0.001)
        return False


if __name__ == "__main__":
    unittest.main()
