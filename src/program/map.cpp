// The exponential map z -> c * exp(z), in real components.
#include "program/map.h"

#include "platform/maths.h"

using maths::cos;
using maths::exp;
using maths::sin;

double fktX(double x, double y, double l, double m) {
  long double t;

  t = cos(y) * l;
  t = t - sin(y) * m;
  return exp(x) * t;
}

double fktY(double x, double y, double l, double m) {
  long double t;

  t = sin(y) * l;
  t = t + cos(y) * m;
  return exp(x) * t;
}
