// The colourings of a fate, the multiplier of a cycle, and the quantiser
// of the tail.
#include "render/fate.h"

#include <algorithm>
#include <cfloat>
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

namespace {

// The product of the points of a cycle, in the extended format. A cycle of
// thousands of points can leave the range even of the extended format, so
// it is kept as a mantissa and a power of two (a product scaled by powers
// of two only, each exact).
struct Product {
  long double re = 1, im = 0;
  int scale = 0;

  void times(double x, double y) {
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
  }

  Multiplier value() const {
    Multiplier v;
    long double modulus = std::hypot(re, im);
    v.r = (double)std::scalbn(modulus, scale);
    long double turns = std::atan2(im, re) / (2 * std::numbers::pi_v<long double>);
    double t = (double)turns;
    // -0.5 and 0.5 are the same turn, as are -0 and 0; arg mu / 2pi is taken
    // in (-0.5, 0.5].
    v.t = t <= -0.5 ? 0.5 : t == 0 ? 0.0 : t;
    return v;
  }
};

}  // namespace

double slog(double x) {
  double h = 0;

  if (x != x) return x;
  if (x <= 0) return std::exp(x) - 2;
  if (x > DBL_MAX) {
    x = DBL_MAX;
    h = 1;
  }
  while (x > 1) {
    x = std::log(x);
    h += 1;
  }
  return h + x - 1;
}

namespace {

// The height of a point for the escape test: H of |z| for the disc, of
// Re z for the real part.
double height(double x, double y, bool real) {
  return slog(real ? x : (double)std::sqrt((long double)x * x + (long double)y * y));
}

// The escape fraction of an orbit that left after k steps: where on the way
// from its last point inside (the point after k - 1 steps) to its first
// outside the orbit crossed the test's bound, in heights, so that two
// neighbours whose k differ by one get nearly the same k + nf
// (docs/arithmetic.md). In [0, 1).
float escape_fraction(const Fate& f, const Disc& d, bool real) {
  double out = height(f.x, f.y, real), bound = real ? d.real_height : d.disc_height;
  double in = f.k > 0 ? height(f.px, f.py, real) : out - 1;
  float nf = (float)((bound - in) / (out - in));
  if (!(nf >= 0)) return 0;  // not a number too
  if (nf >= 1) return std::nextafter(1.0f, 0.0f);
  return nf;
}

// Point p lies within the tolerance of point q: each coordinate within
// near_tolerance times the larger of 1 and p's largest coordinate.
bool near(const double* p, const double* q) {
  double ax = std::fabs(p[0]), ay = std::fabs(p[1]);
  double scale = ax > ay ? ax : ay;
  double within = near_tolerance * (scale > 1 ? scale : 1);
  return std::fabs(p[0] - q[0]) <= within && std::fabs(p[1] - q[1]) <= within;
}

// The exact cycle of period f.period through the last point: its smallest
// period, a divisor of the exact one up to longest_near whose points lie
// within the tolerance of those a period before (a cycle of a shorter one
// gone round more than once in rounding), else the exact one; and its
// multiplier. Of a cycle longer than kept_last the first kept_last points
// are compared.
void exact_cycle(Fate& f) {
  double points[kept_last][2];
  int period = f.period, kept = std::min(period, kept_last);
  double x = f.x, y = f.y;
  Product all;
  for (int j = 0; j < period; j++) {
    if (j < kept) points[j][0] = x, points[j][1] = y;
    all.times(x, y);
    double xn = fktX(x, y, f.a, f.b);
    double yn = fktY(x, y, f.a, f.b);
    x = xn;
    y = yn;
  }
  f.cycle = period;
  f.mu = all.value();
  for (int d = 1; d <= longest_near && d < period; d++) {
    if (period % d != 0) continue;
    int j = 0;
    while (j + d < kept && near(points[j + d], points[j])) j++;
    if (j + d < kept) continue;
    Product part;
    for (j = 0; j < d; j++) part.times(points[j][0], points[j][1]);
    f.cycle = d;
    f.mu = part.value();
    return;
  }
}

// The smallest period d up to longest_near of an orbit that made all its
// k steps without repeating itself exactly: the points after the last
// near_window steps each within the tolerance of the point d steps before
// it (so it needs k >= near_window + d); its multiplier the product of
// its last d points.
void near_cycle(Fate& f, const double (*last)[2]) {
  int k = f.k;
  for (int d = 1; d <= longest_near && k - near_window + 1 - d >= 1; d++) {
    // the last point first, then from the oldest of the window, the least
    // settled
    if (!near(last[k % kept_last], last[(k - d) % kept_last])) continue;
    int j = k - near_window + 1;
    while (j < k && near(last[j % kept_last], last[(j - d) % kept_last])) j++;
    if (j < k) continue;
    Product part;
    for (j = k - d + 1; j <= k; j++) part.times(last[j % kept_last][0], last[j % kept_last][1]);
    f.cycle = d;
    f.mu = part.value();
    return;
  }
}

}  // namespace

// The map's derivative at a point is the next point, so the multiplier is
// the product of the period points of the cycle.
Multiplier multiplier_of(const Fate& f) {
  double x = f.x, y = f.y;
  Product p;
  for (int j = 0; j < f.period; j++) {
    p.times(x, y);
    double xn = fktX(x, y, f.a, f.b);
    double yn = fktY(x, y, f.a, f.b);
    x = xn;
    y = yn;
  }
  return p.value();
}

void fill(Fate& f, const double (*last)[2], const Disc& d, bool real) {
  f.full = true;
  f.nf = 0;
  f.cycle = 0;
  f.mu = {};
  if (f.left)
    f.nf = escape_fraction(f, d, real);
  else if (f.period > 0)
    exact_cycle(f);
  else if (last)
    near_cycle(f, last);
}

Reading reading_of(const Fate& f) {
  Reading r;
  r.n = (uint32_t)f.k;
  int p = f.full ? f.cycle : f.period;
  Multiplier m;
  if (p > 0) m = f.full ? f.mu : multiplier_of(f);
  r.nf = f.full ? f.nf : 0;
  if (p > 0) {
    r.p = (uint32_t)p;
    r.mr = (float)m.r;
    r.mt = (float)m.t;
    if (r.mt <= -0.5f) r.mt = 0.5f;  // rounded onto the turn's other end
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
