"""The run's state is in one place: of all the objects at file scope in
the object files built from src/, the program writes one, the hold of the
run (platform::held), besides what the signal handlers must reach
(src/platform/terminal/) and the window's answer to the X library's errors
(src/platform/screens/x_errors.cpp); the engine built for the tests' maps
is not the program's. Tables are constants: what nm lists as
data in the sections made read-only once relocated (.data.rel.ro: the
vtables, getopt's table of options) is not written.

Needs nm (Debian: binutils) and the build (EXPITER_BUILD)."""

import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("EXPITER_BUILD", os.path.join(ROOT, "build"))
CI = os.environ.get("CI") == "true"

# Where state may stay, and why: the signal handlers reach it, or the X
# library's error handler does.
EXCEPTED = ("/platform/terminal/", "/platform/screens/x_errors.cpp")
HOLD = "platform::held"
# Not the program's: the engine and the renderers built over a map linked
# in from elsewhere, for the tests' maps (which keep the stop of each
# worker's job for a map that waits for it).
TESTS_ONLY = "_linked_map.dir/"


def object_files():
    """The object files of the sources of src/ (CMake's target.dir/path.cpp.o;
    one of a source removed since is left out), but those excepted."""
    found = []
    for folder, _, names in os.walk(os.path.join(BUILD, "src")):
        for name in names:
            path = os.path.join(folder, name)
            if not name.endswith(".cpp.o") or any(e in path for e in EXCEPTED) or TESTS_ONLY in path:
                continue
            source = path.split(".dir/", 1)[-1][:-len(".o")]
            if os.path.exists(os.path.join(ROOT, "src", source)):
                found.append(path)
    return sorted(found)


def written_objects(path):
    """The objects of an object file that the program writes: data and bss
    (nm's classes b, B, d, D) outside the read-only relocated sections."""
    out = subprocess.run(["nm", "-C", "-f", "sysv", path], capture_output=True, text=True, check=True).stdout
    written = []
    for line in out.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) != 7:
            continue
        name, _, kind, _, _, _, section = fields
        # (AddressSanitizer marks each object's one definition with one of
        # its own.)
        if name.startswith(("__odr_asan", "___asan", "__asan")):
            continue
        if kind in ("b", "B", "d", "D") and not section.startswith(".data.rel.ro"):
            written.append(name)
    return written


class RunState(unittest.TestCase):
    def setUp(self):
        if not shutil.which("nm"):
            if CI:
                raise AssertionError("nm is missing, and under CI nothing may skip")
            raise unittest.SkipTest("nm not found (Debian: binutils)")
        self.files = object_files()
        if not self.files:
            raise AssertionError("no object files under %s/src: build first" % BUILD)

    def test_the_program_writes_one_object_at_file_scope_the_hold_of_the_run(self):
        written = {}
        for path in self.files:
            for name in written_objects(path):
                written.setdefault(name, os.path.relpath(path, BUILD))
        self.assertEqual(sorted(written), [HOLD], "\n".join("%s (%s)" % kv for kv in sorted(written.items())))

    # The check itself, on objects of its own.
    def test_a_variable_is_found_and_a_constant_table_is_not(self):
        cxx = shutil.which("c++") or shutil.which("g++")
        if not cxx:
            raise unittest.SkipTest("no C++ compiler to make an object file with")
        source = ("namespace { int counter = 1; const char* const names[] = {\"a\", \"b\"}; }\n"
                  "int count(int i) { return ++counter + names[i][0]; }\n"
                  "struct Base { virtual ~Base(); }; Base::~Base() {}\n")
        with tempfile.TemporaryDirectory(prefix="expiter-run-state-") as folder:
            src, obj = os.path.join(folder, "t.cpp"), os.path.join(folder, "t.o")
            with open(src, "w") as f:
                f.write(source)
            subprocess.run([cxx, "-c", "-O2", "-fPIE", src, "-o", obj], check=True)
            self.assertEqual(written_objects(obj), ["(anonymous namespace)::counter"])


if __name__ == "__main__":
    unittest.main()
