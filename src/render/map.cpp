// The exponential map z -> c * exp(z), in real components.
#include "render/map.h"

#include "maths/maths_kernel.h"

// Both components of one step: exp, sin and cos are evaluated once and
// inlined here, and each component is its formula in the extended format,
// rounded once to double: fktX = exp(x) * (l * cos(y) - m * sin(y)) and
// fktY = exp(x) * (l * sin(y) + m * cos(y)).
__complex__ double fkt(double x, double y, double l, double m) {
  long double e = maths::kernel::exp(x);
  __complex__ long double v = maths::kernel::sin_cos(y);
  long double s = __real__ v, c = __imag__ v;
  long double t;
  __complex__ double z;

  t = c * l;
  t = t - s * m;
  __real__ z = e * t;

  t = s * l;
  t = t + c * m;
  __imag__ z = e * t;
  return z;
}
