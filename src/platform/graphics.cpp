// Graphics services: detection picks the first screen that can be had,
// a window, else the terminal.
#include "platform/graphics.h"

#include "platform/console.h"
#include "platform/screen.h"

namespace platform {
namespace {

std::unique_ptr<Screen> screen;
int16_t result = grOk;
ScreenFactory factory;

// While pixels are put without keyboard polls in between (orbits that make
// no step), the screen is still serviced every so many pixels.
constexpr int puts_per_service = 4096;
int put_countdown = puts_per_service;

// What the detected screen reports as its driver and mode: VGA, VGAHI.
constexpr int16_t detected_driver = 9;
constexpr int16_t detected_mode = 2;

std::unique_ptr<Screen> detect() {
  if (factory) return factory();
  if (auto window = open_window_screen()) return window;
  return open_terminal_screen();
}

}  // namespace

void set_screen_factory(ScreenFactory f) { factory = std::move(f); }

Screen* current_screen() { return screen.get(); }

}  // namespace platform

using platform::screen;

void initgraph(int16_t* driver, int16_t* mode, const char* /*path*/) {
  screen.reset();
  screen = platform::detect();
  if (!screen) {
    platform::result = grNotDetected;
    return;
  }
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
  if (--platform::put_countdown <= 0) {
    platform::put_countdown = platform::puts_per_service;
    screen->service();
  }
}

void picture_complete() {
  if (screen) screen->complete();
}

void closegraph() { screen.reset(); }
