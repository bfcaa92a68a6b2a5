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

// Our own: table-driven argument reduction and short polynomials, at most a
// few thousandths of an ulp beyond the final rounding (see maths.cpp).
long double exp(double x);
long double sin(double y);
long double cos(double y);

// The same functions over the C library's expl, sinl and cosl, with the same
// results at the limits: kept to compare accuracy, speed and pictures.
namespace clib {
long double exp(double x);
long double sin(double y);
long double cos(double y);
}  // namespace clib

}  // namespace maths
