// The exponential map: its exact cases, its limits, and the places where
// the extended format and the order of operations show in the result.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "maths/maths.h"
#include "program/map.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

}  // namespace
