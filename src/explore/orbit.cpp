#include "explore/orbit.h"

#include <cstdio>

#include "render/fate.h"
#include "render/orbit.h"

namespace explore {

// The renderers' orbit without the tail: it ends where it is seen to
// repeat itself, at the point seen again.
Trace orbit_of(double xs, double ys, double a, double b, double rmax, int16_t nmax, bool steps) {
  Trace o;
  render::Fate f = render::follow<false>(xs, ys, a, b, rmax, nmax, [&](int16_t k, double x, double y) {
    if (steps) o.steps.push_back(Step{k, x, y});
  });
  if (f.period > 0) {
    render::Multiplier mu = render::multiplier_of(f);
    o.verdict.ending = Ending::period;
    o.verdict.k = f.seen;
    o.verdict.p = f.period;
    o.verdict.r = mu.r;
    o.verdict.t = mu.t;
    return o;
  }
  o.verdict.ending = f.left ? Ending::escape : Ending::none;
  o.verdict.k = f.k;
  return o;
}

Trace orbit_at(const View& view, Point point, bool steps) {
  const platform::Picture& p = view.picture;
  if (p.plane == Plane::dynamic) return orbit_of(point.x, point.y, p.xs, p.ys, p.rmax, p.nmax, steps);
  return orbit_of(p.xs, p.ys, point.x, point.y, p.rmax, p.nmax, steps);
}

std::string verdict_text(const Verdict& v, const std::function<std::string(double)>& number, bool detail) {
  switch (v.ending) {
    case Ending::escape: return "escape " + std::to_string(v.k);
    case Ending::none: return "none " + std::to_string(v.k);
    case Ending::period:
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
