// An explorer's view of the mode and the eight values on a grid, as the
// tests and benchmarks write them down.
#pragma once

#include <cstdint>

#include "explore/view.h"

inline explore::View view_of(char mode, double xs, double ys, double xmin, double xmax, double ymin, double ymax,
                             double rmax, int16_t nmax, int width, int height) {
  explore::View v;
  v.picture = {.mode = mode, .xs = xs, .ys = ys, .xmin = xmin, .xmax = xmax, .ymin = ymin, .ymax = ymax,
               .rmax = rmax, .nmax = nmax, .width = width, .height = height};
  return v;
}
