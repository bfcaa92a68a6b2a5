// The pictures drawn with our maths library: pixel for pixel those of
// correctly rounded exp, sin and cos (MPFR), and close to those of the C
// library. The renderers are linked here against a map that computes the two
// components of the program's map (same formula, same order) over any of the
// three.
//
// The escape times and periods of these windows are far less sensitive than
// the last bit of a result: an error of 2^-44 relative in every exp changes a
// few pixels, one of 2^-36 some eighty. So the comparison with the correctly
// rounded maths is exact, and a picture that differs in one pixel is wrong.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "invar/invar.h"
#include "maths/maths.h"
#include "support/run.h"
#include "support/screen_memory.h"

#ifdef EXPITER_HAVE_MPFR
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <limits>
#endif

namespace {

enum class Library { ours, clib, rounded };
Library library = Library::ours;

#ifdef EXPITER_HAVE_MPFR
// exp, sin and cos correctly rounded to the extended format, with our
// library's results at and beyond its limits. The map asks for all three of
// one point twice over (once for each component): the last point of each
// thread is kept.
class Rounded {
 public:
  Rounded() { mpfr_inits2(64, arg_, exp_, sin_, cos_, static_cast<mpfr_ptr>(nullptr)); }
  // At the end of a worker thread: MPFR's caches of the thread (of pi, for
  // the reductions) go with it.
  ~Rounded() {
    mpfr_clears(arg_, exp_, sin_, cos_, static_cast<mpfr_ptr>(nullptr));
    mpfr_free_cache();
  }
  Rounded(const Rounded&) = delete;
  Rounded& operator=(const Rounded&) = delete;

  void at(double x, double y) {
    if (valid_ && std::bit_cast<std::uint64_t>(x) == x_ && std::bit_cast<std::uint64_t>(y) == y_) return;
    valid_ = true;
    x_ = std::bit_cast<std::uint64_t>(x);
    y_ = std::bit_cast<std::uint64_t>(y);
    if (x >= maths::exp_overflow) {
      exp = DBL_MAX;
    } else if (x <= maths::exp_underflow) {
      exp = 0.0L;
    } else {
      mpfr_set_d(arg_, x, MPFR_RNDN);
      mpfr_exp(exp_, arg_, MPFR_RNDN);
      exp = mpfr_get_ld(exp_, MPFR_RNDN);  // exact: 64 bits
    }
    if (!(std::fabs(y) < maths::trig_limit)) {
      sin = cos = std::numeric_limits<long double>::quiet_NaN();
    } else {
      mpfr_set_d(arg_, y, MPFR_RNDN);
      mpfr_sin_cos(sin_, cos_, arg_, MPFR_RNDN);
      sin = mpfr_get_ld(sin_, MPFR_RNDN);
      cos = mpfr_get_ld(cos_, MPFR_RNDN);
    }
  }

  long double exp = 0, sin = 0, cos = 0;

 private:
  mpfr_t arg_, exp_, sin_, cos_;
  bool valid_ = false;
  std::uint64_t x_ = 0, y_ = 0;
};

thread_local Rounded rounded;
#endif

long double exp_of(double x, [[maybe_unused]] double y) {
  switch (library) {
    case Library::clib: return maths::clib::exp(x);
#ifdef EXPITER_HAVE_MPFR
    case Library::rounded: return rounded.at(x, y), rounded.exp;
#endif
    default: return maths::exp(x);
  }
}
long double sin_of([[maybe_unused]] double x, double y) {
  switch (library) {
    case Library::clib: return maths::clib::sin(y);
#ifdef EXPITER_HAVE_MPFR
    case Library::rounded: return rounded.at(x, y), rounded.sin;
#endif
    default: return maths::sin(y);
  }
}
long double cos_of([[maybe_unused]] double x, double y) {
  switch (library) {
    case Library::clib: return maths::clib::cos(y);
#ifdef EXPITER_HAVE_MPFR
    case Library::rounded: return rounded.at(x, y), rounded.cos;
#endif
    default: return maths::cos(y);
  }
}

}  // namespace

double fktX(double x, double y, double l, double m) {
  long double t;

  t = cos_of(x, y) * l;
  t = t - sin_of(x, y) * m;
  return exp_of(x, y) * t;
}

double fktY(double x, double y, double l, double m) {
  long double t;

  t = sin_of(x, y) * l;
  t = t + cos_of(x, y) * m;
  return exp_of(x, y) * t;
}

namespace {

struct Window {
  const char* name;
  char mode;  // 's' escape time, 'p' period
  double xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;
  long allowed;  // differing pixels allowed against the C library, of 320 x 240
};

void PrintTo(const Window& w, std::ostream* os) { *os << w.name << " " << w.mode; }

std::shared_ptr<platform::Canvas> draw(const Window& w, Library with) {
  library = with;
  auto canvas = std::make_shared<platform::Canvas>(319, 239, 15);
  {
    platform::TestRun run(platform::memory_screens(canvas));
    (w.mode == 's' ? invar : invarc)(0, 0, w.xmin, w.xmax, w.ymin, w.ymax, w.rmax, w.nmax, false);
  }
  library = Library::ours;
  return canvas;
}

class Pictures : public testing::TestWithParam<Window> {};

TEST_P(Pictures, AreThoseOfCorrectlyRoundedMaths) {
#ifndef EXPITER_HAVE_MPFR
  GTEST_SKIP() << "MPFR not found (Debian: libmpfr-dev): no correctly rounded maths to compare with";
#else
  const Window& w = GetParam();
  auto ours = draw(w, Library::ours), exact = draw(w, Library::rounded);
  ASSERT_EQ(ours->pixels.size(), exact->pixels.size());
  std::vector<std::string> differ;
  long painted = 0;
  for (int x = 0; x <= ours->maxx; x++)
    for (int y = 0; y <= ours->maxy; y++) {
      painted += ours->at(x, y) != 0;
      if (ours->at(x, y) != exact->at(x, y))
        differ.push_back(std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(ours->at(x, y)) +
                         " for " + std::to_string(exact->at(x, y)));
    }
  std::printf("%s (%c): %zu of %zu pixels differ from the correctly rounded maths, %ld painted\n", w.name, w.mode,
              differ.size(), ours->pixels.size(), painted);
  EXPECT_GT(painted, 0);  // a picture, not an empty screen
  if (differ.size() > 20) differ.resize(20);  // the first of them
  EXPECT_EQ(differ, std::vector<std::string>{});
#endif
}

// The C library is the host's: its last bits change with its version. The
// margin says how close the pictures of any faithful library come to ours
// (here, with the C library of glibc 2.36, no pixel differs).
TEST_P(Pictures, AgreeWithTheCLibraryButForAFewPixels) {
  const Window& w = GetParam();
  auto ours = draw(w, Library::ours), theirs = draw(w, Library::clib);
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
