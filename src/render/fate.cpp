// The colourings of a fate, the multiplier of a cycle, and the quantiser
// of the tail.
#include "render/fate.h"

#include <cmath>
#include <numbers>

#include "render/map.h"
#include "render/orbit.h"

namespace render {
namespace {

uint32_t steps_colour(const Fate& f, int16_t largest) {
  return f.k < f.nmax ? (uint32_t)(f.k % largest + 1) : 0;
}

uint32_t tail_colour(const Fate& f, int16_t) {
  int16_t i;

  if (f.k != f.nmax) return 0;
  i = 1;
  while (i < 8 && (f.tail[i][0] != f.tail[0][0] || f.tail[i][1] != f.tail[0][1])) i++;
  return (uint32_t)i;
}

}  // namespace

Colouring escape_time(int16_t largest) { return Colouring{steps_colour, largest, false}; }

Colouring period_of_tail() { return Colouring{tail_colour, 1, true}; }

// The map's derivative at a point is the next point, so the multiplier is
// the product of the period points of the cycle. A cycle of thousands of
// points can leave the range even of the extended format, so the product
// is kept as a mantissa and a power of two (a product scaled by powers of
// two only, each exact).
Multiplier multiplier_of(const Fate& f) {
  Multiplier v;
  double x = f.x, y = f.y;
  long double re = 1, im = 0;
  int scale = 0;
  for (int j = 0; j < f.period; j++) {
    long double r = re * x - im * y;
    long double i = re * y + im * x;
    re = r;
    im = i;
    long double big = std::fmax(std::fabs(re), std::fabs(im));
    if (big != 0 && std::isfinite(big)) {
      int e = std::ilogb(big);
      re = std::scalbn(re, -e);
      im = std::scalbn(im, -e);
      scale += e;
    }
    double xn = fktX(x, y, f.a, f.b);
    double yn = fktY(x, y, f.a, f.b);
    x = xn;
    y = yn;
  }
  long double modulus = std::hypot(re, im);
  v.r = (double)std::scalbn(modulus, scale);
  long double turns = std::atan2(im, re) / (2 * std::numbers::pi_v<long double>);
  double t = (double)turns;
  // -0.5 and 0.5 are the same turn, as are -0 and 0; arg mu / 2pi is taken
  // in (-0.5, 0.5].
  v.t = t <= -0.5 ? 0.5 : t == 0 ? 0.0 : t;
  return v;
}

Reading reading_of(const Fate& f) {
  Reading r;
  r.n = (uint32_t)f.k;
  if (f.period > 0) {
    Multiplier m = multiplier_of(f);
    r.p = (uint32_t)f.period;
    r.mr = (float)m.r;
    r.mt = (float)m.t;
  }
  return r;
}

int16_t q(double v) {
  long double p = (long double)v * 10000.0L;
  int64_t t = INT64_MIN;

  if (p > -9223372036854775808.0L - 1.0L && p < 9223372036854775808.0L) t = (int64_t)p;
  return (int16_t)(uint16_t)(uint64_t)t;
}

}  // namespace render
