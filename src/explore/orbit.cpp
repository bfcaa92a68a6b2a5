#include "explore/orbit.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "program/map.h"

namespace explore {
namespace {

bool inside(double x, double y, double rmax) {
  return (long double)rmax * rmax > (long double)x * x + (long double)y * y;
}

// The points an orbit has stood on, to see it come back to one bit for bit:
// the last eight, and one kept at steps 8, 16, 32, ... and looked for until
// the next is kept. A point is seen again at the same step, with the same
// period, as the renderers see it.
struct Seen {
  uint64_t x[8], y[8];  // the point after step s at s % 8
  uint64_t kx, ky;      // the point kept, after step kept
  int kept, next;
};

// A quiet NaN: no point that an orbit steps from is one.
constexpr uint64_t no_point = 0x7ff8000000000001;

Seen nothing_seen() {
  Seen s;
  for (int i = 0; i < 8; i++) s.x[i] = s.y[i] = no_point;
  s.kx = s.ky = no_point;
  s.kept = 0;
  s.next = 8;
  return s;
}

// The point after k steps: the period p > 0 when it is the point after
// k - p steps, else 0 (and it is remembered).
int seen_again(Seen& s, double x, double y, int k) {
  uint64_t bx = std::bit_cast<uint64_t>(x), by = std::bit_cast<uint64_t>(y);
  for (int p = 1; p <= 8; p++)
    if (s.x[(k - p) & 7] == bx && s.y[(k - p) & 7] == by) return p;
  if (bx == s.kx && by == s.ky) return k - s.kept;
  s.x[k & 7] = bx;
  s.y[k & 7] = by;
  if (k == s.next) {
    s.kx = bx;
    s.ky = by;
    s.kept = k;
    s.next = 2 * k;
  }
  return 0;
}

// The multiplier of the cycle of period p through (x, y): the map's
// derivative at a point is the next point, so it is the product of the p
// points of the cycle, in the extended format. A cycle of thousands of
// points can leave the range even of that format, so the product is kept as
// a mantissa and a power of two (a product scaled by powers of two only,
// each exact).
void multiplier(double x, double y, double a, double b, int p, Verdict& v) {
  long double re = 1, im = 0;
  int scale = 0;
  for (int j = 0; j < p; j++) {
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
    double xn = fktX(x, y, a, b);
    double yn = fktY(x, y, a, b);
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
}

}  // namespace

Orbit orbit_of(double xs, double ys, double a, double b, double rmax, int16_t nmax, bool steps) {
  Orbit o;
  Seen seen = nothing_seen();
  double x = xs, y = ys;
  int16_t k = 0;

  if (steps) o.steps.push_back(Step{k, x, y});
  while (inside(x, y, rmax) && k < nmax) {
    int p = seen_again(seen, x, y, k);
    if (p > 0) {
      o.verdict.fate = Fate::period;
      o.verdict.k = k;
      o.verdict.p = p;
      multiplier(x, y, a, b, p, o.verdict);
      return o;
    }
    double xn = fktX(x, y, a, b);
    double yn = fktY(x, y, a, b);
    x = xn;
    y = yn;
    k++;
    if (steps) o.steps.push_back(Step{k, x, y});
  }
  o.verdict.fate = inside(x, y, rmax) ? Fate::none : Fate::escape;
  o.verdict.k = k;
  return o;
}

Orbit orbit_at(const View& view, Point point, bool steps) {
  const platform::Picture& p = view.picture;
  if (p.plane == Plane::dynamic) return orbit_of(point.x, point.y, p.xs, p.ys, p.rmax, p.nmax, steps);
  return orbit_of(p.xs, p.ys, point.x, point.y, p.rmax, p.nmax, steps);
}

std::string verdict_text(const Verdict& v) {
  switch (v.fate) {
    case Fate::escape: return "escape " + std::to_string(v.k);
    case Fate::none: return "none " + std::to_string(v.k);
    case Fate::period: {
      char text[96];
      std::snprintf(text, sizeof text, "period %d at step %d multiplier %.17g %.17g", v.p, v.k, v.r, v.t);
      return text;
    }
  }
  return "";
}

std::string orbit_text(const Orbit& orbit) {
  std::string s;
  char line[80];
  for (const Step& step : orbit.steps) {
    std::snprintf(line, sizeof line, "%d %.17g %.17g\n", step.k, step.x, step.y);
    s += line;
  }
  s += "verdict: " + verdict_text(orbit.verdict) + "\n";
  return s;
}

}  // namespace explore
