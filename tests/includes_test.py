"""The includes of src/ keep the house in its floors: they form no circle,
and none runs from a lower floor up to a higher one. The floors, highest
first: the program, the explorer, the study, the renderers, the platform,
the engine, the maths; inside the platform, its surface (graphics.h,
console.h), then its rooms in the order that docs/layout.md lists them. No include runs
upward. Every folder has a main header whose top comment says what the room
holds, and no folder more than 12 sources."""

import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")

FLOORS = ["program", "explore", "study", "invar", "platform", "render", "maths"]
# The platform's surface (""), then its rooms, each above those after it.
PLATFORM_ROOMS = ["", "files", "screens", "images", "run", "terminal", "keys", "reads"]
# Each folder's main header, whose top comment is the room's note.
MAIN_HEADERS = {
    "program": "program/options.h",
    "explore": "explore/view.h",
    "study": "study/find.h",
    "invar": "invar/invar.h",
    "render": "render/job.h",
    "maths": "maths/maths.h",
    "platform": "platform/graphics.h",
    "platform/files": "platform/files/png.h",
    "platform/screens": "platform/screens/screen.h",
    "platform/images": "platform/images/image_encode.h",
    "platform/run": "platform/run/picture.h",
    "platform/terminal": "platform/terminal/terminal.h",
    "platform/keys": "platform/keys/keys.h",
    "platform/reads": "platform/reads/reader.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def sources():
    """Every C++ file of src/, as its path below src/."""
    found = []
    for folder, _, names in os.walk(SRC):
        for name in names:
            if name.endswith((".h", ".cpp")):
                found.append(os.path.relpath(os.path.join(folder, name), SRC))
    return sorted(found)


def includes_of(path):
    with open(os.path.join(SRC, path), encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def graph():
    return {path: includes_of(path) for path in sources()}


def place(path):
    """(floor, room) of a file: the room is the platform's folder, "" for its
    surface, and "" on every other floor."""
    parts = path.split("/")
    room = parts[1] if parts[0] == "platform" and len(parts) > 2 else ""
    return parts[0], room


def height(path):
    floor, room = place(path)
    if floor not in FLOORS:
        return None
    rank = (len(FLOORS) - FLOORS.index(floor)) * 100
    if floor == "platform":
        if room not in PLATFORM_ROOMS:
            return None
        rank += len(PLATFORM_ROOMS) - PLATFORM_ROOMS.index(room)
    return rank


def upward(graph):
    """The includes that run from a lower floor or room up to a higher one."""
    found = []
    for path, included in graph.items():
        for header in included:
            if place(path) == place(header):
                continue
            if height(header) >= height(path):
                found.append(path + " -> " + header)
    return found


def circle(graph):
    """A circle of includes, as the files along it, or None."""
    state = {}
    trail = []

    def visit(path):
        state[path] = "open"
        trail.append(path)
        for header in graph.get(path, []):
            if state.get(header) == "open":
                return trail[trail.index(header):] + [header]
            if header not in state:
                found = visit(header)
                if found:
                    return found
        state[path] = "done"
        trail.pop()
        return None

    for path in graph:
        if path not in state:
            found = visit(path)
            if found:
                return found
    return None


class Includes(unittest.TestCase):
    def setUp(self):
        self.graph = graph()

    def test_every_include_names_a_file_of_src(self):
        for path, included in self.graph.items():
            for header in included:
                with self.subTest(file=path, include=header):
                    self.assertIn(header, self.graph)

    def test_every_file_stands_on_a_floor_and_in_a_room_of_it(self):
        for path in self.graph:
            with self.subTest(file=path):
                self.assertIsNotNone(height(path), "a folder that no floor or room names")

    def test_the_includes_form_no_circle(self):
        self.assertIsNone(circle(self.graph))

    def test_no_include_runs_up_to_a_higher_floor_or_room(self):
        self.assertEqual(upward(self.graph), [])

    def test_the_platform_lists_its_rooms_in_their_order(self):
        with open(os.path.join(SRC, "..", "docs", "layout.md"), encoding="utf-8") as f:
            listed = re.findall(r"^      (\w+)/ ", f.read(), re.M)
        self.assertEqual(listed, PLATFORM_ROOMS[1:])

    def test_no_folder_holds_more_than_twelve_sources(self):
        folders = {}
        for path in self.graph:
            folders.setdefault(os.path.dirname(path), []).append(path)
        for folder, paths in sorted(folders.items()):
            with self.subTest(folder=folder):
                self.assertLessEqual(len(paths), 12, "a room of more than 12 files: split it")

    def test_every_folder_has_a_note_on_its_room(self):
        folders = {os.path.dirname(path) for path in self.graph}
        self.assertEqual(folders, set(MAIN_HEADERS))
        for folder, header in MAIN_HEADERS.items():
            with open(os.path.join(SRC, header), encoding="utf-8") as f:
                first = f.readline()
            with self.subTest(header=header):
                self.assertRegex(first, r"^// The \w+'s? room: ")

    # The checks themselves, on made-up houses.
    def test_a_circle_and_an_include_upward_are_found(self):
        house = {
            "program/main.cpp": ["invar/invar.h"],
            "invar/invar.h": ["render/map.h"],
            "render/map.h": [],
            "platform/run/picture.h": ["platform/screens/screen.h"],
            "platform/screens/screen.h": ["platform/run/picture.h"],
            "maths/maths.h": ["platform/graphics.h"],
        }
        self.assertEqual(circle(house), ["platform/run/picture.h", "platform/screens/screen.h",
                                         "platform/run/picture.h"])
        self.assertEqual(upward(house), ["platform/run/picture.h -> platform/screens/screen.h",
                                         "maths/maths.h -> platform/graphics.h"])


if __name__ == "__main__":
    unittest.main()
