// What one orbit does: the verdict of --orbit and of the explorer's status
// line, the renderers' own orbit step for step. The text of --orbit, a line
// a step and one for the verdict, is laid out in docs/arithmetic.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explore/view.h"

namespace explore {

enum class Ending { escape, period, none };

struct Verdict {
  Ending ending = Ending::none;
  int16_t k = 0;  // escape: the step outside; period: the step seen again; none: the steps made
  int p = 0;      // the period
  bool near = false;    // a period within the tolerance, not of a point seen again bit for bit
  double r = 0, t = 0;  // the multiplier: its modulus, and its argument in turns
  float nf = 0;         // escape: the fraction of the continuous escape value k + nf, in [0, 1)
};

struct Step {
  int16_t k;
  double x, y;
};

struct Trace {
  std::vector<Step> steps;
  Verdict verdict;
};

// The orbit from (xs, ys) with the parameter (a, b); with steps false only
// its verdict (steps stays empty); real: it leaves where Re z >= rmax, not
// |z| >= rmax.
Trace orbit_of(double xs, double ys, double a, double b, double rmax, int16_t nmax, bool steps = true,
               bool real = false);

// The orbit of the point (x, y) of the view's plane: in the parameter plane
// (x, y) is the parameter and the orbit starts at (xs, ys); in the dynamic
// plane (x, y) is the start value and (xs, ys) the parameter. By the
// picture's escape test.
Trace orbit_at(const View& view, Point point, bool steps = true);

// "escape K", "period P at step K multiplier R T" (with "within tolerance"
// after P where the period is one within the tolerance) or "none N".
std::string verdict_text(const Verdict& verdict);
// The same with R and T as number writes them; without the detail, a
// period is "period P".
std::string verdict_text(const Verdict& verdict, const std::function<std::string(double)>& number, bool detail);

// The lines of --orbit, each ending in a line feed.
std::string orbit_text(const Trace& orbit);

}  // namespace explore
