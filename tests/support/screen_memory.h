// A screen in memory, for the tests and benchmarks: the picture as the
// renderer drew it, pixel by pixel.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/run.h"
#include "platform/screens/screen.h"

namespace platform {

struct Canvas {
  Canvas(int16_t maxx, int16_t maxy, int16_t maxcolor)
      : maxx(maxx), maxy(maxy), maxcolor(maxcolor),
        pixels(static_cast<size_t>(maxx + 1) * static_cast<size_t>(maxy + 1), 0),
        rgb(pixels.size(), 0) {}

  int16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * (maxx + 1) + x]; }

  int16_t maxx, maxy, maxcolor;
  std::vector<int16_t> pixels;  // colour index as put, 0 where nothing was put
  std::vector<uint32_t> rgb;    // 24-bit colour as put (put_rgb), 0 where none was put
  uint32_t rgb_at(int x, int y) const { return rgb[static_cast<size_t>(y) * (maxx + 1) + x]; }
  long puts = 0;
  long rgb_puts = 0;
  int opens = 0;
  int closes = 0;
  std::function<void(int16_t x, int16_t y, int16_t color)> on_put;
};

// A factory of screens that all draw on the one canvas.
ScreenFactory memory_screens(std::shared_ptr<Canvas> canvas);

}  // namespace platform
