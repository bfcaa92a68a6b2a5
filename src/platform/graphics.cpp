// Graphics services: detection picks the first screen that can be had,
// a window, else the terminal, unless the command line asked for another
// screen or size. Where a file is asked for, every pixel put goes to its
// picture too, which is written once the picture is complete.
#include "platform/graphics.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/files/output.h"
#include "platform/files/png.h"
#include "platform/files/record.h"
#include "platform/reads/printable.h"
#include "platform/run/outcome.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "platform/screens/screen.h"

namespace platform {
namespace {

std::unique_ptr<Screen> screen;
// What the renderer said it draws next: the mode, the values and the plane.
Picture described;
// The picture on the open screen: as described, at the screen's grid and
// with the columns asked for.
Picture drawn;
// The picture for the file asked for, while the screen is open.
std::optional<PackedPicture> kept;
int16_t result = grOk;
ScreenFactory factory;

// While pixels are put without keyboard polls in between (orbits that make
// no step), the screen is still serviced every so many pixels.
constexpr int puts_per_service = 4096;
int put_countdown = puts_per_service;

// What the open reports when the picture for the file cannot be had.
constexpr int16_t grNoLoadMem = -5;

// What the detected screen reports as its driver and mode: VGA, VGAHI.
constexpr int16_t detected_driver = 9;
constexpr int16_t detected_mode = 2;

// Why the explorer has no terminal to draw on.
constexpr char no_terminal[] = "no terminal on standard output, standard input or /dev/tty";

// The screen asked for, for picture p at the grid asked for; with the
// reason when it cannot be had, or an empty reason where the original ends
// silently (no screen found).
std::unique_ptr<Screen> detect(const Picture& p, std::string& failure) {
  if (factory) return factory();
  const Settings& s = settings();
  // iTerm2's images are PNG files, written as the picture's are.
  TerminalNeeds terminal{s, write_png_band};
  bool sized = s.width != 0;
  bool file = !s.output.empty();
  // The terminal takes the grid of --size, but no stripe of it.
  int width, height;
  bool terminal_sized = size_asked(s, width, height) && s.first == 0 && s.last < 0;
  std::unique_ptr<Screen> found;
  switch (s.screen) {
    case ScreenKind::automatic:
      // The window; else the terminal, at its own grid or at that of
      // --size (a picture of --size for a file has no screen then); the
      // explorer has no other. Else, for a file, no screen at all.
      if ((found = open_window_screen(p.width, p.height, s.explore))) break;
      if (s.explore) {
        found = open_terminal_screen(terminal);
        if (!found) failure = std::string("no screen for the explorer (no display reachable, and ") + no_terminal + ")";
        break;
      }
      if ((!sized || (terminal_sized && !file)) && (found = open_terminal_screen(terminal))) break;
      if (file) found = open_no_screen(p);
      else if (!s.size_from.empty())
        failure = "no window for the picture of " + printable(s.size_from) + " at its size " +
                  size_text(p.width, p.height) +
                  " (no display reachable; --screen terminal draws it at the terminal's size)";
      else if (sized) failure = "no window for a picture of a given size (no display reachable)";
      break;
    case ScreenKind::window:
      found = open_window_screen(p.width, p.height, s.explore);
      if (!found) failure = "no window (no display reachable, or built without SDL2)";
      break;
    case ScreenKind::terminal:
      found = open_terminal_screen(terminal);
      if (!found)
        failure = s.explore ? std::string("no terminal screen (") + no_terminal + ")"
                            : "no terminal screen (standard output is not a terminal)";
      break;
    case ScreenKind::none:
      found = open_no_screen(p);
      break;
  }
  return found;
}

// The picture for the file, of the columns that are drawn; false when the
// memory cannot be had.
bool keep_picture(const Picture& p, std::string& failure) {
  if (settings().output.empty()) return true;
  try {
    kept.emplace(p.first, p.last, p.height);
  } catch (const std::bad_alloc&) {
    failure = "not enough memory for a picture of " + size_text(p.width, p.height);
    return false;
  }
  return true;
}

}  // namespace

void set_screen_factory(ScreenFactory f) { factory = std::move(f); }

Screen* current_screen() { return screen.get(); }

}  // namespace platform

using platform::screen;

void describe_picture(char mode, double xs, double ys, double xmin, double xmax, double ymin,
                      double ymax, double rmax, int16_t nmax, bool dynamic) {
  platform::described = {mode, xs, ys, xmin, xmax, ymin, ymax, rmax, nmax,
                         dynamic ? platform::Plane::dynamic : platform::Plane::parameter};
}

void initgraph(int16_t* driver, int16_t* mode, const char* /*path*/) {
  platform::kept.reset();
  screen.reset();
  // The description is for this open only.
  platform::Picture p = std::exchange(platform::described, {});
  const platform::Settings& s = platform::settings();
  p.width = s.width ? s.width : platform::default_width;
  p.height = s.height ? s.height : platform::default_height;
  p.first = s.first;
  p.last = s.last;
  std::string failure;
  screen = platform::detect(p, failure);
  if (screen) {
    p.width = screen->maxx() + 1;
    p.height = screen->maxy() + 1;
    p.last = platform::last_column_drawn(p);
  }
  if (screen && !platform::keep_picture(p, failure)) {
    screen.reset();
    platform::note_open(false, failure);
    platform::result = platform::grNoLoadMem;
    return;
  }
  if (!screen) {
    platform::note_open(false, failure);
    platform::result = grNotDetected;
    return;
  }
  platform::drawn = p;
  platform::note_open(true);
  *driver = platform::detected_driver;
  *mode = platform::detected_mode;
  platform::result = grOk;
}

int16_t graphresult() {
  int16_t r = platform::result;
  platform::result = grOk;
  return r;
}

int16_t getmaxx() { return screen ? screen->maxx() : 0; }
int16_t getmaxy() { return screen ? screen->maxy() : 0; }
int16_t getmaxcolor() { return screen ? screen->maxcolor() : 0; }

int16_t first_column() { return static_cast<int16_t>(platform::drawn.first); }
int16_t last_column() { return static_cast<int16_t>(platform::drawn.last); }

void putpixel(int16_t x, int16_t y, int16_t color) {
  if (!screen) return;
  screen->put(x, y, color);
  if (platform::kept) platform::kept->put(x, y, color);
  if (--platform::put_countdown <= 0) {
    platform::put_countdown = platform::puts_per_service;
    screen->service();
  }
}

void column_drawn(int16_t x) {
  if (screen) screen->column_drawn(x);
}

void picture_complete() {
  if (!screen) return;
  screen->complete();
  platform::note_complete();
  if (!platform::kept) return;
  std::string failure;
  bool written = platform::save_png(platform::settings().output, *platform::kept,
                                    platform::record_of(platform::drawn), failure);
  platform::note_written(written, failure);
  platform::kept.reset();
}

void closegraph() {
  platform::kept.reset();
  screen.reset();
  platform::drawn = {};
}
