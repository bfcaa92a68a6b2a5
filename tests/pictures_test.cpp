// The renderers on worker threads, with orbits cut short where they repeat
// themselves exactly, against the step-by-step loop on one thread: the same
// pictures pixel for pixel, in both modes and both planes, on 1, 2, 3 and
// all workers; the columns reach the screen in order, from the program's
// thread; a key ends the drawing.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/classic.h"
#include "invar/invar.h"
#include "platform/console.h"
#include "support/run.h"
#include "support/screen_memory.h"

namespace {

struct Case {
  const char* name;
  int16_t width, height;  // the largest column and row
  double xs, ys, xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;
  bool dynamic = false;  // the dynamic plane of the parameter (xs, ys)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// 1/e: the parameter at which the fixed point is parabolic; orbits near it
// converge, or leave, only very slowly.
constexpr double rec_e = 0.36787944117144233;

const Case cases[] = {
    {"WholeScreen", 639, 479, 0, 0, -4, 4, -3, 3, 50, 20},
    {"NoStep", 39, 29, 0, 0, -4, 4, -3, 3, 50, -1},
    {"MaximumZero", 39, 29, 0, 0, -4, 4, -3, 3, 50, 0},
    {"MaximumOne", 39, 29, 0, 0, -4, 4, -3, 3, 50, 1},
    {"MaximumSeven", 39, 29, 0, 0, -4, 4, -3, 3, 50, 7},
    {"MaximumEight", 39, 29, 0, 0, -4, 4, -3, 3, 50, 8},
    {"MaximumNine", 39, 29, 0, 0, -4, 4, -3, 3, 50, 9},
    {"Maximum2000", 63, 47, 0, 0, -4, 4, -3, 3, 50, 2000},
    {"ShortCycles", 31, 23, 0, 0, -2.6, -2.2, 0.1, 0.9, 50, 1000},
    {"LongCycles", 23, 17, 0, 0, -2.9, -2.4, 0.4, 1.7, 50, 2000},
    {"SlowConvergence", 19, 14, 0, 0, rec_e - 0.008, rec_e + 0.008, -0.006, 0.006, 50, 1500},
    {"NoExactRepetition", 3, 2, 0, 0, rec_e - 1e-9, rec_e + 1e-9, -1e-9, 1e-9, 50, 2000},
    {"NoExactRepetitionToTheLargestMaximum", 3, 2, 0, 0, rec_e - 1e-9, rec_e + 1e-9, -1e-9, 1e-9, 50, 32767},
    {"CyclesToTheLargestMaximum", 15, 11, 0, 0, -2.9, -2.2, 0.1, 1.7, 50, 32767},
    {"EarlyEscapes", 63, 47, 0, 0, -4, 4, -3, 3, 1.5, 200},
    {"OffsetStart", 47, 35, 0.5, -0.25, -1, 3, -1.5, 1.5, 20, 300},
    {"StartOutside", 15, 11, 3, 4, -4, 4, -3, 3, 5, 100},
    {"ZeroRadius", 15, 11, 0, 0, -4, 4, -3, 3, 0, 100},
    {"OverflowToInfinityAndNaN", 15, 11, 0, 0, 1e300, 1e301, 1e300, 1e301, 1e308, 50},
    {"InfiniteRadius", 15, 11, 0, 0, 5, 6, 0, 1, INFINITY, 50},
    {"ExpBeyondItsRange", 15, 11, 0, 0, -4, 4, -3, 3, 1000, 60},
    {"QuantisedBeyond64Bits", 15, 11, 0, 0, -4, 4, -3, 3, 1e15, 40},
    {"OnePixel", 0, 0, 0, 0, -2.5, 0, 0.5, 1, 50, 500},
    {"OneColumn", 0, 99, 0, 0, -4, 4, -3, 3, 50, 400},
    {"OneRow", 99, 0, 0, 0, -4, 4, -3, 3, 50, 400},
    {"SmallOddGrid", 2, 4, 0, 0, -4, 4, -3, 3, 50, 100},
    {"TallestGrid", 2, 32767, 0, 0, -4, 4, -3, 3, 50, 1},
    // columns of fewer rows than a worker has orbits under way at once
    {"TwoRows", 99, 1, 0, 0, -4, 4, -3, 3, 50, 400},
    {"ThreeRows", 99, 2, 0, 0, -4, 4, -3, 3, 50, 400},
    {"FiveRows", 99, 4, 0, 0, -4, 4, -3, 3, 50, 400},
    // From 0 the first step lands on the parameter: windows of a few ulps
    // across the circle, whose pixels the disc test in double alone would
    // get wrong (see TheDiscTestNearTheCircle), on circles where the test in
    // double is asked first and where it is not (the smallest doubles'
    // squares lose bits, the largest ones' overflow).
    {"AlongTheCircle", 39, 29, 0, 0, 0.6 - 1e-15, 0.6 + 1e-15, 0.8 - 1e-15, 0.8 + 1e-15, 1, 3},
    {"AlongATinyCircle", 39, 29, 0, 0, 0.6e-160 - 1e-164, 0.6e-160 + 1e-164, 0.8e-160 - 1e-164,
     0.8e-160 + 1e-164, 1e-160, 3},
    {"AlongAHugeCircle", 39, 29, 0, 0, 0.6e150 - 1e135, 0.6e150 + 1e135, 0.8e150 - 1e135, 0.8e150 + 1e135,
     1e150, 3},
    {"AlongTheLargestCircleAskedInDouble", 39, 29, 0, 0, 0x1p500 * 0.6 - 0x1p450, 0x1p500 * 0.6 + 0x1p450,
     0x1p500 * 0.8 - 0x1p450, 0x1p500 * 0.8 + 0x1p450, 0x1p500, 3},
    {"AlongACircleBeyondIt", 39, 29, 0, 0, 0x1p501 * 0.6 - 0x1p451, 0x1p501 * 0.6 + 0x1p451,
     0x1p501 * 0.8 - 0x1p451, 0x1p501 * 0.8 + 0x1p451, 0x1p501, 3},
    {"AlongACircleOfOverflowingSquares", 39, 29, 0, 0, 0.6e155 - 1e140, 0.6e155 + 1e140, 0.8e155 - 1e140,
     0.8e155 + 1e140, 1e155, 3},
    // The dynamic plane: every orbit under one parameter, from its pixel's
    // point. Below 1/e the orbits are drawn to an attracting fixed point,
    // at 1/e only slowly; above it most leave; at -2.8 + 1.5i they are
    // drawn slowly to a cycle of period 2, at -1 + 2.5i to one of period 5.
    {"DynamicAttracting", 63, 47, 0.3, 0, -4, 4, -3, 3, 50, 300, true},
    {"DynamicComplexParameter", 47, 35, -0.2, 0.25, -4, 4, -3, 3, 50, 300, true},
    {"DynamicSlowConvergence", 31, 23, rec_e, 0, -1, 3, -1.5, 1.5, 50, 1500, true},
    {"DynamicMostLeave", 63, 47, 1, 0, -4, 4, -3, 3, 50, 200, true},
    {"DynamicCycles", 47, 35, -2.8, 1.5, -4, 4, -3, 3, 50, 1000, true},
    {"DynamicCyclesOfFive", 47, 35, -1, 2.5, -4, 4, -3, 3, 50, 1000, true},
    {"DynamicNoStep", 39, 29, 0.3, 0, -4, 4, -3, 3, 50, -1, true},
    {"DynamicMaximumZero", 39, 29, 0.3, 0, -4, 4, -3, 3, 50, 0, true},
    {"DynamicMaximumSeven", 39, 29, -2.8, 1.5, -4, 4, -3, 3, 50, 7, true},
    {"DynamicEarlyEscapes", 63, 47, 1, 0, -4, 4, -3, 3, 1.5, 200, true},
    {"DynamicStartsOutside", 15, 11, 0.3, 0, 3, 4, 4, 5, 5, 100, true},
    {"DynamicOneStartInside", 15, 11, 0.3, 0, 3, 4, 4 - 1e-9, 5, 5, 100, true},
    {"DynamicZeroRadius", 15, 11, 0.3, 0, -4, 4, -3, 3, 0, 100, true},
    {"DynamicOverflowToInfinityAndNaN", 15, 11, 1e300, 1e300, -4, 4, -3, 3, 1e308, 50, true},
    {"DynamicExpBeyondItsRange", 15, 11, 1, 0, -4, 4, -3, 3, 1000, 60, true},
    {"DynamicQuantisedBeyond64Bits", 15, 11, 1, 0, -4, 4, -3, 3, 1e15, 10, true},
    {"DynamicOnePixel", 0, 0, 0.3, 0, 0.5, 1, 0.5, 1, 50, 500, true},
    {"DynamicOneColumn", 0, 99, -2.8, 1.5, -4, 4, -3, 3, 50, 400, true},
    {"DynamicOneRow", 99, 0, -2.8, 1.5, -4, 4, -3, 3, 50, 400, true},
    {"DynamicTallestGrid", 2, 32767, 0.3, 0, -4, 4, -3, 3, 50, 1, true},
    // columns of fewer rows than a worker has orbits under way, in rows
    // whose orbits make no step (start values outside the disc) and rows
    // whose orbits do
    {"DynamicTwoRows", 99, 1, -2.8, 1.5, -4, 4, -3, 3, 3, 400, true},
    {"DynamicThreeRows", 99, 2, -2.8, 1.5, -4, 4, -3, 3, 3, 400, true},
    {"DynamicFiveRows", 99, 4, -2.8, 1.5, -4, 4, -3, 3, 3, 400, true},
    // start values a few ulps across the circle: whether an orbit makes
    // its first step, on circles asked in double first and on circles not
    {"DynamicStartsAlongTheCircle", 39, 29, 0.3, 0, 0.6 - 1e-15, 0.6 + 1e-15, 0.8 - 1e-15, 0.8 + 1e-15, 1, 3,
     true},
    {"DynamicStartsAlongATinyCircle", 39, 29, 0.3, 0, 0.6e-160 - 1e-164, 0.6e-160 + 1e-164, 0.8e-160 - 1e-164,
     0.8e-160 + 1e-164, 1e-160, 3, true},
    {"DynamicStartsAlongACircleOfOverflowingSquares", 39, 29, 0.3, 0, 0.6e155 - 1e140, 0.6e155 + 1e140,
     0.8e155 - 1e140, 0.8e155 + 1e140, 1e155, 3, true},
};

class EqualPixels : public ::testing::TestWithParam<Case> {};

TEST_P(EqualPixels, AsTheStepByStepLoop) {
  const Case& c = GetParam();
  const int16_t cmax = 15;
  for (bool standard : {true, false}) {
    ClassicPicture expected = classic_picture(standard, c.width, c.height, cmax, c.xs, c.ys, c.xmin,
                                              c.xmax, c.ymin, c.ymax, c.rmax, c.nmax, c.dynamic);
    long painted = 0;
    for (int16_t p : expected.pixels) painted += p != 0;
    for (int workers : {1, 2, 3, 0}) {
      SCOPED_TRACE(testing::Message() << (standard ? "escape-time" : "period") << " picture, "
                                      << (workers ? std::to_string(workers) : "all") << " workers");
      auto canvas = std::make_shared<platform::Canvas>(c.width, c.height, cmax);
      platform::TestRun run(platform::memory_screens(canvas), platform::on_workers(workers));
      (standard ? invar : invarc)(c.xs, c.ys, c.xmin, c.xmax, c.ymin, c.ymax, c.rmax, c.nmax, c.dynamic);
      ASSERT_EQ(canvas->opens, 1);
      ASSERT_EQ(canvas->closes, 1);
      EXPECT_EQ(canvas->puts, painted) << "a pixel put twice, or one put with the background";
      for (size_t i = 0; i < expected.pixels.size(); i++) {
        ASSERT_EQ(canvas->pixels[i], expected.pixels[i])
            << "column " << i % (c.width + 1) << ", row " << i / (c.width + 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, EqualPixels, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The windows across the circle hold pixels whose first point the disc test
// in double would put on the wrong side: there the renderer must ask the
// extended way, as the step-by-step loop does.
TEST(TheDiscTestNearTheCircle, HoldsPointsThatDoubleAloneWouldGetWrong) {
  for (const Case& c : cases) {
    if (std::string(c.name).rfind("Along", 0) != 0) continue;
    double dx = c.xmax - c.xmin, dy = c.ymax - c.ymin;
    int wrong = 0, inside = 0;
    for (int l = 0; l <= c.width; l++) {
      for (int m = 0; m <= c.height; m++) {
        double a = c.xmin + (long double)(int16_t)l * dx / (int16_t)(c.width + 1);
        double b = c.ymin + (long double)(int16_t)(c.height - m) * dy / (int16_t)(c.height + 1);
        bool extended = (long double)c.rmax * c.rmax > (long double)a * a + (long double)b * b;
        wrong += extended != (c.rmax * c.rmax > a * a + b * b);
        inside += extended;
      }
    }
    int pixels = (c.width + 1) * (c.height + 1);
    EXPECT_GT(wrong, 0) << c.name;
    EXPECT_GT(inside, 0) << c.name;
    EXPECT_LT(inside, pixels) << c.name;
  }
}

// A screen that notes where and on which thread each pixel is put, and
// whether it was told the picture is complete.
struct Log {
  std::vector<std::pair<int16_t, int16_t>> puts;
  bool other_thread = false;
  int completes = 0;
  int16_t key_after = -1;  // types a key once this many pixels are put
};

class LogScreen final : public platform::Screen {
 public:
  LogScreen(int16_t maxx, int16_t maxy, Log& log) : maxx_(maxx), maxy_(maxy), log_(log) {}
  int16_t maxx() const override { return maxx_; }
  int16_t maxy() const override { return maxy_; }
  int16_t maxcolor() const override { return 15; }
  void put(int16_t x, int16_t y, int16_t) override {
    log_.other_thread |= std::this_thread::get_id() != program_thread_;
    log_.puts.emplace_back(x, y);
    if (static_cast<long>(log_.puts.size()) == log_.key_after) platform::push_key('k');
  }
  void service() override { log_.other_thread |= std::this_thread::get_id() != program_thread_; }
  void flush() override {}
  void complete() override { log_.completes++; }

 private:
  int16_t maxx_, maxy_;
  Log& log_;
  std::thread::id program_thread_ = std::this_thread::get_id();
};

class Drawing : public ::testing::Test {
 protected:
  // A new run on a screen that logs into log, on the workers given.
  void use_screen(int16_t maxx, int16_t maxy, int workers) {
    run.reset();
    run.emplace([this, maxx, maxy] { return std::make_unique<LogScreen>(maxx, maxy, log); },
                platform::on_workers(workers));
  }
  Log log;
  std::optional<platform::TestRun> run;
};

TEST_F(Drawing, ColumnsReachTheScreenInOrderFromTheProgramsThread) {
  for (int workers : {1, 3, 0}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    log = {};
    use_screen(159, 119, workers);
    invarc(0, 0, -4, 4, -3, 3, 50, 100);
    ASSERT_FALSE(log.puts.empty());
    EXPECT_FALSE(log.other_thread);
    EXPECT_EQ(log.completes, 1);
    for (size_t i = 1; i < log.puts.size(); i++) {
      auto [x0, y0] = log.puts[i - 1];
      auto [x1, y1] = log.puts[i];
      ASSERT_TRUE(x1 > x0 || (x1 == x0 && y1 > y0)) << x0 << "," << y0 << " then " << x1 << "," << y1;
    }
  }
}

TEST_F(Drawing, AKeyEndsItBeforeThePictureIsComplete) {
  // Slow columns of 5 pixels: every orbit makes all its steps without ever
  // repeating itself. The key comes with the first pixel put.
  for (auto draw : {invar, invarc}) {
    log = {};
    log.key_after = 1;
    use_screen(199, 4, 0);
    // in the escape-time picture nothing is painted there: the key comes at once
    if (draw == invar) platform::push_key('k');
    draw(0, 0, rec_e - 1e-9, rec_e + 1e-9, -1e-9, 1e-9, 50, 32767, false);
    EXPECT_EQ(log.completes, 0);
    EXPECT_LT(log.puts.size(), 200u * 5);
    EXPECT_FALSE(kbhit()) << "the key was not taken";
  }
}

TEST_F(Drawing, AStripeOfColumnsIsTheSameStripeOfTheWholePicture) {
  const int16_t width = 39, height = 29;
  ClassicPicture whole = classic_picture(true, width, height, 15, 0, 0, -4, 4, -3, 3, 50, 100);
  for (auto [first, last] : {std::pair{5, 17}, {0, 0}, {39, -1}, {30, 100}}) {
    SCOPED_TRACE(testing::Message() << "columns " << first << " to " << last);
    auto canvas = std::make_shared<platform::Canvas>(width, height, 15);
    run.reset();
    run.emplace(platform::memory_screens(canvas), platform::on_workers(0, first, last));
    invar(0, 0, -4, 4, -3, 3, 50, 100);
    int to = last < 0 ? width : std::min<int>(last, width);
    for (int y = 0; y <= height; y++)
      for (int x = 0; x <= width; x++)
        ASSERT_EQ(canvas->at(x, y), x >= first && x <= to ? whole.pixels[y * (width + 1) + x] : 0)
            << x << "," << y;
  }
}

// The step-by-step pictures of this version, pinned by a fingerprint of
// their pixels: the reference itself must not move.
TEST(Pinned, TheStepByStepPicturesOfThisVersion) {
  struct Pinned {
    const char* name;
    uint64_t escape_time, period;
  };
  const Pinned pinned[] = {
      {"Maximum2000", 0x6034d7d3246b48e7, 0xcab51695af765f31},
      {"ShortCycles", 0xa25f0c5e7fee9b22, 0xd35a0e11dca777ee},
      {"SlowConvergence", 0x54191692fe7f4315, 0xd1bfdd29a311d3a9},
      {"EarlyEscapes", 0x761e9b9eac803223, 0x187d61ea94805c0b},
      {"ExpBeyondItsRange", 0xc25bfdccba444240, 0xa07836321d4f9e3d},
  };
  for (const Pinned& p : pinned) {
    const Case& c = *std::find_if(std::begin(cases), std::end(cases),
                                  [&](const Case& c) { return std::string(c.name) == p.name; });
    for (bool standard : {true, false}) {
      ClassicPicture picture = classic_picture(standard, c.width, c.height, 15, c.xs, c.ys, c.xmin, c.xmax,
                                               c.ymin, c.ymax, c.rmax, c.nmax);
      uint64_t hash = 0xcbf29ce484222325;
      for (int16_t pixel : picture.pixels) hash = (hash ^ static_cast<uint16_t>(pixel)) * 0x100000001b3;
      EXPECT_EQ(hash, standard ? p.escape_time : p.period)
          << c.name << (standard ? " escape-time: " : " period: ") << std::hex << hash;
    }
  }
}

TEST(Workers, AsManyAsTheProcessorsTheProgramMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::worker_count(platform::on_workers(0)), CPU_COUNT(&all));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform::worker_count(platform::on_workers(0)), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::worker_count(platform::on_workers(3)), 3);
}

}  // namespace
