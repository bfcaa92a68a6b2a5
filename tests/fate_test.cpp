// The fate in full: the cycle and the multiplier of parameters whose cycle
// is known in closed form, both escape tests, the colours of the periods,
// and the escape value's continuity across the edges of the bands.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdint>
#include <numbers>
#include <set>

#include "render/fate.h"
#include "render/orbit.h"

namespace {

using render::Fate;
using render::Way;

auto nothing = [](int16_t, double, double) {};

// The fate of the orbit of the parameter (a, b) from (x0, y0), in full, by
// the disc's test or the real part's.
Fate full(double x0, double y0, double a, double b, double rmax, int16_t nmax, bool real = false) {
  if (real) return render::follow<Way{.full = true, .real = true}>(x0, y0, a, b, rmax, nmax, nothing);
  return render::follow<Way{.full = true}>(x0, y0, a, b, rmax, nmax, nothing);
}

// The fixed point of c e^z is its own multiplier mu where c = mu e^-mu: the
// orbit from near it settles on period 1 with multiplier mu, also where
// |mu| is near 1 and the orbit converges too slowly to repeat itself bit
// for bit.
TEST(Fate, TheFixedPointOfMuTimesEToTheMinusMuIsPeriodOneWithMultiplierMu) {
  const std::complex<double> mus[] = {{0.3, 0},      {-0.5, 0},       {0.5, 0.4},       {-0.2, -0.6},
                                      std::polar(0.9, 2.0), std::polar(0.99, -1.0), std::polar(0.995, 3.0)};
  for (std::complex<double> mu : mus) {
    SCOPED_TRACE(testing::Message() << "mu " << mu);
    std::complex<double> c = mu * std::exp(-mu), z0 = mu + std::complex<double>(0.01, -0.01);
    for (bool real : {false, true}) {
      Fate f = full(z0.real(), z0.imag(), c.real(), c.imag(), 50, 32767, real);
      ASSERT_FALSE(f.left);
      EXPECT_TRUE(f.full);
      EXPECT_EQ(f.cycle, 1);
      EXPECT_NEAR(f.mu.r, std::abs(mu), 1e-6);
      EXPECT_NEAR(f.mu.t, std::arg(mu) / (2 * std::numbers::pi), 1e-6);
      render::Reading r = render::reading_of(f);
      EXPECT_EQ(r.p, 1u);
      EXPECT_EQ(r.n, 32767u);
      EXPECT_NEAR(r.mr, std::abs(mu), 1e-6);
    }
  }
}

// c = -60 from 0: the first point, -60, lies outside the disc of radius 50
// but far to the left, where the map sends it next to 0; by the real part's
// test the orbit settles at once onto its 2-cycle.
TEST(Fate, MinusSixtyLeavesTheDiscButSettlesByTheRealPartsTest) {
  Fate disc = full(0, 0, -60, 0, 50, 1000, false);
  EXPECT_TRUE(disc.left);
  EXPECT_EQ(disc.k, 1);
  EXPECT_EQ(disc.cycle, 0);
  uint32_t shade = render::colour_of(render::period_colours(), disc);
  EXPECT_NE(shade, 0u);
  EXPECT_LE(std::max({shade >> 16, shade >> 8 & 0xff, shade & 0xff}), 0x4du);  // a dark shade
  Fate real = full(0, 0, -60, 0, 50, 1000, true);
  EXPECT_FALSE(real.left);
  EXPECT_EQ(real.k, 1000);
  EXPECT_EQ(real.cycle, 2);
  EXPECT_EQ(real.period, 2);
  // -60 and -60 e^-60 ~ -5.25e-24: their product
  EXPECT_NEAR(real.mu.r, 60 * 60 * std::exp(-60.0), 1e-30);
  EXPECT_EQ(real.mu.t, 0);
  EXPECT_EQ(render::colour_of(render::period_colours(), real), render::period_colour(2));
  // The classic pictures take the test too: escape time leaves it black.
  EXPECT_EQ(render::colour_of(render::escape_time(15), disc), 2u);
  EXPECT_EQ(render::colour_of(render::escape_time(15), real), 0u);
}

// Every period from 1 to the longest within the tolerance, and the longer
// ones, has a colour of its own, brighter than every shade of a pixel that
// left; the first eight far apart.
TEST(Colourings, EachPeriodHasAColourOfItsOwn) {
  std::set<uint32_t> seen;
  auto channel = [](uint32_t c, int i) { return static_cast<int>(c >> (8 * i) & 0xff); };
  for (int p = 1; p <= render::longest_near + 1; p++) {
    uint32_t c = render::period_colour(p);
    EXPECT_TRUE(seen.insert(c).second) << "period " << p;
    EXPECT_GT(std::max({channel(c, 0), channel(c, 1), channel(c, 2)}), 0x80) << "period " << p;
  }
  for (int p = 1; p <= 8; p++)
    for (int q = 1; q < p; q++) {
      uint32_t a = render::period_colour(p), b = render::period_colour(q);
      int distance = 0;
      for (int i = 0; i < 3; i++) distance += std::abs(channel(a, i) - channel(b, i));
      EXPECT_GT(distance, 120) << "periods " << q << " and " << p;
    }
  EXPECT_EQ(render::period_colour(65), render::period_colour(1000));
}

// Neighbours across the edge between two bands, whose k differ by one, get
// nearly the same continuous escape value k + nf: the edges are sought by
// halving along lines of the parameter plane, by both tests. An edge is one
// where the point after the smaller k crosses the bound, the same point on
// both sides (where the orbits of the two sides differ already, as in the
// hairs of the real part's test, nothing is continuous).
TEST(Fate, TheEscapeValueIsContinuousAcrossTheEdgesOfTheBands) {
  struct Line {
    double a0, b0, a1, b1;
  };
  const Line lines[] = {{0.5, 0.1, 3.5, 2.5}, {-4, 2.9, 4, 2.0}, {0.2, -3, 0.9, 3}, {-1, 1.5, 2, -0.5}};
  int edges = 0;
  for (bool real : {false, true})
    for (const Line& line : lines) {
      auto at = [&](double s) { return full(0, 0, line.a0 + s * (line.a1 - line.a0), line.b0 + s * (line.b1 - line.b0), 50, 1000, real); };
      const int samples = 800;
      for (int i = 0; i < samples; i++) {
        double lo = double(i) / samples, hi = double(i + 1) / samples;
        Fate f = at(lo), g = at(hi);
        if (!(f.left && g.left) || std::abs(f.k - g.k) != 1) continue;
        for (int halving = 0; halving < 60; halving++) {
          double mid = (lo + hi) / 2;
          Fate m = at(mid);
          if (!m.left) break;
          if (m.k == f.k) lo = mid, f = m;
          else if (m.k == g.k) hi = mid, g = m;
          else break;
        }
        if (hi - lo > 1e-12 || std::abs(f.k - g.k) != 1) continue;
        const Fate& after = f.k > g.k ? f : g;
        const Fate& before = f.k > g.k ? g : f;
        auto apart = [](double u, double v) { return std::abs(u - v) > 1e-6 * std::max(1.0, std::abs(v)); };
        if (apart(after.px, before.x) || apart(after.py, before.y)) continue;
        SCOPED_TRACE(testing::Message() << (real ? "real" : "disc") << " at " << lo << ": k " << f.k << " and " << g.k);
        EXPECT_GE(f.nf, 0);
        EXPECT_LT(f.nf, 1);
        EXPECT_NEAR(f.k + f.nf, g.k + g.nf, 0.02);
        edges++;
      }
    }
  EXPECT_GT(edges, 20);
}

// The escape fraction lies in [0, 1) wherever the orbit left, and is 0 where
// it did not.
TEST(Fate, TheEscapeFractionLiesInZeroToOne) {
  for (bool real : {false, true})
    for (int l = 0; l < 80; l++)
      for (int m = 0; m < 60; m++) {
        Fate f = full(0, 0, -4 + l * 0.1, -3 + m * 0.1, 50, 300, real);
        ASSERT_GE(f.nf, 0);
        ASSERT_LT(f.nf, 1);
        if (!f.left) {
          ASSERT_EQ(f.nf, 0);
        }
      }
}

}  // namespace
