// The 24-bit colourings of a fate in full: by the period of its cycle, by
// its multiplier, by its continuous escape value. Each is a function of the
// fate alone, as the original's two pictures are (fate.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/fate.h"

namespace render {
namespace {

// 0xRRGGBB of red, green and blue in [0, 1].
uint32_t rgb(double r, double g, double b) {
  auto byte = [](double v) { return (uint32_t)(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Of hue h in turns, saturation s and value v in [0, 1].
uint32_t hsv(double h, double s, double v) {
  h = (h - std::floor(h)) * 6;
  int sector = std::min((int)h, 5);
  double f = h - sector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: return rgb(v, t, p);
    case 1: return rgb(q, v, p);
    case 2: return rgb(p, v, t);
    case 3: return rgb(p, q, v);
    case 4: return rgb(t, p, v);
    default: return rgb(v, p, q);
  }
}

// A cycle of the escape value v = k + nf on a scale of its logarithm, in
// [0, 1]: continuous in v, up and down again for each fourfold of 1 + v
// (smoothed at the turns), so that pictures of any NMAX spread their escape
// values alike.
double wave(const Fate& f) {
  double v = f.k + (double)f.nf;
  double t = std::log2(1 + v) / 2;
  t -= std::floor(t);
  double w = 1 - std::fabs(2 * t - 1);
  return w * w * (3 - 2 * w);
}

// The dark shade of an escape value in the period colouring: blue-grey, no
// channel above 0x4d, below every colour of a period.
uint32_t dark(const Fate& f) {
  double w = wave(f);
  return rgb(0.06 + 0.16 * w, 0.07 + 0.18 * w, 0.10 + 0.20 * w);
}

// The periods 1 to 8, each clearly apart from the others.
constexpr uint32_t first_periods[8] = {
    0x3c78f0,  // 1 blue
    0x3cc85a,  // 2 green
    0xf0d23c,  // 3 yellow
    0xdc2846,  // 4 red
    0xb45ae6,  // 5 violet
    0x28e6e6,  // 6 cyan
    0xf07814,  // 7 orange
    0xf08cc8,  // 8 pink
};

uint32_t period_colour_of(const Fate& f, int16_t) {
  if (f.left) return dark(f);
  if (f.cycle <= 0) return 0;
  return period_colour(f.cycle);
}

uint32_t multiplier_colour_of(const Fate& f, int16_t) {
  if (f.left) {
    double g = 0.12 + 0.48 * wave(f);
    return rgb(g, g, g);
  }
  if (f.cycle <= 0) return 0;
  double r = std::clamp(f.mu.r, 0.0, 1.0);
  if (r != r) r = 1;  // not a number: the boundary's colour
  double edge = std::clamp((r - 0.85) / 0.15, 0.0, 1.0);
  edge = edge * edge * (3 - 2 * edge);  // toward white at the boundary
  return hsv(f.mu.t, 0.9 * (1 - 0.85 * edge), 0.3 + 0.7 * r);
}

uint32_t smooth_colour_of(const Fate& f, int16_t) {
  if (!f.left) return 0;
  double w = wave(f);
  // dark blue through white to gold and back
  return rgb(0.05 + 0.95 * w, 0.10 + 0.80 * w, 0.35 + 2.4 * w * (1 - w));
}

}  // namespace

uint32_t period_colour(int p) {
  if (p >= 1 && p <= 8) return first_periods[p - 1];
  if (p > longest_near || p < 1) return 0xffffff;
  // the golden angle round the wheel, three saturations and values in turn
  double h = 0.05 + p * 0.38196601125010515;
  return hsv(h, 0.50 + 0.18 * (p % 3), 0.72 + 0.14 * ((p / 3) % 3));
}

Colouring period_colours() { return Colouring{period_colour_of, 0, false, true}; }
Colouring multiplier_colours() { return Colouring{multiplier_colour_of, 0, false, true}; }
Colouring smooth_colours() { return Colouring{smooth_colour_of, 0, false, true}; }

}  // namespace render
