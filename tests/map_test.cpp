// The exponential map: its exact cases, its limits, and the places where
// the extended format and the order of operations show in the result.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "maths/maths.h"
#include "render/map.h"
#include "support/bits.h"

namespace {

TEST(Map, FromTheOriginTheFirstStepLandsOnTheParameter) {
  for (double l : {0.0, 1.0, -3.75, 1e-300, 2.9875, -1e300}) {
    for (double m : {0.0, -2.5, 0.1, 7e200}) {
      EXPECT_TRUE(same_bits(fktX(0, 0, l, m), l)) << l << " " << m;
      EXPECT_TRUE(same_bits(fktY(0, 0, l, m), m)) << l << " " << m;
    }
  }
}

TEST(Map, OnTheRealAxisTheOrbitFollowsAExp) {
  for (double x : {-3.0, -0.5, 0.25, 1.0, 2.5}) {
    long double e = maths::exp(x);
    EXPECT_EQ(fktX(x, 0, 0.75, 0), (double)(e * 0.75L));
    EXPECT_EQ(fktY(x, 0, 0.75, 0), 0.0);
    EXPECT_EQ(fktY(x, 0, 0, -1.5), (double)(e * -1.5L));
  }
}

TEST(Map, TheZeroParameterMapsEveryPointToTheOrigin) {
  for (double x : {-5.0, 0.0, 3.0})
    for (double y : {-2.0, 0.5, 40.0}) {
      EXPECT_EQ(fktX(x, y, 0, 0), 0.0);
      EXPECT_EQ(fktY(x, y, 0, 0), 0.0);
    }
}

TEST(Map, ResultsAtTheLimitsOfTheLibrary) {
  EXPECT_EQ(fktX(710, 0, 0.5, 0), DBL_MAX / 2);
  EXPECT_EQ(fktX(709.7822265625, 0, 1, 0), DBL_MAX);
  EXPECT_EQ(fktX(-709, 0, 1, 0), 0.0);
  EXPECT_EQ(fktY(-709, 0, 0, 1), 0.0);
  EXPECT_EQ(fktX(-708.39599609375, 0, 1, 0), 0.0);
  EXPECT_GT(fktX(-708.3959960937, 0, 1, 0), 0.0);
  for (double y : {9007199254740992.0, -9007199254740992.0, 1e300, (double)INFINITY, (double)NAN}) {
    EXPECT_TRUE(std::isnan(fktX(0, y, 1, 1))) << y;
    EXPECT_TRUE(std::isnan(fktY(0, y, 1, 1))) << y;
  }
  EXPECT_FALSE(std::isnan(fktX(0, 9007199254740990.0, 1, 1)));
}

TEST(Map, AResultBeyondTheDoublesIsInfinite) {
  // exp gives the largest double, and t = 2 doubles it.
  EXPECT_EQ(fktX(720, 0, 2, 0), INFINITY);
  EXPECT_EQ(fktY(720, 0, 0, -2), -INFINITY);
}

// The map as written, in extended, and as it would come out in double
// arithmetic or with the factor distributed.
double extended_x(double x, double y, double l, double m) {
  long double t = maths::cos(y) * l;
  t = t - maths::sin(y) * m;
  return maths::exp(x) * t;
}
double double_x(double x, double y, double l, double m) {
  double t = (double)maths::cos(y) * l;
  t = t - (double)maths::sin(y) * m;
  return (double)maths::exp(x) * t;
}
double distributed_x(double x, double y, double l, double m) {
  long double e = maths::exp(x);
  return e * (maths::cos(y) * l) - e * (maths::sin(y) * m);
}
double extended_y(double x, double y, double l, double m) {
  long double t = maths::sin(y) * l;
  t = t + maths::cos(y) * m;
  return maths::exp(x) * t;
}
double double_y(double x, double y, double l, double m) {
  double t = (double)maths::sin(y) * l;
  t = t + (double)maths::cos(y) * m;
  return (double)maths::exp(x) * t;
}

TEST(Map, IsEvaluatedInExtendedInItsOwnOrder) {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> coordinate(-6, 6);
  int double_differs = 0, order_differs = 0;
  for (int i = 0; i < 20000; i++) {
    double x = coordinate(random), y = coordinate(random), l = coordinate(random),
           m = coordinate(random);
    double fx = fktX(x, y, l, m), fy = fktY(x, y, l, m);
    ASSERT_TRUE(same_bits(fx, extended_x(x, y, l, m))) << x << " " << y << " " << l << " " << m;
    ASSERT_TRUE(same_bits(fy, extended_y(x, y, l, m))) << x << " " << y << " " << l << " " << m;
    double_differs += !same_bits(fx, double_x(x, y, l, m)) || !same_bits(fy, double_y(x, y, l, m));
    order_differs += !same_bits(fx, distributed_x(x, y, l, m));
  }
  // The sample must hold cases that tell the formats and orders apart.
  EXPECT_GT(double_differs, 100);
  EXPECT_GT(order_differs, 0);
}

// The step makes exp, sin and cos its own way (inline, once each); it must
// give the formula over the library's functions at every kind of argument:
// near the zeros of sin and cos (where the reduction is the careful one),
// large and tiny y, the limits of exp and of sin and cos.
TEST(Map, IsTheFormulaAtEveryKindOfArgument) {
  std::vector<double> ys = {0.0, -0.0, 1e-300, 0x1p-34, 0x1p-20, 1e-5, -0.7, 3.0, 1e4, 32767.9, 32768.0, -40000.5,
                            1e9, 123456789012.25, 9007199254740990.0, 9007199254740992.0, (double)INFINITY,
                            (double)NAN};
  for (int k = 1; k <= 40; k++) {  // the doubles nearest to k pi/2, and their neighbours
    double y = k * (M_PI / 2);
    ys.insert(ys.end(), {y, std::nextafter(y, 0.0), std::nextafter(y, 100.0), -y});
  }
  const double xs[] = {0.0, -0.5, 2.0, 45.0, -700.0, 709.0, 709.7822265625, 710.0, -708.39599609375, -709.0,
                       (double)NAN};
  const double ls[][2] = {{0.75, -1.25}, {-3.0, 0.0}, {1e-3, 2.5}};
  for (double y : ys)
    for (double x : xs)
      for (auto [l, m] : ls) {
        ASSERT_TRUE(same_bits(fktX(x, y, l, m), extended_x(x, y, l, m))) << x << " " << y << " " << l << " " << m;
        ASSERT_TRUE(same_bits(fktY(x, y, l, m), extended_y(x, y, l, m))) << x << " " << y << " " << l << " " << m;
      }
}

TEST(Map, CallsCarryNothingOver) {
  double a = fktX(0.3, -1.2, 0.7, 0.4), b = fktY(0.3, -1.2, 0.7, 0.4);
  fktY(5, 6, 7, 8);
  fktX(-1, 2, -3, 4);
  EXPECT_TRUE(same_bits(fktY(0.3, -1.2, 0.7, 0.4), b));
  EXPECT_TRUE(same_bits(fktX(0.3, -1.2, 0.7, 0.4), a));
}

// The results of this version, pinned: a fingerprint of exp, sin, cos and
// of the step over a fixed set of arguments of every kind. Any change to the
// arithmetic that moves a single bit of a single result (and so, sooner or
// later, a pixel) shows here; a faster way to the same results does not.
class Fingerprint {
 public:
  void add(long double v) {
    unsigned char bytes[10];
    std::memcpy(bytes, &v, sizeof bytes);
    if (std::isnan(v)) std::memset(bytes, 0xff, sizeof bytes);  // any NaN, as every NaN leaves the disc
    for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 0x100000001b3;
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325;
};

// The same arguments on every machine: splitmix64, and doubles from its bits.
class Arguments {
 public:
  uint64_t bits() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (double)(bits() >> 11) * 0x1p-53; }
  // Near k times a step (pi/64, ln2/128, ...), where the reductions are hardest.
  double near_multiple(double step, double kmax) {
    double k = std::floor(uniform(-kmax, kmax));
    return k * step + uniform(-1e-8, 1e-8) * std::ldexp(1.0, -(int)(bits() % 30));
  }

 private:
  uint64_t state_ = 18;
};

std::vector<double> pinned_arguments() {
  Arguments a;
  std::vector<double> v = {0.0, -0.0, (double)INFINITY, -(double)INFINITY, (double)NAN, 709.7822265625,
                           -708.39599609375, 32768.0, -32768.0, 0x1p-33, -0x1p-33, 9007199254740992.0,
                           9007199254740990.0, DBL_MAX, DBL_MIN, 4.9e-324};
  for (int i = 0; i < 20000; i++) {
    v.push_back(a.uniform(-60, 60));
    v.push_back(a.uniform(-800, 800));
    v.push_back(a.uniform(-40000, 40000));
    v.push_back(std::bit_cast<double>(a.bits()));
    v.push_back(a.near_multiple(0x1.921fb54442d18p-5, 1000));  // pi/64
    v.push_back(a.near_multiple(0x1.62e42fefa39efp-8, 1000));  // ln2/128
    v.push_back(a.uniform(-1, 1) * std::ldexp(1.0, -(int)(a.bits() % 1100)));
  }
  return v;
}

TEST(Pinned, TheFunctionsGiveTheResultsOfThisVersion) {
  Fingerprint exp, sin, cos;
  for (double v : pinned_arguments()) {
    exp.add(maths::exp(v));
    sin.add(maths::sin(v));
    cos.add(maths::cos(v));
  }
  EXPECT_EQ(exp.value(), 0x08dd21ed43234210u) << std::hex << exp.value();
  EXPECT_EQ(sin.value(), 0x74fd53ab26359152u) << std::hex << sin.value();
  EXPECT_EQ(cos.value(), 0x89589f31b193662du) << std::hex << cos.value();
}

TEST(Pinned, TheStepGivesTheResultsOfThisVersion) {
  Arguments a;
  std::vector<double> v = pinned_arguments();
  Fingerprint step;
  for (size_t i = 0; i < v.size(); i++) {
    // points of every kind, and the parameters of the pictures
    double x = i % 2 ? v[i] : a.uniform(-50, 50), y = v[(i * 7919) % v.size()];
    double l = a.uniform(-4, 4), m = a.uniform(-3, 3);
    step.add(fktX(x, y, l, m));
    step.add(fktY(x, y, l, m));
  }
  EXPECT_EQ(step.value(), 0x6d1ccd6cd6f93fd7u) << std::hex << step.value();
}

}  // namespace
