#include "explore/orbit.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "invar/seen.h"
#include "program/map.h"

namespace explore {
namespace {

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
  Seen seen;
  forget(seen);
  double x = xs, y = ys;
  int16_t k = 0;

  if (steps) o.steps.push_back(Step{k, x, y});
  while (inside(x, y, rmax) && k < nmax) {
    int p = period(seen, x, y, k);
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

std::string verdict_text(const Verdict& v, const std::function<std::string(double)>& number, bool detail) {
  switch (v.fate) {
    case Fate::escape: return "escape " + std::to_string(v.k);
    case Fate::none: return "none " + std::to_string(v.k);
    case Fate::period:
      if (!detail) return "period " + std::to_string(v.p);
      return "period " + std::to_string(v.p) + " at step " + std::to_string(v.k) + " multiplier " + number(v.r) +
             " " + number(v.t);
  }
  return "";
}

std::string verdict_text(const Verdict& v) {
  return verdict_text(
      v,
      [](double x) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", x);
        return std::string(text);
      },
      true);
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
