// The study's room: parameters found by Newton's method (this header). It
// stands below the explorer and the program, which ask it, and includes
// only the standard library: it knows no screen, no keys, no settings.
//
// In the parameter plane of the start value z0 = xs + i ys, for the map
// E(z) = c exp(z), a parameter c is found from a seed by Newton's method in
// the extended format, its derivatives exact by the chain rule along the
// orbit (E' = E, so (E^n)' along an orbit is the product of its points):
//   root:P            the parameter where a cycle of period P has the
//                     multiplier 1, the root of a component of period P;
//   mu:P:R,T          where a cycle of period P has the multiplier
//                     R exp(2 pi i T) (root:P is mu:P:1,0);
//   misiurewicz:Q:P   where the orbit of z0 lands, after exactly Q steps
//                     and no fewer, on a cycle of exactly period P.
// The arithmetic is laid out in docs/arithmetic.md.
#pragma once

#include <string>

namespace study {

// The steps Newton's method may make, and the relative size of the last
// step at which it has converged.
inline constexpr int newton_steps = 100;
inline constexpr long double newton_tolerance = 1e-17L;
// Two points of an orbit are one where they lie within this, relative to
// their size (at least 1), of each other: the test of a lower period or
// preperiod once Newton's method has converged.
inline constexpr long double same_point = 1e-9L;
// The most steps of the orbit of the seed that give the first point of the
// cycle.
inline constexpr int seed_steps = 4096;
// The largest period and preperiod asked for.
inline constexpr int largest_period = 10000;

enum class Kind { root, mu, misiurewicz };

struct Goal {
  Kind kind = Kind::root;
  int period = 1;
  int preperiod = 0;   // misiurewicz
  double r = 1, t = 0;  // the multiplier asked for: root 1, 0
};

enum class Outcome {
  found,
  diverged,         // no convergence within newton_steps (or the numbers left the doubles)
  lower_period,     // converged to a cycle of a lower period (found.period)
  lower_preperiod,  // converged to a landing after fewer steps (found.preperiod)
};

// What was found: the parameter c; the point z of the cycle (for
// misiurewicz the point the orbit lands on, after Q steps), the period and
// preperiod it has, the multiplier of the cycle (its modulus, its argument
// in turns in (-0.5, 0.5]), and the steps Newton's method made.
struct Found {
  Outcome outcome = Outcome::diverged;
  double cx = 0, cy = 0;
  double zx = 0, zy = 0;
  int period = 0, preperiod = 0;
  double r = 0, t = 0;
  int steps = 0;
};

// Newton's method from the seed c = seed_x + i seed_y, in the parameter
// plane of the start value xs + i ys.
Found find(const Goal& goal, double xs, double ys, double seed_x, double seed_y);

// "found c X Y": the parameter, each number in %.17g, with a line feed.
std::string found_line(double cx, double cy);

// What was found, two lines: found_line, then "cycle P z X Y multiplier R
// T"; or, where nothing was found, the one line that says why (without a
// line feed).
std::string found_text(const Found& found);
std::string failure_text(const Goal& goal, const Found& found);

}  // namespace study
