// Accuracy of exp, sin and cos in the extended format, ours and the C
// library's, against MPFR as the oracle. Errors are measured in units of the
// last place of the 64-bit significand of the exact value; a result is
// correctly rounded when it equals the exact value rounded to nearest.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "maths/maths.h"

namespace {

using Function = long double (*)(double);
using Oracle = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

struct Score {
  double max_ulp = 0;
  double worst_argument = 0;
  long correct = 0;
  long count = 0;
  double share() const { return count ? static_cast<double>(correct) / static_cast<double>(count) : 1.0; }
};

// Error of v against oracle(x), in ulps of the exact value, and whether v is
// the exact value correctly rounded.
class Judge {
 public:
  Judge() { mpfr_inits2(320, exact_, arg_, diff_, static_cast<mpfr_ptr>(nullptr)); }
  ~Judge() { mpfr_clears(exact_, arg_, diff_, static_cast<mpfr_ptr>(nullptr)); }

  void score(Oracle oracle, double x, long double v, Score& s) {
    mpfr_set_d(arg_, x, MPFR_RNDN);
    oracle(exact_, arg_, MPFR_RNDN);
    bool correct = mpfr_get_ld(exact_, MPFR_RNDN) == v;
    double ulps;
    if (mpfr_zero_p(exact_)) {
      ulps = v == 0 ? 0 : INFINITY;
    } else {
      mpfr_set_ld(diff_, v, MPFR_RNDN);  // exact
      mpfr_sub(diff_, diff_, exact_, MPFR_RNDN);
      // |exact| = f 2^e with 1/2 <= f < 1, so its ulp is 2^(e - 64).
      mpfr_mul_2si(diff_, diff_, 64 - mpfr_get_exp(exact_), MPFR_RNDN);
      ulps = std::fabs(mpfr_get_d(diff_, MPFR_RNDN));
    }
    if (!(ulps <= s.max_ulp)) {
      s.max_ulp = ulps;
      s.worst_argument = x;
    }
    s.correct += correct;
    s.count++;
  }

 private:
  mpfr_t exact_, arg_, diff_;
};

struct Case {
  const char* name;
  Function ours;
  Function theirs;
  Oracle oracle;
};

const Case cases[] = {
    {"exp", maths::exp, maths::clib::exp, mpfr_exp},
    {"sin", maths::sin, maths::clib::sin, mpfr_sin},
    {"cos", maths::cos, maths::clib::cos, mpfr_cos},
};

// The nearest doubles to n pi/2, n pi/64 (and n ln2/128, for exp), and their
// neighbours a few ulps away: where the reductions cancel most.
enum class Unit { pi, ln2 };

// With an offset, the nearest doubles to n pi/64 + offset (and so on).
void near_multiples(std::vector<double>& out, Unit unit, double denominator, const std::vector<double>& ns,
                    double offset = 0) {
  mpfr_t v;
  mpfr_init2(v, 320);
  for (double n : ns) {
    if (unit == Unit::pi) {
      mpfr_const_pi(v, MPFR_RNDN);
    } else {
      mpfr_const_log2(v, MPFR_RNDN);
    }
    mpfr_mul_d(v, v, n, MPFR_RNDN);
    mpfr_div_d(v, v, denominator, MPFR_RNDN);
    mpfr_add_d(v, v, offset, MPFR_RNDN);
    double y = mpfr_get_d(v, MPFR_RNDN);
    double below = y, above = y;
    out.push_back(y);
    for (int i = 0; i < 3; i++) {
      below = std::nextafter(below, -INFINITY);
      above = std::nextafter(above, INFINITY);
      out.push_back(below);
      out.push_back(above);
    }
  }
  mpfr_clear(v);
}

// 2^e rounded to double: MPFR's, correctly rounded, so that the sample is
// the same whatever C library the test runs on.
double exp2_rounded(double e) {
  mpfr_t v;
  mpfr_init2(v, 53);
  mpfr_set_d(v, e, MPFR_RNDN);
  mpfr_exp2(v, v, MPFR_RNDN);
  double r = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  return r;
}

// A random double of random sign, of magnitude 2^e for e uniform in the
// distribution's range (the sign is drawn first).
double random_power(std::mt19937_64& rng, std::uniform_real_distribution<double>& expo,
                    std::uniform_real_distribution<double>& unit) {
  double sign = unit(rng);
  double e = expo(rng);
  return std::copysign(exp2_rounded(e), sign);
}

std::vector<double> exp_arguments() {
  std::mt19937_64 rng(20240601);
  std::vector<double> xs;
  std::uniform_real_distribution<double> wide(-710.0, 710.0), unit(-1.0, 1.0), expo(-70.0, 3.0);
  for (int i = 0; i < 100000; i++) xs.push_back(wide(rng));
  for (int i = 0; i < 20000; i++) xs.push_back(unit(rng));
  for (int i = 0; i < 10000; i++) xs.push_back(random_power(rng, expo, unit));
  // Table cells: multiples of ln2/128 and the half-way points between them.
  std::vector<double> ns;
  std::uniform_int_distribution<int> cell(-130800, 131000);
  for (int i = 0; i < 3000; i++) ns.push_back(cell(rng) + (i % 2 ? 0.5 : 0.0));
  near_multiples(xs, Unit::ln2, 128, ns);
  // Near the limits, inside.
  for (double x = maths::exp_overflow, i = 0; i < 200; i++) xs.push_back(x = std::nextafter(x, 0));
  for (double x = maths::exp_underflow, i = 0; i < 200; i++) xs.push_back(x = std::nextafter(x, 0));
  return xs;
}

std::vector<double> trig_arguments() {
  std::mt19937_64 rng(20240602);
  std::vector<double> ys;
  std::uniform_real_distribution<double> dense(-1000.0, 1000.0), unit(-1.0, 1.0), expo(-40.0, 53.0);
  for (int i = 0; i < 100000; i++) ys.push_back(dense(rng));
  for (int i = 0; i < 40000; i++) ys.push_back(random_power(rng, expo, unit));
  for (double y = 32768.0, i = 0; i < 100; i++) ys.push_back(y = std::nextafter(y, 0));
  for (double y = maths::trig_limit, i = 0; i < 100; i++) ys.push_back(y = std::nextafter(y, 0));
  // Every multiple of pi/2 up to 1000, many up to 2^53; and of pi/64 (the
  // table's points) and half-way between them (where the choice of n flips).
  std::vector<double> half_pi, table;
  for (int n = -640; n <= 640; n++) half_pi.push_back(n);
  std::uniform_real_distribution<double> far(1.0, 5.7e15);
  for (int i = 0; i < 8000; i++) half_pi.push_back(std::round(far(rng)) * (i % 2 ? 1 : -1));
  near_multiples(ys, Unit::pi, 2, half_pi);
  std::uniform_int_distribution<int> point(-20400, 20400);
  for (int i = 0; i < 6000; i++) table.push_back(point(rng) + (i % 2 ? 0.5 : 0.0));
  near_multiples(ys, Unit::pi, 64, table);
  // Where sin or cos is small, the remainder is the result: about 2^-31 from
  // a multiple of pi/2 the reduction in double must still be good enough,
  // and closer it hands over to the extended one.
  std::vector<double> some_half_pi;
  for (int i = 0; i < 400; i++) some_half_pi.push_back(half_pi[static_cast<size_t>(i) * 23 % half_pi.size()]);
  for (double offset : {0x1p-29, 0x1.01p-31, 0x1p-31, 0x1.fffp-32, 0x1p-32, 0x1p-40}) {
    near_multiples(ys, Unit::pi, 2, some_half_pi, offset);
    near_multiples(ys, Unit::pi, 2, some_half_pi, -offset);
  }
  // The doubles closest to a multiple of pi/2 in their binades (from the
  // continued fraction of pi/2 2^k), down to 2^-60.5 away, and neighbours.
  const double hardest[] = {
      0x16C6CBC45DC8DEp-47, 0x1B951F1572EBA5p-29, 0x1B951F1572EBA5p-28, 0x1B951F1572EBA5p-27, 0x1B951F1572EBA5p-26,
      0x1065C829D68730p-13, 0x17512069B7430Dp-5,  0x1B951F1572EBA5p-25, 0x17512069B7430Dp-4, 0x139C6FD67805A7p-34,
      0x15CBA89AF1F855p-1,  0x19EB7148F354D6p-32, 0x1B951F1572EBA5p-24, 0x1921FB54442D18p-52, 0x1DE5E5054E921Bp-18,
      0x17512069B7430Dp-3,  0x15C9508C58AAFAp-20, 0x146546A5BD73CCp-17, 0x139C6FD67805A7p-33, 0x15CBA89AF1F855p0,
      0x144630CC2CAD9Dp-2,  0x1B951F1572EBA5p-23, 0x155202AEFDE314p-23, 0x167E57CDD4DC54p-37, 0x1BB23EAA3DB16Dp-14,
      0x1508ECB38F52F9p0,   0x139C6FD67805A7p-32, 0x113B412EA2182Dp-3,  0x14456BDCF64B08p-28, 0x144630CC2CAD9Dp-1,
      0x164AC3E719DA9Ap-5,
  };
  for (double y : hardest) {
    for (double v : {y, -y, std::nextafter(y, 0), std::nextafter(y, INFINITY)}) ys.push_back(v);
  }
  return ys;
}

// The sample of the first comparison of the two libraries: uniform, exp over
// -700..700, sin and cos over -1000..1000.
std::vector<double> uniform_arguments(double bound) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-bound, bound);
  std::vector<double> v(200000);
  for (double& x : v) x = d(rng);
  return v;
}

void print_row(const char* sample, const char* name, const char* library, const Score& s) {
  std::printf("%-8s %-4s %-5s %10.4f %9.3f %% %7ld   worst at %.17g (%ld arguments)\n", sample, name, library,
              s.max_ulp, 100.0 * s.share(), s.count - s.correct, s.worst_argument, s.count);
}

bool in_range(const Case& c, double x) {
  if (c.ours == maths::exp) return x > maths::exp_underflow && x < maths::exp_overflow;
  return std::fabs(x) < maths::trig_limit;
}

// Ours against MPFR alone: faithful, within a few thousandths of an ulp of
// the final rounding, and correctly rounded in all but at most as many
// results as it is today (the bounds: fewer is better, more is a change to
// the maths). The C library's figures are printed beside ours; they are the
// host's and change with its version, so nothing is asserted of them.
TEST(MathsAccuracy, FaithfulAndNearlyAlwaysCorrectlyRounded) {
  Judge judge;
  std::vector<double> args[] = {exp_arguments(), trig_arguments(), trig_arguments()};
  std::vector<double> uniform[] = {uniform_arguments(700), uniform_arguments(1000), uniform_arguments(1000)};
  // Results not correctly rounded, at most: of all the arguments, and of the
  // uniform ones.
  const long not_rounded[][2] = {{116, 172}, {16, 15}, {20, 8}};
  std::printf("sample   fn   lib      max ulp   correct   wrong\n");
  for (int i = 0; i < 3; i++) {
    const Case& c = cases[i];
    Score ours, theirs, ours_u, theirs_u;
    for (double x : args[i]) {
      if (!in_range(c, x)) continue;
      judge.score(c.oracle, x, c.ours(x), ours);
      judge.score(c.oracle, x, c.theirs(x), theirs);
    }
    for (double x : uniform[i]) {
      judge.score(c.oracle, x, c.ours(x), ours_u);
      judge.score(c.oracle, x, c.theirs(x), theirs_u);
    }
    print_row("uniform", c.name, "ours", ours_u);
    print_row("uniform", c.name, "clib", theirs_u);
    print_row("all", c.name, "ours", ours);
    print_row("all", c.name, "clib", theirs);

    EXPECT_LT(ours.max_ulp, 1.0) << c.name << " at " << ours.worst_argument;
    EXPECT_LT(ours_u.max_ulp, 1.0) << c.name << " at " << ours_u.worst_argument;
    // Ours: a few thousandths of an ulp beyond the final rounding.
    EXPECT_LT(ours.max_ulp, 0.51) << c.name << " at " << ours.worst_argument;
    EXPECT_LT(ours_u.max_ulp, 0.51) << c.name << " at " << ours_u.worst_argument;
    EXPECT_LE(ours.count - ours.correct, not_rounded[i][0]) << c.name << ", of " << ours.count;
    EXPECT_LE(ours_u.count - ours_u.correct, not_rounded[i][1]) << c.name << ", of " << ours_u.count;
  }
}

// The pair of one reduction is sin and cos bit for bit, at the limits too.
TEST(MathsAccuracy, SinCosIsSinAndCos) {
  std::vector<double> ys = trig_arguments();
  for (double y : {0.0, -0.0, 1e-300, 0x1p-33, -0x1p-33, 0x1.fffffffffffffp-34, 32768.0, -32768.0, maths::trig_limit,
                   -maths::trig_limit, double(INFINITY), double(NAN)})
    ys.push_back(y);
  auto bits = [](long double v) {
    std::uint64_t m;
    std::uint16_t e;
    std::memcpy(&m, &v, sizeof m);
    std::memcpy(&e, reinterpret_cast<const char*>(&v) + sizeof m, sizeof e);
    return std::pair{m, e};
  };
  for (double y : ys) {
    maths::SinCos v = maths::sincos(y);
    ASSERT_EQ(bits(v.sin), bits(maths::sin(y))) << y;
    ASSERT_EQ(bits(v.cos), bits(maths::cos(y))) << y;
  }
}

// Small arguments, signed zeros, exact points: what the polynomials and the
// table must get exactly right.
TEST(MathsAccuracy, ExactValues) {
  struct Exact {
    Function f;
    double x;
    long double want;
  } table[] = {
      {maths::exp, 0.0, 1.0L},           {maths::exp, -0.0, 1.0L},        {maths::exp, 1e-300, 1.0L},
      {maths::exp, -1e-300, 1.0L},       {maths::sin, 0.0, 0.0L},         {maths::sin, 1e-300, static_cast<long double>(1e-300)},
      {maths::sin, 0x1p-1074, 0x1p-1074L}, {maths::cos, 0.0, 1.0L},       {maths::cos, -0.0, 1.0L},
      {maths::cos, 1e-300, 1.0L},        {maths::sin, 0x1p-40, 0x1p-40L - 0x1p-120L / 6},
  };
  for (const Exact& e : table) {
    long double got = e.f(e.x);
    EXPECT_EQ(got, e.want) << e.x;
  }
  EXPECT_TRUE(std::signbit(maths::sin(-0.0)));
  EXPECT_FALSE(std::signbit(maths::sin(0.0)));
  mpfr_t e;  // exp of small integers: correctly rounded
  mpfr_init2(e, 64);
  for (int n = 0; n <= 16; n++) {
    mpfr_set_si(e, n, MPFR_RNDN);
    mpfr_exp(e, e, MPFR_RNDN);
    EXPECT_EQ(maths::exp(n), mpfr_get_ld(e, MPFR_RNDN)) << n;
  }
  mpfr_clear(e);
}

// The results at the limits, for both libraries alike.
TEST(MathsAccuracy, LimitTable) {
  struct Library {
    Function exp, sin, cos;
  };
  for (auto [exp, sin, cos] : {Library{maths::exp, maths::sin, maths::cos},
                               Library{maths::clib::exp, maths::clib::sin, maths::clib::cos}}) {
    EXPECT_EQ(exp(maths::exp_overflow), DBL_MAX);
    EXPECT_EQ(exp(710.0), DBL_MAX);
    EXPECT_EQ(exp(INFINITY), DBL_MAX);
    EXPECT_EQ(exp(1e300), DBL_MAX);
    EXPECT_LT(exp(std::nextafter(maths::exp_overflow, 0)), DBL_MAX);
    EXPECT_EQ(exp(maths::exp_underflow), 0.0L);
    EXPECT_EQ(exp(-709.0), 0.0L);
    EXPECT_EQ(exp(-INFINITY), 0.0L);
    EXPECT_GT(exp(std::nextafter(maths::exp_underflow, 0)), 0.0L);
    EXPECT_TRUE(std::isnan(exp(NAN)));
    for (double y : {maths::trig_limit, -maths::trig_limit, 1e300, -1e300, double(INFINITY), double(-INFINITY),
                     double(NAN)}) {
      EXPECT_TRUE(std::isnan(sin(y))) << y;
      EXPECT_TRUE(std::isnan(cos(y))) << y;
    }
    double below = std::nextafter(maths::trig_limit, 0);
    EXPECT_LE(std::fabs(sin(below)), 1.0L);
    EXPECT_LE(std::fabs(cos(-below)), 1.0L);
  }
}

}  // namespace
