// The pictures with our maths library and with the C library's agree but for
// a few pixels, where an orbit is chaotic enough for the last bit of a sine
// to change its escape time. The renderers are linked here against a map
// that computes the two components of the program's map (same formula, same
// order) over either library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "invar/invar.h"
#include "platform/keys/keyboard.h"
#include "maths/maths.h"
#include "support/screen_memory.h"

namespace {
bool with_clib = false;
}

double fktX(double x, double y, double l, double m) {
  long double t;

  t = (with_clib ? maths::clib::cos(y) : maths::cos(y)) * l;
  t = t - (with_clib ? maths::clib::sin(y) : maths::sin(y)) * m;
  return (with_clib ? maths::clib::exp(x) : maths::exp(x)) * t;
}

double fktY(double x, double y, double l, double m) {
  long double t;

  t = (with_clib ? maths::clib::sin(y) : maths::sin(y)) * l;
  t = t + (with_clib ? maths::clib::cos(y) : maths::cos(y)) * m;
  return (with_clib ? maths::clib::exp(x) : maths::exp(x)) * t;
}

namespace {

struct Window {
  const char* name;
  char mode;  // 's' escape time, 'p' period
  double xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;
  long allowed;  // differing pixels allowed, of 320 x 240
};

void PrintTo(const Window& w, std::ostream* os) { *os << w.name << " " << w.mode; }

std::shared_ptr<platform::Canvas> draw(const Window& w, bool clib) {
  with_clib = clib;
  auto canvas = std::make_shared<platform::Canvas>(319, 239, 15);
  platform::set_screen_factory(platform::memory_screens(canvas));
  platform::attach_console_input(-1);
  (w.mode == 's' ? invar : invarc)(0, 0, w.xmin, w.xmax, w.ymin, w.ymax, w.rmax, w.nmax);
  platform::set_screen_factory({});
  return canvas;
}

class Pictures : public testing::TestWithParam<Window> {};

TEST_P(Pictures, AgreeButForAFewPixels) {
  const Window& w = GetParam();
  auto ours = draw(w, false), theirs = draw(w, true);
  ASSERT_EQ(ours->pixels.size(), theirs->pixels.size());
  long differ = 0, painted = 0;
  for (size_t i = 0; i < ours->pixels.size(); i++) {
    differ += ours->pixels[i] != theirs->pixels[i];
    painted += ours->pixels[i] != 0;
  }
  std::printf("%s (%c): %ld of %zu pixels differ, %ld painted\n", w.name, w.mode, differ, ours->pixels.size(),
              painted);
  EXPECT_GT(painted, 0);  // a picture, not an empty screen
  EXPECT_LE(differ, w.allowed);
}

INSTANTIATE_TEST_SUITE_P(Windows, Pictures,
                         testing::Values(Window{"whole", 's', -4, 4, -3, 3, 50, 100, 200},
                                         Window{"whole", 'p', -4, 4, -3, 3, 50, 100, 200},
                                         Window{"edge", 's', -2, 0, 2, 4, 50, 100, 200},
                                         Window{"edge", 'p', -2, 0, 2, 4, 50, 100, 200}),
                         [](const testing::TestParamInfo<Window>& info) {
                           return std::string(info.param.name) + "_" + info.param.mode;
                         });

}  // namespace
