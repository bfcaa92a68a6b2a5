// The maths' room: exp, sin and cos in the extended format, the program's
// own arithmetic (this header, and inline for the map maths_kernel.h). It
// includes no other room.
//
// The mathematical library of the map: exp, sin and cos of one double,
// with results in the 80-bit extended format.
#pragma once

#include <cfloat>

static_assert(LDBL_MANT_DIG == 64, "the map needs the 80-bit extended format");

namespace maths {

// Arguments at and beyond these limits get the library's limit results:
// exp overflows to the largest double, underflows to 0, and sin and cos
// lose all precision and give a quiet NaN.
inline constexpr double exp_overflow = 709.7822265625;
inline constexpr double exp_underflow = -708.39599609375;
inline constexpr double trig_limit = 9007199254740992.0;  // 2^53

struct SinCos {
  long double sin, cos;
};

// Our own: table-driven argument reduction and short polynomials, at most a
// few thousandths of an ulp beyond the final rounding (maths_kernel.h has
// them inline, for the map).
// sincos gives sin and cos from one reduction, each bit for bit as sin and
// cos give it.
//
// They depend on nothing but their argument and change nothing (the
// arithmetic rounds to nearest throughout the program): declared so, the
// compiler evaluates each at most once for the same argument.
[[gnu::const]] long double exp(double x);
[[gnu::const]] long double sin(double y);
[[gnu::const]] long double cos(double y);

// sin y + i cos y: a pair returned in two registers, which the compiler
// merges like any other value (a structure would come back through memory,
// and two calls would stay two calls).
[[gnu::const]] __complex__ long double sin_cos(double y);

inline SinCos sincos(double y) {
  __complex__ long double v = sin_cos(y);
  return {__real__ v, __imag__ v};
}

// The same functions over the C library's expl, sinl, cosl and sincosl, with
// the same results at the limits: kept to compare accuracy, speed and
// pictures.
namespace clib {
long double exp(double x);
long double sin(double y);
long double cos(double y);
SinCos sincos(double y);
}  // namespace clib

}  // namespace maths
