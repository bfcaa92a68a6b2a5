/*
 * Runs the renderers' own orbit for a single point and turns its fate into a verdict, which can
 * then be written as text. A view's point is first sorted into start value and parameter, then
 * followed to its end, with each step recorded on request. The text functions work only from the
 * finished trace or verdict and compute nothing anew.
 */
#include "explore/orbit.h"

#include <cstdio>

#include "render/fate.h"
#include "render/orbit.h"

namespace explore {

// The renderers' orbit without the tail, in full: it ends where it is seen
// to repeat itself, at the point seen again; its cycle is the fate's, exact
// or within the tolerance.
Trace orbit_of(double xs, double ys, double a, double b, double rmax, int16_t nmax, bool steps, bool real) {
  Trace o;
  auto visit = [&](int16_t k, double x, double y) {
    if (steps) o.steps.push_back(Step{k, x, y});
  };
  // The escape test is a template argument, so the run-time flag has to choose between two
  // instantiations; both feed the same visitor.
  render::Fate f = real ? render::follow<render::Way{.full = true, .real = true}>(xs, ys, a, b, rmax, nmax, visit)
                        : render::follow<render::Way{.full = true}>(xs, ys, a, b, rmax, nmax, visit);
  if (!f.left && f.cycle > 0) {
    o.verdict.ending = Ending::period;
    // A period of 0 with a cycle of 3 gives near and the step f.k; a period of 3 with the same
    // cycle gives an exact verdict at f.seen.
    o.verdict.k = f.period > 0 ? f.seen : f.k;
    o.verdict.p = f.cycle;
    o.verdict.near = f.cycle != f.period;
    o.verdict.r = f.mu.r;
    o.verdict.t = f.mu.t;
    return o;
  }
  o.verdict.ending = f.left ? Ending::escape : Ending::none;
  o.verdict.k = f.k;
  o.verdict.nf = f.left ? f.nf : 0;
  return o;
}

Trace orbit_at(const View& view, Point point, bool steps) {
  const platform::Picture& p = view.picture;
  bool real = p.escape == platform::Escape::real;
  if (p.plane == Plane::dynamic) return orbit_of(point.x, point.y, p.xs, p.ys, p.rmax, p.nmax, steps, real);
  return orbit_of(p.xs, p.ys, point.x, point.y, p.rmax, p.nmax, steps, real);
}

std::string verdict_text(const Verdict& v, const std::function<std::string(double)>& number, bool detail) {
  switch (v.ending) {
    case Ending::escape: return "escape " + std::to_string(v.k);
    case Ending::none: return "none " + std::to_string(v.k);
    case Ending::period:
      if (!detail) return "period " + std::to_string(v.p);
      return "period " + std::to_string(v.p) + (v.near ? " within tolerance" : "") + " at step " +
             std::to_string(v.k) + " multiplier " + number(v.r) + " " + number(v.t);
  }
  return "";
}

std::string verdict_text(const Verdict& v) {
  return verdict_text(
      v,
      [](double x) {
        // Seventeen significant digits read back as the same double, and the longest such text, 24
        // characters, fits the buffer.
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", x);
        return std::string(text);
      },
      true);
}

std::string orbit_text(const Trace& orbit) {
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
