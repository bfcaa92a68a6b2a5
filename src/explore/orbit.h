// What one orbit does: the verdict of --orbit and of the explorer's status
// line. The orbit is the renderers' own, step for step: from the start
// value, while the point lies strictly inside the disc (rmax * rmax >
// x * x + y * y, in the extended format) and fewer than nmax steps are
// made, the next point is (fktX(x, y, a, b), fktY(x, y, a, b)). It repeats
// itself where a point comes back bit for bit; that is seen as the
// renderers see it: among the last eight points at once, and for a longer
// cycle at a point kept at steps 8, 16, 32, ... (Brent's method).
//
// The text of --orbit, one line a step and a last line for the verdict,
// every number in "%.17g":
//   K X Y                                   the point after K steps, from 0
//   verdict: escape K                       the point after K steps lies on
//                                           or outside the disc (with
//                                           K = NMAX too, which the escape-
//                                           time picture leaves black)
//   verdict: period P at step K multiplier R T
//                                           the point after K steps is the
//                                           point after K - P steps, bit for
//                                           bit; R = |mu|, T = arg mu / 2pi
//                                           in (-0.5, 0.5], mu the product of
//                                           the P points of the cycle
//   verdict: none N                         N steps made, neither
// The steps listed are those the renderer makes before it stops: up to the
// point outside the disc, the point seen again, or the point after NMAX
// steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explore/view.h"

namespace explore {

enum class Fate { escape, period, none };

struct Verdict {
  Fate fate = Fate::none;
  int16_t k = 0;  // escape: the step outside; period: the step seen again; none: the steps made
  int p = 0;      // the period
  double r = 0, t = 0;  // the multiplier: its modulus, and its argument in turns
};

struct Step {
  int16_t k;
  double x, y;
};

struct Orbit {
  std::vector<Step> steps;
  Verdict verdict;
};

// The orbit from (xs, ys) with the parameter (a, b); with steps false only
// its verdict (steps stays empty).
Orbit orbit_of(double xs, double ys, double a, double b, double rmax, int16_t nmax, bool steps = true);

// The orbit of the point (x, y) of the view's plane: in the parameter plane
// (x, y) is the parameter and the orbit starts at (xs, ys); in the dynamic
// plane (x, y) is the start value and (xs, ys) the parameter.
Orbit orbit_at(const View& view, Point point, bool steps = true);

// "escape K", "period P at step K multiplier R T" or "none N".
std::string verdict_text(const Verdict& verdict);
// The same with R and T as number writes them; without the detail, a
// period is "period P".
std::string verdict_text(const Verdict& verdict, const std::function<std::string(double)>& number, bool detail);

// The lines of --orbit, each ending in a line feed.
std::string orbit_text(const Orbit& orbit);

}  // namespace explore
