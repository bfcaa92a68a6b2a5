// The mathematical library of the map: exp, sin and cos of one double, with
// results in the 80-bit extended format. The quick ways are inline in
// maths_kernel.h; here are the careful way for the hard arguments of sin and
// cos, and the C library's versions, kept beside ours for comparison.
#include "maths/maths.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "maths/maths_kernel.h"

namespace maths {

namespace kernel {

namespace {

// Splits a 64-bit significand into two halves of 32 bits (Veltkamp).
constexpr double splitter = 4294967297.0;  // 2^32 + 1

// s + e == a + b exactly, |e| <= ulp(s)/2, whatever the sizes of a and b.
[[gnu::always_inline]] inline void two_sum(long double a, long double b, long double& s, long double& e) {
  s = a + b;
  long double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// p + e == a * b exactly (Dekker).
[[gnu::always_inline]] inline void two_product(long double a, long double b, long double& p, long double& e) {
  long double sa = a * splitter, sb = b * splitter;
  long double ah = sa - (sa - a), al = a - ah;
  long double bh = sb - (sb - b), bl = b - bh;
  p = a * b;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// sin and cos of n pi/64 + r + rl for |r| <= pi/128 (a hair more) and
// |rl| << |r|.
//
// With A = sin(n pi/64) and B = cos(n pi/64) = sin((n + 32) pi/64) from the
// table, sin is A + A (cos r - 1) + B sin r, and cos is the same with B in
// the place of A and -A in the place of B. The head A.head + B.head * r32
// (r32 the upper 32 bits of r, so the product is exact) is added exactly; as
// |B r| <= |A| / 2 whenever A is not zero, nothing cancels, and the tail is
// below a few thousandths of the result, so its own rounding errors vanish in
// the final rounding. The two share the polynomials, the split of r and the
// two table entries; negating an operand is exact, so cos comes out exactly
// as sin of y + pi/2 would.
struct Reduced {
  long double r, rl;   // the remainder
  long double u;       // r^2
  long double sin_r;   // sin r - r
  long double cos_r;   // cos r - 1
  long double r32, rt; // r = r32 + rt, r32 of 32 bits
};

[[gnu::always_inline]] inline Reduced polynomials(long double r, long double rl) {
  Reduced d;
  d.r = r;
  d.rl = rl;
  d.u = r * r;
  long double u = d.u;
  d.sin_r = r * u * (sin_poly0 + u * (sin_poly[0] + u * (sin_poly[1] + u * sin_poly[2])));
  d.cos_r = u * (cos_poly[0] + u * (cos_poly[1] + u * (cos_poly[2] + u * cos_poly[3])));
  long double sr = r * splitter;
  d.r32 = sr - (sr - r);
  d.rt = r - d.r32;
  return d;
}

// A sin r + B cos r... that is, sin(m pi/64 + r) with a = the table's entry
// for m and b = the one for m + 32 (or its negation, given as sign -1).
[[gnu::always_inline]] inline long double combine(const Split<double>& a, const Split<double>& b, long double sign,
                                                  const Reduced& d) {
  long double bh = sign * b.head, bt = sign * b.tail;  // exact
  long double p = bh * d.r32;                           // exact
  long double s = a.head + p;                           // |a.head| >= |p| or a.head == 0:
  long double e = p - (s - a.head);                     // s + e == a.head + p exactly
  // The products with the small terms need A and B to 64 bits, not 32.
  long double tail = a.tail + bh * d.rt + bt * d.r + (bh + bt) * (d.rl + d.sin_r) +
                     (static_cast<long double>(a.head) + a.tail) * d.cos_r;
  return s + (e + tail);
}

// y = n pi/64 + r + rl, with |r| <= pi/128 (a hair more), rl the tail of r.
//
// Below 2^15, n < 2^20 and Cody-Waite with pi/64 in three parts does it: the
// first two parts have 44 bits, so their products with n are exact, and
// y - n * part1 is exact because both are multiples of 2^-58 and their
// difference is below 2^-5. The reduced argument is then good to about
// 2^-135 absolute, far below the distance of any such double from a multiple
// of pi/2 (about 2^-60).
//
// Beyond, up to 2^53, Payne-Hanek: y = M 2^E exactly, and y * 64/pi modulo 128
// is taken from the integer product of M with 256 bits of 2/pi; the higher
// bits of 2/pi only add multiples of 128 and the lower ones less than 2^-198.
[[gnu::noinline]] std::uint64_t reduce_far(double y, long double& r, long double& rl);

[[gnu::always_inline]] inline std::uint64_t reduce(double y, long double& r, long double& rl) {
  if (!(std::fabs(y) < 32768.0)) [[unlikely]]
    return reduce_far(y, r, rl);
  Rounded n = round_to_integer(y * inv_pio64);
  long double k = n.value;
  long double r1 = y - k * pio64_1;  // exact
  long double e;
  two_sum(r1, -(k * pio64_2), r, e);  // the product is exact
  rl = e - k * pio64_3;
  long double s = r + rl;  // renormalise, r may be small after cancellation
  rl = rl - (s - r);
  r = s;
  return static_cast<std::uint64_t>(n.bits);
}

std::uint64_t reduce_far(double y, long double& r, long double& rl) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(y));
  std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int e = static_cast<int>(bits >> 52) - 1075;  // |y| = m 2^e, -37 <= e <= 0

  // P = m * W, W = the first 256 bits of 2/pi as an integer; little-endian limbs.
  std::uint64_t p[5];
  unsigned __int128 acc = 0;
  for (int i = 0; i < 4; i++) {
    acc += static_cast<unsigned __int128>(m) * two_over_pi[3 - i];
    p[i] = static_cast<std::uint64_t>(acc);
    acc >>= 64;
  }
  p[4] = static_cast<std::uint64_t>(acc);

  // |y| * 64/pi = P 2^(e + 5 - 256); take the 192 bits X with |y| * 64/pi
  // = X 2^-185 modulo 128: 7 bits of integer and 185 of fraction.
  int shift = 71 - (e + 5);  // 66 .. 103
  auto at = [&](int pos) {
    int w = pos / 64, b = pos % 64;
    return b == 0 ? p[w] : (p[w] >> b) | (p[w + 1] << (64 - b));
  };
  std::uint64_t x0 = at(shift), x1 = at(shift + 64), x2 = at(shift + 128);

  // Round to the nearest integer n: add one half, then the fraction F' lies
  // in [0, 2^185) and stands for F' - 2^184.
  x2 += std::uint64_t{1} << 56;
  std::uint64_t n = x2 >> 57;
  constexpr std::uint64_t half = std::uint64_t{1} << 56;
  long double fa = static_cast<long double>(static_cast<std::int64_t>((x2 & (2 * half - 1)) - half)) * 0x1p-57L;
  long double fb = static_cast<long double>(x1) * 0x1p-121L;
  long double fc = static_cast<long double>(x0) * 0x1p-185L;
  long double f, fl;
  two_sum(fa, fb, f, fl);
  fl += fc;

  // r = f * pi/64, in two parts.
  long double pe;
  two_product(f, pio64_hi, r, pe);
  rl = pe + (f * pio64_lo + fl * pio64_hi);
  long double s = r + rl;
  rl = rl - (s - r);
  r = s;

  if (y < 0) {
    r = -r;
    rl = -rl;
    n = 0 - n;
  }
  return n;
}

}  // namespace

// The careful way to sin and cos of y, for the arguments the quick way
// below leaves: the reduction in the extended format to 2^-135 and the sum in
// extended of every term.
__complex__ long double sin_cos_careful(double y) {
  long double r, rl;
  std::uint64_t n = reduce(y, r, rl);
  Reduced d = polynomials(r, rl);
  const Split<double>& a = sin_table[n & 127];
  const Split<double>& b = sin_table[(n + 32) & 127];
  __complex__ long double v;
  __real__ v = combine(a, b, 1.0L, d);
  __imag__ v = combine(b, a, -1.0L, d);
  return v;
}

}  // namespace kernel

long double exp(double x) { return kernel::exp(x); }

__complex__ long double sin_cos(double y) { return kernel::sin_cos(y); }

long double sin(double y) { return __real__ sin_cos(y); }

long double cos(double y) { return __imag__ sin_cos(y); }

namespace clib {

long double exp(double x) {
  if (x >= exp_overflow) return DBL_MAX;
  if (x <= exp_underflow) return 0.0L;
  return ::expl(x);
}

long double sin(double y) {
  if (!(std::fabs(y) < trig_limit)) return std::numeric_limits<long double>::quiet_NaN();
  return ::sinl(y);
}

long double cos(double y) {
  if (!(std::fabs(y) < trig_limit)) return std::numeric_limits<long double>::quiet_NaN();
  return ::cosl(y);
}

SinCos sincos(double y) {
  if (!(std::fabs(y) < trig_limit)) return {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::quiet_NaN()};
  SinCos v;
  ::sincosl(y, &v.sin, &v.cos);
  return v;
}

}  // namespace clib

}  // namespace maths
