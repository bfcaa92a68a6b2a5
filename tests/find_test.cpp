// Parameters found by Newton's method: the worked answers, a multiplier
// checked by the orbit at the parameter found, the root where two cycles
// merge, and what is not found.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "explore/orbit.h"
#include "study/find.h"

using study::Found;
using study::Goal;
using study::Kind;
using study::Outcome;

namespace {

Found found(Goal goal, double seed_x, double seed_y) { return study::find(goal, 0, 0, seed_x, seed_y); }

TEST(Find, TheRootOfPeriodOneIsOneOverE) {
  // The fixed point z = c e^z with the multiplier z = 1: c = 1/e.
  Found f = found(Goal{.kind = Kind::root, .period = 1}, 0.3, 0.1);
  ASSERT_EQ(f.outcome, Outcome::found);
  EXPECT_NEAR(f.cx, std::exp(-1.0), 1e-16);
  EXPECT_NEAR(f.cy, 0, 1e-17);
  EXPECT_NEAR(f.zx, 1, 1e-15);
  EXPECT_EQ(f.period, 1);
  EXPECT_NEAR(f.r, 1, 1e-15);
  EXPECT_NEAR(f.t, 0, 1e-15);
  // From a seed on the real axis, all of it stays there.
  EXPECT_EQ(study::found_text(found(Goal{.kind = Kind::root, .period = 1}, 0.3, 0)),
            "found c 0.36787944117144233 0\ncycle 1 z 1 0 multiplier 1 0\n");
}

TEST(Find, TheLandingAfterTwoStepsOnAFixedPoint) {
  // z1 = c, z2 = c e^c = p a fixed point: c = p + 2 pi i k with
  // (p + 2 pi i k) e^p = p; for k = 1 near -1.46120 + 7.12772i.
  Found f = found(Goal{.kind = Kind::misiurewicz, .period = 1, .preperiod = 2}, -1.4, 7);
  ASSERT_EQ(f.outcome, Outcome::found);
  EXPECT_NEAR(f.cx, -1.46120, 1e-5);
  EXPECT_NEAR(f.cy, 7.12772, 1e-5);
  EXPECT_EQ(f.period, 1);
  EXPECT_EQ(f.preperiod, 2);
  using C = std::complex<long double>;
  C c(f.cx, f.cy), p(f.zx, f.zy);
  C k = (c - p) / C(0, 2 * std::numbers::pi_v<long double>);
  EXPECT_NEAR((double)k.real(), 1, 1e-15);
  EXPECT_NEAR((double)k.imag(), 0, 1e-15);
  EXPECT_LT((double)std::abs(c * std::exp(p) - p), 1e-14);
  // Its multiplier: the fixed point itself.
  EXPECT_NEAR(f.r, (double)std::abs(p), 1e-14);
}

TEST(Find, AMultiplierAsTheOrbitAtTheParameterFoundShowsIt) {
  struct Case {
    int period;
    double r, t, seed_x, seed_y;
  } cases[] = {{2, 0.5, 0.25, -3, 0.1}, {2, 0.5, 0, -3, 0}, {6, 0.5, 0.1, -2, 3}, {1, 0.25, -0.125, 0.1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    Found f = found(Goal{.kind = Kind::mu, .period = c.period, .r = c.r, .t = c.t}, c.seed_x, c.seed_y);
    ASSERT_EQ(f.outcome, Outcome::found);
    EXPECT_EQ(f.period, c.period);
    explore::Verdict v = explore::orbit_of(0, 0, f.cx, f.cy, 50, 32767, false).verdict;
    ASSERT_EQ(v.ending, explore::Ending::period);
    EXPECT_EQ(v.p, c.period);
    EXPECT_NEAR(v.r, c.r, 1e-9);
    EXPECT_NEAR(v.t, c.t, 1e-9);
  }
}

TEST(Find, TheRootWhereTheCycleOfPeriodTwoMergesWithTheFixedPoint) {
  // At c = -e the fixed point -1 has the multiplier -1, and the cycle of
  // period 2 born there the multiplier 1: Newton's method on that cycle
  // finds c only slowly, the merged cycle at once.
  for (auto [x, y] : {std::pair{-3.0, 0.0}, std::pair{-4.0, 4.0}}) {
    Found f = found(Goal{.kind = Kind::root, .period = 2}, x, y);
    ASSERT_EQ(f.outcome, Outcome::found) << x << " " << y;
    EXPECT_NEAR(f.cx, -std::exp(1.0), 1e-15);
    EXPECT_NEAR(f.cy, 0, 1e-15);
    EXPECT_NEAR(f.zx, -1, 1e-15);
    EXPECT_EQ(f.period, 2);
    EXPECT_NEAR(f.r, 1, 1e-12);
  }
}

TEST(Find, WhatIsNotFoundSaysWhy) {
  struct Case {
    Goal goal;
    double seed_x, seed_y;
    Outcome outcome;
    const char* text;
  } cases[] = {
      {{.kind = Kind::root, .period = 1}, 1e300, 0, Outcome::diverged,
       "Newton's method did not converge from the seed within 100 steps"},
      {{.kind = Kind::root, .period = 7}, 0, 0, Outcome::diverged,
       "Newton's method did not converge from the seed within 100 steps"},
      // The fixed point of multiplier 1/2 squared.
      {{.kind = Kind::mu, .period = 2, .r = 0.25, .t = 0}, 0.2, 0, Outcome::lower_period,
       "Newton's method converged to a cycle of period 1, not 2 (c 0.30326532985631671 0)"},
      // c = p, k = 0: the orbit lands on p after one step.
      {{.kind = Kind::misiurewicz, .period = 1, .preperiod = 2}, -1, 0.5, Outcome::lower_preperiod, nullptr},
  };
  for (const Case& c : cases) {
    Found f = study::find(c.goal, 0, 0, c.seed_x, c.seed_y);
    EXPECT_EQ(f.outcome, c.outcome);
    if (c.text) { EXPECT_EQ(study::failure_text(c.goal, f), c.text); }
  }
}

}  // namespace
