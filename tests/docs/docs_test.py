"""The manual page and the README: the page formats without a warning, both
quote every text the program prints exactly as the source prints it, the
screenshots in docs/ are what the program shows today, and the installation
puts the program and the page where man finds them.

Needs groff and man (Debian: groff-base, man-db), and for the screenshots
Xvfb, xwd, xdotool (Debian: xvfb, x11-apps, xdotool) and a build with the
window screen. Where one is missing its test is skipped, except under CI,
where it fails."""

import ast
import sys
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import BUILD, X_TOOLS, need, need_tools, skip  # noqa: E402  (the end-to-end tests' helpers)
from pngs import read_png  # noqa: E402

PAGE = os.path.join(ROOT, "expiter.1")
README = os.path.join(ROOT, "README.md")
SOURCES = [os.path.join(ROOT, "src", "program", "main.cpp"),
           os.path.join(ROOT, "src", "invar", "invar.cpp")]
TIMEOUT = 120


def program_texts():
    """Every line of text the program prints with con::printf, without the
    line ends; the prompts keep their closing blank."""
    lines = []
    for path in SOURCES:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        for literal in re.findall(r'con::printf\(("(?:[^"\\]|\\.)*")\)', source):
            text = ast.literal_eval(literal)
            lines += [line for line in text.split("\n") if line]
    return lines


def formatted_page(*extra_env):
    """The page as man shows it on an 80-column terminal, plain text."""
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    p = subprocess.run([need("man", "man-db"), "-E", "UTF-8", "-P", "cat", "-l", PAGE], env=env,
                       capture_output=True, text=True, timeout=TIMEOUT)
    if p.returncode != 0:
        raise AssertionError("man failed: %s" % p.stderr)
    return re.sub(r".\x08", "", p.stdout)


class ManualPage(unittest.TestCase):
    def test_groff_finds_nothing_to_warn_about(self):
        p = subprocess.run([need("groff", "groff-base"), "-ww", "-z", "-man", "-Tutf8", PAGE],
                           capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "", "groff warns")

    def test_man_finds_nothing_to_warn_about(self):
        p = subprocess.run([need("man", "man-db"), "--warnings", "-E", "UTF-8", "-l", PAGE],
                           capture_output=True, text=True, timeout=TIMEOUT,
                           env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "", "man warns")

    def test_has_the_usual_sections(self):
        text = formatted_page()
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "EXIT STATUS", "ENVIRONMENT",
                        "EXAMPLES"):
            self.assertRegex(text, re.compile("^%s$" % heading, re.M))

    def test_tells_every_exit_status(self):
        text = formatted_page()
        section = re.search(r"^EXIT STATUS$(.*?)^[A-Z][A-Z ]+$", text, re.M | re.S).group(1)
        told = " ".join(section.split())
        for status, cause in [("0", "normally"), ("1", "X server"), ("130", "Ctrl-C")]:
            self.assertRegex(told, r"\b%s\b[^.]*%s|%s[^.]*\b%s\b" % (status, cause, cause, status))

    def test_quotes_every_text_of_the_program_as_printed(self):
        shown = [line.strip() for line in formatted_page().splitlines()]
        for text in program_texts():
            self.assertTrue(text.strip() in shown, "the page does not show %r on a line" % text)

    def test_quotes_the_prompts_with_their_closing_blank(self):
        with open(PAGE, encoding="utf-8") as f:
            source = f.read().replace("\\-", "-")
        for text in program_texts():
            if text.endswith(": "):
                self.assertIn('.B "%s"' % text, source)


class Readme(unittest.TestCase):
    def test_tells_every_exit_status(self):
        with open(README, encoding="utf-8") as f:
            told = " ".join(f.read().split())
        for status, cause in [("0", "normally"), ("1", "X server"), ("130", "Ctrl-C")]:
            self.assertRegex(told, r"\b%s\b[^.]*%s|%s[^.]*\b%s\b" % (status, cause, cause, status))

    def test_quotes_every_text_of_the_program_as_printed(self):
        with open(README, encoding="utf-8") as f:
            lines = f.read().splitlines()
        shown = {line.strip() for line in lines}
        prompts = set(re.findall(r"`([^`]*: )`", "\n".join(lines)))
        for text in program_texts():
            found = text.strip() in shown or any(l.strip().startswith(text) for l in lines)
            self.assertTrue(found, "the README does not show %r" % text)
            if text.endswith(": "):
                self.assertIn(text, prompts, "the prompt table lacks %r" % text)

    def test_pictures_it_shows_are_there(self):
        with open(README, encoding="utf-8") as f:
            pictures = re.findall(r"!\[[^]]*\]\(([^)]+)\)", f.read())
        self.assertTrue(pictures)
        for picture in pictures:
            path = os.path.join(ROOT, picture)
            self.assertTrue(os.path.isfile(path), picture)
            with open(path, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", picture)


class Options(unittest.TestCase):
    def test_every_option_of_the_help_is_in_the_page_and_the_readme(self):
        p = subprocess.run([os.path.join(BUILD, "expiter"), "--help"], capture_output=True, text=True,
                           timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, p.stderr)
        options = re.findall(r"^\s+(?:(-\w), )?(--[\w-]+)", p.stdout, re.M)
        self.assertGreaterEqual(len(options), 8)
        with open(PAGE, encoding="utf-8") as f:
            page = f.read().replace("\\-", "-")
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        for short, long in options:
            for name in filter(None, (short, long)):
                self.assertIn(name, page, "the page lacks %s" % name)
                self.assertIn("`%s" % name, readme, "the README lacks %s" % name)


class Screenshots(unittest.TestCase):
    def test_the_script_takes_the_pictures_in_docs_again(self):
        need_tools(X_TOOLS)
        with open(os.path.join(BUILD, "expiter"), "rb") as f:
            if b"SDL_CreateWindow" not in f.read():
                skip("built without the window screen (Debian: libsdl2-dev)")
        docs = os.path.join(ROOT, "docs")
        with tempfile.TemporaryDirectory() as out:
            p = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "screenshots.py"),
                                "--build", BUILD, "--out", out],
                               capture_output=True, text=True, timeout=1200)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            taken = sorted(os.listdir(out))
            self.assertEqual(taken, sorted(n for n in os.listdir(docs) if n.endswith(".png")))
            for name in taken:
                got = read_png(os.path.join(out, name))[0]
                self.assertTrue(read_png(os.path.join(docs, name))[0] == got,
                                "docs/%s is not what the program shows: run tools/screenshots.py" % name)
                if name != "terminal.png":
                    self.assertEqual((len(got[0]), len(got)), (640, 480), name)


class Install(unittest.TestCase):
    def test_installs_the_program_and_the_page_where_man_finds_it(self):
        with tempfile.TemporaryDirectory() as prefix:
            p = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                               capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            program = os.path.join(prefix, "bin", "expiter")
            page = os.path.join(prefix, "share", "man", "man1", "expiter.1")
            self.assertTrue(os.access(program, os.X_OK), program)
            with open(page, "rb") as f, open(PAGE, "rb") as g:
                self.assertEqual(f.read(), g.read())
            p = subprocess.run([need("man", "man-db"), "-M", os.path.join(prefix, "share", "man"), "-w",
                                "expiter"], capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(os.path.realpath(p.stdout.strip()), os.path.realpath(page))


if __name__ == "__main__":
    unittest.main()
