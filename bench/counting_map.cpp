// The map with its steps counted: the formulas of the program's map over
// the same maths library, so every orbit is the one the program iterates.
// Each thread counts its own steps and adds them up when it ends.
#include "counting_map.h"

#include "maths/maths.h"
#include "render/map.h"

namespace {

std::atomic<long> ended_steps{0};

struct Count {
  long steps = 0;
  ~Count() { ended_steps += steps; }
};
thread_local Count count;

}  // namespace

long counted_steps() { return ended_steps.load() + count.steps; }

double fktX(double x, double y, double l, double m) {
  long double t;

  count.steps++;
  t = maths::cos(y) * l;
  t = t - maths::sin(y) * m;
  return maths::exp(x) * t;
}

double fktY(double x, double y, double l, double m) {
  long double t;

  t = maths::sin(y) * l;
  t = t + maths::cos(y) * m;
  return maths::exp(x) * t;
}
