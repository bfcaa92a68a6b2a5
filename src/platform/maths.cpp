#include "platform/maths.h"

#include <cmath>
#include <limits>

namespace maths {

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

}  // namespace maths
