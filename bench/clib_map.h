// The program's map written over the C library's functions (expl, sinl and
// cosl of glibc): each component with its own exp, sin and cos, as the
// original evaluated them. What our maths is measured against.
#pragma once

#include "maths/maths.h"

[[gnu::noinline]] inline double clib_fktX(double x, double y, double l, double m) {
  long double t;

  t = maths::clib::cos(y) * l;
  t = t - maths::clib::sin(y) * m;
  return maths::clib::exp(x) * t;
}

[[gnu::noinline]] inline double clib_fktY(double x, double y, double l, double m) {
  long double t;

  t = maths::clib::sin(y) * l;
  t = t + maths::clib::cos(y) * m;
  return maths::clib::exp(x) * t;
}
