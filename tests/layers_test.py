"""The program's own code (src/program, src/explore, src/invar, src/render) reaches the
operating system only through the platform layer: it includes the C++ standard
library and the project's own headers, and no header of the system but
those listed here, each with its reason. The environment is read in one
place of the platform for the terminal, and in the window's for the
desktop."""

import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# file: the system headers it may include, and why
ALLOWED = {
    "src/program/options.cpp": {"getopt.h"},                        # the command line, as getopt_long reads it
}


class Layers(unittest.TestCase):
    def test_the_program_includes_no_header_of_the_system_but_those_listed(self):
        for folder in ("src/program", "src/explore", "src/invar", "src/render"):
            for name in sorted(os.listdir(os.path.join(ROOT, folder))):
                path = folder + "/" + name
                with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                    system = set(re.findall(r"^\s*#\s*include\s*<([^>]+\.h)>", f.read(), re.M))
                with self.subTest(file=path):
                    self.assertLessEqual(system, ALLOWED.get(path, set()))

    def test_the_environment_is_read_by_the_terminals_description_and_the_window_only(self):
        readers = set()
        for folder, _, names in os.walk(os.path.join(ROOT, "src")):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), ROOT)
                if name.endswith((".h", ".cpp")):
                    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                        if re.search(r"\b(getenv|secure_getenv|environ)\b", f.read()):
                            readers.add(path)
        # the terminal's variables and the locale; DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER
        self.assertEqual(readers, {"src/platform/terminal/description.cpp", "src/platform/screens/screen_window.cpp"})


if __name__ == "__main__":
    unittest.main()
