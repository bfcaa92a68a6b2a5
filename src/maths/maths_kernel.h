// The quick ways to exp, sin and cos (maths/maths.h), inline: for the
// maths library itself, and for the map, which inlines both into one step.
//
// Every step of an orbit costs one exp and one sin and cos of one argument,
// so these are the hottest functions of the program. They are built the
// classical way: an argument reduction that is exact (or nearly so) against a
// small table, short polynomials on the small remainder, and a last addition
// of a large exact head and a small tail, so that the only sizeable error is
// the final rounding to the 64-bit significand. The extended format is slow
// (and has eight registers): it is used only where its precision counts, all
// else is in double.
//
// The constants and tables are in maths_tables.h, which
// tests/tools/maths_constants.py writes (400-bit arithmetic, rounded once);
// the polynomials are minimax (Remez) fits.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "maths/maths.h"
#include "maths/maths_tables.h"

// The splits and the exact reductions in double need double arithmetic
// rounded to double (SSE2, as on every x86-64), not to the extended format.
static_assert(FLT_EVAL_METHOD == 0, "the maths kernels need doubles evaluated as doubles");

namespace maths::kernel {

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer,
// and leaves that integer in the low bits of the significand. The nearest
// integer is taken in double arithmetic: it may be off by one where the
// quotient lies within 2^-30 of a half, which only stretches the reduced
// interval by as much (the polynomials are fitted on a slightly wider one).
inline constexpr double round_magic = 0x1.8p52;

struct Rounded {
  double value;       // the integer, as a double
  std::int64_t bits;  // the same integer, as an integer
};

[[gnu::always_inline]] inline Rounded round_to_integer(double v) {
  double r = v + round_magic;
  return {r - round_magic,
          static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(r) - std::bit_cast<std::uint64_t>(round_magic))};
}

// 2^m as a double, for -1022 <= m <= 1023, built from its bits.
[[gnu::always_inline]] inline double pow2(std::int64_t m) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(m + 1023) << 52);
}

// 2^27 + 1: splits a double into halves of 26 and 27 bits (Veltkamp).
inline constexpr double splitter_d = 134217729.0;

// The tables of maths_tables.h as the kernels read them, derived once by
// the compiler.
//
// An extended value is slow to move: a load or a store of the 80-bit format
// takes the x87 unit many cycles, against one for a double. So the extended
// values of the tables, and the products that depend on the table entry
// alone, are kept as two doubles whose sum in the extended format is the
// value exactly (the low double holds the 11 bits that the high one lacks),
// and the kernels add the two where they need the value.
inline constexpr Split<double> exact_split(long double v) {
  double high = static_cast<double>(v);
  return {high, static_cast<double>(v - high)};
}

inline constexpr bool is_exact(Split<double> s, long double v) {
  return static_cast<long double>(s.head) + s.tail == v;
}

// 2^(j/128): exp_table with its head split so, one entry to 32 bytes.
struct ExpEntry {
  Split<double> head;
  double tail;
  double unused;
};

inline constexpr struct ExpEntries {
  alignas(64) ExpEntry entry[128];
} exp_entries = [] {
  ExpEntries t{};
  for (int j = 0; j < 128; j++) t.entry[j] = {exact_split(exp_table[j].head), exp_table[j].tail, 0.0};
  return t;
}();

// Each entry of sin_table, A = sin(m pi/64), with what sin and cos need of it
// beyond head and tail: A in double (head + tail rounded once), A in the
// extended format (the same sum rounded to 64 bits), and its product with
// the sine polynomial's first coefficient in the extended format, both
// split as above; one entry to 64 bytes. The values are those that the
// operations give at run time, as the compiler rounds each to the format of
// its type.
struct SinEntry {
  double head, tail;
  double whole;      // head + tail in double
  Split<double> x;   // head + tail in the extended format
  Split<double> xs;  // that times sin_poly0, in the extended format
  double unused;
};

inline constexpr struct SinEntries {
  alignas(64) SinEntry entry[128];
} sin_entries = [] {
  SinEntries t{};
  for (int m = 0; m < 128; m++) {
    const Split<double>& a = sin_table[m];
    long double x = static_cast<long double>(a.head) + a.tail;
    t.entry[m] = {a.head, a.tail, a.head + a.tail, exact_split(x), exact_split(x * sin_poly0), 0.0};
  }
  return t;
}();

inline constexpr bool tables_split_exactly = [] {
  for (int j = 0; j < 128; j++)
    if (!is_exact(exp_entries.entry[j].head, exp_table[j].head)) return false;
  for (int m = 0; m < 128; m++) {
    long double x = static_cast<long double>(sin_table[m].head) + sin_table[m].tail;
    if (!is_exact(sin_entries.entry[m].x, x) || !is_exact(sin_entries.entry[m].xs, x * sin_poly0)) return false;
  }
  return true;
}();
static_assert(tables_split_exactly, "a split of the tables lost a bit");

// sin y + i cos y the careful way (maths.cpp), for the arguments that the
// quick way leaves.
[[gnu::const]] __complex__ long double sin_cos_careful(double y);

// exp(x) = 2^m 2^(j/128) exp(r), x = k ln2/128 + r, k = 128 m + j,
// |r| <= ln2/256.
//
// The reduction is in double: |k| < 2^18, so k times each of the first two
// parts of ln2/128 is exact, and so is x - k * part1 (both multiples of
// ulp(x), the difference below 2^-8). r = rh + rl to about 2^-104: the
// error of rh = r1 - k * part2 is exact (Fast2Sum; where |r1| is the smaller,
// the difference itself is exact, as both are multiples of 2^-78 and it is
// below 2^-25).
//
// exp(r) - 1 = q = rh + rh^2/2 + (rl + rh rl + rh^3 (e1 + e2 rh + ...)):
// only rh^2/2 needs the extended format, as the terms in brackets are below
// 2^-27 and double leaves them an error below 2^-80. The table's head is
// added last, to a tail below 0.3 % of it.
// exp at and beyond its limits, and of a NaN.
[[gnu::cold, gnu::noinline]] inline long double exp_limits(double x) {
  if (x >= exp_overflow) return DBL_MAX;
  if (x <= exp_underflow) return 0.0L;
  return x;
}

[[gnu::always_inline]] inline long double exp(double x) {
  if (!(x > exp_underflow && x < exp_overflow)) [[unlikely]]
    return exp_limits(x);

  Rounded n = round_to_integer(x * inv_ln2o128);
  double k = n.value;
  double r1 = x - k * ln2o128_d1;  // exact
  double p2 = k * ln2o128_d2;      // exact
  double rh = r1 - p2;
  double rl = ((r1 - rh) - p2) - k * ln2o128_d3;

  double r2 = rh * rh;
  double small = rl + rh * rl + rh * r2 * ((exp_poly[1] + rh * exp_poly[2]) + r2 * (exp_poly[3] + rh * exp_poly[4]));
  long double q = rh + (static_cast<long double>(rh * 0.5) * rh + small);  // rh/2 exact, its product in extended

  const ExpEntry& t = exp_entries.entry[n.bits & 127];
  long double head = static_cast<long double>(t.head.head) + t.head.tail;  // exact
  long double v = head + (t.tail + head * q);
  std::int64_t m = n.bits >> 7;  // -1022 .. 1024
  if (m > 1023) [[unlikely]] {
    v *= 2;
    m--;
  }
  return v * pow2(m);
}

// sin y + i cos y for the arguments from 2^15 on, and NaN.
[[gnu::cold, gnu::noinline]] inline __complex__ long double sin_cos_far(double y) {
  __complex__ long double v;
  if (!(std::fabs(y) < trig_limit)) {
    __real__ v = std::numeric_limits<long double>::quiet_NaN();
    __imag__ v = std::numeric_limits<long double>::quiet_NaN();
    return v;
  }
  return sin_cos_careful(y);
}

// sin y and cos y, from y = n pi/64 + r, |r| <= pi/128 (a hair more).
//
// Below 2^15 the reduction is in double: |n| < 2^20, so n times each of the
// first two parts of pi/64 is exact, and so is y - n * part1 (both multiples
// of ulp(y), the difference below 2^-5). r = rh + rl to about 2^-104, as for
// exp (the multiples here are of 2^-70, the difference below 2^-17).
//
// With A = sin(n pi/64), B = cos(n pi/64) from the table (heads of 32 bits),
// rh = r26 + rt (Veltkamp, r26 of 26 bits):
//   sin y = A + B r + A (cos r - 1) + B (sin r - r)
//         = [A.head + B.head r26]                       exact sum of two
//         + [-A rh^2/2 + B s0 rh^3]                      extended
//         + [A.tail + B.head (rt + rl) + B.tail r - A rh rl
//            + A (cos r - 1 + r^2/2) + B (sin r - r - s0 r^3)]   double
// and cos y the same with B in the place of A and -A in the place of B. The
// products of the exact sum fit in 58 bits, and |A.head| >= |B.head r26|
// unless A is 0, so the sum and its error are exact. The extended terms are
// below 2^-11 of the result, and the double ones below 2^-26, so that both
// formats leave errors far below the final rounding.
//
// Where A (or B, for cos) is 0 and r is tiny, the result is r itself, and
// 2^-104 in r is too coarse: the arguments within 2^-31 of a nonzero
// multiple of pi/2, and the ones from 2^15 on, take the careful way. (Below
// pi/128, r is y itself, exactly.)
//
// The extended values are few at a time (the x87 unit has eight registers,
// and one more would go to memory and back in the slow 80-bit format): sin
// is finished before cos is begun, and each takes its entry's values from
// the table where it needs them.
[[gnu::always_inline]] inline __complex__ long double sin_cos(double y) {
  __complex__ long double v;
  double ay = std::fabs(y);
  if (!(ay >= 0x1p-33 && ay < 32768.0)) [[unlikely]] {
    // sin y rounds to y here (and keeps the sign of zero), cos y to 1.
    if (ay < 0x1p-33) {
      __real__ v = y;
      __imag__ v = 1.0L;
      return v;
    }
    return sin_cos_far(y);
  }

  Rounded n = round_to_integer(y * inv_pio64);
  double k = n.value;
  double r1 = y - k * pio64_d1;  // exact
  double p2 = k * pio64_d2;      // exact
  double rh = r1 - p2;
  double rl = ((r1 - rh) - p2) - k * pio64_d3;
  if ((n.bits & 31) == 0 && k != 0 && std::fabs(rh) < 0x1p-31) [[unlikely]]
    return sin_cos_careful(y);

  const SinEntry& a = sin_entries.entry[n.bits & 127];
  const SinEntry& b = sin_entries.entry[(n.bits + 32) & 127];

  // The double terms.
  double c = rh * splitter_d;
  double r26 = c - (c - rh);
  double rt = (rh - r26) + rl;
  double u = rh * rh;
  double u2 = u * u;
  double cos_rest = u2 * ((cos_poly[1] + u * cos_poly[2]) + u2 * cos_poly[3]);
  double sin_rest = rh * u2 * ((sin_poly[0] + u * sin_poly[1]) + u2 * sin_poly[2]) +
                    3.0 * static_cast<double>(sin_poly0) * u * rl;
  double ad = a.whole, bd = b.whole;
  double cross = rh * rl;
  double sin_small = a.tail + b.head * rt + b.tail * rh + ad * (cos_rest - cross) + bd * sin_rest;
  double cos_small = b.tail - a.head * rt - a.tail * rh + bd * (cos_rest - cross) - ad * sin_rest;

  // The extended terms: rh^2/2 and rh^3, shared.
  long double rx = rh;
  long double ux = rx * rx;
  long double hu = ux * 0.5L;
  long double r3 = ux * rx;
  long double r26x = r26;

  // sin: the exact head, then the rest.
  long double ps = b.head * r26x;
  long double ss = a.head + ps;
  long double es = ps - (ss - a.head);
  long double ax = static_cast<long double>(a.x.head) + a.x.tail;
  long double bs = static_cast<long double>(b.xs.head) + b.xs.tail;
  __real__ v = ss + (((es + sin_small) - ax * hu) + bs * r3);

  // cos the same way.
  long double pc = -(a.head * r26x);
  long double sc = b.head + pc;
  long double ec = pc - (sc - b.head);
  long double bx = static_cast<long double>(b.x.head) + b.x.tail;
  long double as = static_cast<long double>(a.xs.head) + a.xs.tail;
  __imag__ v = sc + (((ec + cos_small) - bx * hu) - as * r3);
  return v;
}

}  // namespace maths::kernel
