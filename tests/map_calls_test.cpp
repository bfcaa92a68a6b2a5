// The renderers make one call of the map per step: fktX and fktY at one
// point are the two parts of one call of fkt, which the compiler knows to be
// pure and so calls once. Here fkt counts its calls (and still computes the
// map, over the maths library); the program's own (program/map.cpp) is then
// not taken from its library at the link.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "invar/invar.h"
#include "support/run.h"
#include "maths/maths.h"
#include "support/screen_memory.h"
#include "render/map.h"

namespace {
std::atomic<long> calls{0};
}

__complex__ double fkt(double x, double y, double l, double m) {
  calls++;
  long double e = maths::exp(x);
  maths::SinCos v = maths::sincos(y);
  __complex__ double z;
  __real__ z = e * (v.cos * l - v.sin * m);
  __imag__ z = e * (v.sin * l + v.cos * m);
  return z;
}

namespace {

// From 0 every orbit of this window steps to c, inside the disc of radius 5,
// and then to c exp(c), beyond it: two steps a pixel, in both pictures. In
// the dynamic plane of c = 3, every orbit from a point of the window steps
// to about 3, and then to about 3 exp(3), beyond it: two steps a pixel too.
TEST(MapCalls, OneCallOfTheMapPerStep) {
  for (bool dyn : {false, true}) {
    for (auto draw : {invar, invarc}) {
      calls = 0;
      auto canvas = std::make_shared<platform::Canvas>(31, 23, 15);
      {
        platform::TestRun run(platform::memory_screens(canvas));
        if (dyn)
          draw(3, 0, 0, 0.1, 0, 0.1, 5, 50, true);
        else
          draw(0, 0, 3, 3.1, 0, 0.1, 5, 50, false);
      }
      EXPECT_EQ(calls, 2 * 32 * 24) << (dyn ? "dynamic plane" : "parameter plane");
    }
  }
}

}  // namespace
