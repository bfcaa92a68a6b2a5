// Graphics services: detection picks the first screen that can be had,
// a window, else the terminal, unless the command line asked for another
// screen or size. Where a file is asked for, every pixel put goes to its
// picture too, which is written once the picture is complete.
#include "platform/graphics.h"

#include <new>
#include <optional>

#include "platform/console.h"
#include "platform/files/output.h"
#include "platform/screens/screen.h"

namespace platform {
namespace {

std::unique_ptr<Screen> screen;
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

constexpr int default_width = 640;
constexpr int default_height = 480;

// The screen asked for; with the reason when it cannot be had, or an empty
// reason where the original ends silently (no screen found).
std::unique_ptr<Screen> detect(std::string& failure) {
  if (factory) return factory();
  const PictureRequest& r = picture_request();
  int width = r.width ? r.width : default_width;
  int height = r.height ? r.height : default_height;
  bool file = !r.output.empty();
  std::unique_ptr<Screen> found;
  switch (r.screen) {
    case ScreenKind::automatic:
      // The window; else the terminal, whose grid is its own; else, for a
      // file, no screen at all.
      if ((found = open_window_screen(width, height))) break;
      if (!r.width && (found = open_terminal_screen())) break;
      if (file) found = open_no_screen(width, height, r.first, r.last);
      else if (!r.size_from.empty())
        failure = "no window for the picture of " + printable(r.size_from) + " at its size " +
                  std::to_string(width) + "x" + std::to_string(height) +
                  " (no display reachable; --screen terminal draws it at the terminal's size)";
      else if (r.width) failure = "no window for a picture of a given size (no display reachable)";
      break;
    case ScreenKind::window:
      found = open_window_screen(width, height);
      if (!found) failure = "no window (no display reachable, or built without SDL2)";
      break;
    case ScreenKind::terminal:
      found = open_terminal_screen();
      if (!found) failure = "no terminal screen (standard output is not a terminal)";
      break;
    case ScreenKind::none:
      found = open_no_screen(width, height, r.first, r.last);
      break;
  }
  return found;
}

// The last column drawn, of a grid that is width wide.
int last_column_of(const PictureRequest& r, int width) {
  return r.last < 0 || r.last >= width ? width - 1 : r.last;
}

// The picture for the file, of the columns that are drawn; false when the
// memory cannot be had.
bool keep_picture(std::string& failure) {
  const PictureRequest& r = picture_request();
  if (r.output.empty()) return true;
  int width = screen->maxx() + 1, height = screen->maxy() + 1;
  int last = last_column_of(r, width);
  try {
    kept.emplace(r.first, last, height);
  } catch (const std::bad_alloc&) {
    failure = "not enough memory for a picture of " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  return true;
}

// The text chunks of the file.
PngTexts texts_of_picture() {
  const PictureRequest& r = picture_request();
  int width = screen->maxx() + 1, height = screen->maxy() + 1;
  PngTexts texts{{"Software", "expiter " EXPITER_VERSION}};
  std::string values = values_text();
  if (!values.empty()) texts.emplace_back("expiter", values);
  texts.emplace_back("expiter size", std::to_string(width) + "x" + std::to_string(height));
  int last = last_column_of(r, width);
  if (r.first > 0 || last < width - 1)
    texts.emplace_back("expiter columns", std::to_string(r.first) + ":" + std::to_string(last));
  return texts;
}

}  // namespace

void set_screen_factory(ScreenFactory f) { factory = std::move(f); }

Screen* current_screen() { return screen.get(); }

}  // namespace platform

using platform::screen;

void initgraph(int16_t* driver, int16_t* mode, const char* /*path*/) {
  platform::kept.reset();
  screen.reset();
  std::string failure;
  screen = platform::detect(failure);
  if (screen && !platform::keep_picture(failure)) {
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
  bool written = platform::save_png(platform::picture_request().output, *platform::kept,
                                    platform::texts_of_picture(), failure);
  platform::note_written(written, failure);
  platform::kept.reset();
}

void closegraph() {
  platform::kept.reset();
  screen.reset();
}
