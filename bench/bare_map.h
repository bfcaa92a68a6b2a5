// The picture the renderer benchmarks draw, -4..4 x -3..3, radius 50, at
// most 100 steps, and the bare map along its orbits: the renderer's loops,
// parameters and disc test with nothing but fktX and fktY inside.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "render/map.h"

namespace picture {

constexpr int16_t nmax = 100;
constexpr double xs = 0, ys = 0, xmin = -4, xmax = 4, ymin = -3, ymax = 3, rmax = 50;

// The steps of all orbits of column l of the picture on a grid of
// (width + 1) x (height + 1), at most n steps each.
inline long bare_column(int16_t l, int16_t width, int16_t height, int16_t n = nmax) {
  const double dx = xmax - xmin, dy = ymax - ymin;
  double a = xmin + (long double)l * dx / (int16_t)(width + 1);
  long steps = 0;
  for (int m = 0; m <= height; m++) {
    double b = ymin + (long double)(int16_t)(height - m) * dy / (int16_t)(height + 1);
    double x = xs, y = ys;
    int16_t k = 0;
    while ((long double)rmax * rmax > (long double)x * x + (long double)y * y && k < n) {
      double xn = fktX(x, y, a, b);
      double yn = fktY(x, y, a, b);
      x = xn;
      y = yn;
      k++;
    }
    steps += k;
    benchmark::DoNotOptimize(k);
  }
  return steps;
}

// The steps of all orbits of the picture.
inline long bare_map(int16_t width, int16_t height, int16_t n = nmax) {
  long steps = 0;
  for (int l = 0; l <= width; l++) steps += bare_column(static_cast<int16_t>(l), width, height, n);
  return steps;
}

}  // namespace picture
