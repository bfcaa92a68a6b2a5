// Graphics services: the run's screen, and the original's calls that reach
// it. Detection picks the first screen that can be had, a window, else the
// terminal, unless the command line asked for another screen or size.
// Where a file is asked for, every pixel put goes to its picture too,
// which is written once the picture is complete.
#include "platform/graphics.h"

#include <new>
#include <string>

#include "platform/files/exr.h"
#include "platform/files/output.h"
#include "platform/files/png.h"
#include "platform/files/record.h"
#include "platform/reads/printable.h"
#include "platform/run.h"
#include "platform/screens/screen.h"

namespace platform {
namespace {

// What the open reports when the picture for the file cannot be had.
constexpr int16_t grNoLoadMem = -5;

// What the detected screen reports as its driver and mode: VGA, VGAHI.
constexpr int16_t detected_driver = 9;
constexpr int16_t detected_mode = 2;

// Why the explorer has no terminal to draw on.
constexpr char no_terminal[] = "no terminal on standard output, standard input or /dev/tty";

// The screen of the settings, for detect.
std::unique_ptr<Screen> open_screen(const Settings& s, KeyQueue& typed, const Picture& p, std::string& failure) {
  // iTerm2's images are PNG files, written as the picture's are.
  const bool rgb = p.colours != Colours::classic;
  TerminalNeeds terminal{s, typed, write_png_band, write_png_band_rgb, rgb};
  bool sized = s.width != 0;
  bool file = !s.output.empty() || !s.raw.empty();
  // The terminal takes the grid of --size, but no stripe of it.
  int width, height;
  bool terminal_sized = size_asked(s, width, height) && s.first == 0 && s.last < 0;
  std::unique_ptr<Screen> found;
  switch (s.screen) {
    case ScreenKind::automatic:
      // The window; else the terminal, at its own grid or at that of
      // --size (a picture of --size for a file has no screen then); the
      // explorer has no other. Else, for a file, no screen at all.
      if ((found = open_window_screen(p.width, p.height, s.explore, rgb))) break;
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
      found = open_window_screen(p.width, p.height, s.explore, rgb);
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

}  // namespace

// The screen asked for, for picture p at the grid asked for; with the
// reason when it cannot be had, or an empty reason where the original ends
// silently (no screen found).
std::unique_ptr<Screen> Run::detect(const Picture& p, std::string& failure) {
  if (screens_) return screens_();
  std::unique_ptr<Screen> found;
  try {
    found = open_screen(settings_, keyboard_.queue, p, failure);
  } catch (const GridUnheld& unheld) {
    // Not another screen instead: the picture asked for is not had.
    failure = unheld_grid_text(unheld.width, unheld.height);
  }
  return found;
}

Run::Opened Run::open(Picture p) {
  kept_.reset();
  raw_.reset();
  screen_.reset();
  p.width = settings_.width ? settings_.width : default_width;
  p.height = settings_.height ? settings_.height : default_height;
  p.first = settings_.first;
  p.last = settings_.last;
  std::string failure;
  screen_ = detect(p, failure);
  if (!screen_) {
    outcome_.note_open(false, failure);
    return opened_ = Opened::no_screen;
  }
  p.width = screen_->maxx() + 1;
  p.height = screen_->maxy() + 1;
  p.last = last_column_drawn(p);
  // The picture for the file, and the readings for the raw file, of the
  // columns that are drawn.
  try {
    if (!settings_.output.empty()) kept_ = std::make_unique<PackedPicture>(p.first, p.last, p.height, p.colours != Colours::classic);
    if (!settings_.raw.empty()) raw_ = std::make_unique<RawPicture>(p.first, p.last, p.height);
  } catch (const std::bad_alloc&) {
    kept_.reset();
    screen_.reset();
    outcome_.note_open(false, unheld_grid_text(p.width, p.height));
    return opened_ = Opened::no_memory;
  }
  drawn_ = p;
  outcome_.note_open(true);
  return opened_ = Opened::ok;
}

void Run::put_reading(int16_t x, int16_t y, const render::Reading& reading) {
  if (raw_) raw_->put(x, y, reading);
}

void Run::put(int16_t x, int16_t y, int16_t colour) {
  if (!screen_) return;
  screen_->put(x, y, colour);
  if (kept_) kept_->put(x, y, colour);
  count_put();
}

void Run::put_rgb(int16_t x, int16_t y, uint32_t rgb) {
  if (!screen_) return;
  screen_->put_rgb(x, y, rgb);
  if (kept_) kept_->put_rgb(x, y, rgb);
  count_put();
}

void Run::count_put() {
  if (--put_countdown_ <= 0) {
    put_countdown_ = puts_per_service;
    screen_->service();
  }
}

void Run::complete() {
  if (!screen_) return;
  screen_->complete();
  outcome_.note_complete();
  if (!kept_ && !raw_) return;
  // Each file asked for is written, whether or not the other was.
  std::string failure, raw_failure;
  bool written = !kept_ || save_png(settings_.output, *kept_, record_of(drawn_), new_file_mode_, failure);
  kept_.reset();
  if (raw_ && !save_exr(settings_.raw, *raw_, drawn_.width, raw_record_of(drawn_), new_file_mode_, raw_failure)) {
    failure += (failure.empty() ? "" : "; ") + raw_failure;
    written = false;
  }
  raw_.reset();
  outcome_.note_written(written, failure);
}

void Run::close() {
  kept_.reset();
  raw_.reset();
  screen_.reset();
  drawn_ = {};
}

}  // namespace platform

using platform::held_run;

void describe_picture(char mode, double xs, double ys, double xmin, double xmax, double ymin,
                      double ymax, double rmax, int16_t nmax, bool dynamic) {
  platform::Picture p{mode, xs, ys, xmin, xmax, ymin, ymax, rmax, nmax,
                      dynamic ? platform::Plane::dynamic : platform::Plane::parameter};
  // The colouring and the escape test are the run's, from its settings.
  p.colours = held_run().settings().colours;
  p.escape = held_run().settings().escape;
  held_run().describe(p);
}

void initgraph(int16_t* driver, int16_t* mode, const char* /*path*/) {
  platform::Run& run = held_run();
  if (run.open(run.take_described()) != platform::Run::Opened::ok) return;
  *driver = platform::detected_driver;
  *mode = platform::detected_mode;
}

int16_t graphresult() {
  switch (held_run().take_opened()) {
    case platform::Run::Opened::ok: break;
    case platform::Run::Opened::no_screen: return grNotDetected;
    case platform::Run::Opened::no_memory: return platform::grNoLoadMem;
  }
  return grOk;
}

int16_t getmaxx() {
  platform::Screen* screen = held_run().screen();
  return screen ? screen->maxx() : 0;
}
int16_t getmaxy() {
  platform::Screen* screen = held_run().screen();
  return screen ? screen->maxy() : 0;
}
int16_t getmaxcolor() {
  platform::Screen* screen = held_run().screen();
  return screen ? screen->maxcolor() : 0;
}

int16_t first_column() { return static_cast<int16_t>(held_run().drawn().first); }
int16_t last_column() { return static_cast<int16_t>(held_run().drawn().last); }

void putpixel(int16_t x, int16_t y, int16_t color) { held_run().put(x, y, color); }
void putpixel_rgb(int16_t x, int16_t y, uint32_t rgb) { held_run().put_rgb(x, y, rgb); }

bool readings_kept() { return held_run().readings_kept(); }
void putpixel_reading(int16_t x, int16_t y, const render::Reading& reading) { held_run().put_reading(x, y, reading); }

void column_drawn(int16_t x) {
  if (platform::Screen* screen = held_run().screen()) screen->column_drawn(x);
}

void picture_complete() { held_run().complete(); }

void closegraph() { held_run().close(); }
