// The map interface: the two components of the next point of an orbit, for
// the exponential map z -> c * exp(z) in real components.
//
// Both are inline, over maths functions that the compiler knows to be pure:
// a step that calls fktX and then fktY at the same point evaluates exp(x),
// sin(y) and cos(y) once each, and sin and cos share one reduction. Each
// result is the formula evaluated in the extended format, rounded once to
// double.
//
// A renderer built with EXPITER_MAP_LINKED calls a map linked in from
// elsewhere instead: the tests that bring a map of their own use that.
#pragma once

#ifdef EXPITER_MAP_LINKED

double fktX(double x, double y, double l, double m);
double fktY(double x, double y, double l, double m);

#else

#include "platform/maths.h"

inline double fktX(double x, double y, double l, double m) {
  long double e = maths::exp(x);
  maths::SinCos v = maths::sincos(y);
  long double t;

  t = v.cos * l;
  t = t - v.sin * m;
  return e * t;
}

inline double fktY(double x, double y, double l, double m) {
  long double e = maths::exp(x);
  maths::SinCos v = maths::sincos(y);
  long double t;

  t = v.sin * l;
  t = t + v.cos * m;
  return e * t;
}

#endif
