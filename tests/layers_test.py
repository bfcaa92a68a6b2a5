"""The program's own code (src/program, src/explore, src/invar, src/render) reaches the
operating system only through the platform layer: it includes the C++ standard
library and the project's own headers, and no header of the system but
those listed here, each with its reason."""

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


if __name__ == "__main__":
    unittest.main()
