// The pictures as the step-by-step loop draws them: every step of every
// orbit made, column by column on one thread, with one tail buffer for the
// whole period picture. The reference that the renderers must equal pixel
// for pixel, however they share out and shorten the work.
#pragma once

#include <cstdint>
#include <vector>

struct ClassicPicture {
  std::vector<int16_t> pixels;  // row by row, 0 where nothing is painted
  long steps = 0;               // steps made by all orbits
};

// On a grid of (width + 1) x (height + 1) pixels with colours 1 .. cmax;
// the escape-time picture (standard) or the period picture; of the
// parameter plane (each pixel's point the parameter, every orbit from
// (xs, ys)), or with dynamic of the dynamic plane (each pixel's point the
// start value, (xs, ys) the parameter of every orbit).
ClassicPicture classic_picture(bool standard, int16_t width, int16_t height, int16_t cmax,
                               double xs, double ys, double xmin, double xmax, double ymin,
                               double ymax, double rmax, int16_t nmax, bool dynamic = false);
