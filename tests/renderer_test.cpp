// Both renderers against a memory screen, with a map whose steps the test
// chooses: the window check, the pixel grid and its parameters, the orbit
// loop with its disc test and keyboard check, and the colouring rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "support/classic.h"
#include "support/jobs.h"
#include "invar/invar.h"
#include "platform/console.h"
#include "render/orbit.h"
#include "render/pool.h"
#include "support/run.h"
#include "support/screen_memory.h"
#include "support/scripted_map.h"
#include "support/wrapped_screen.h"

namespace {

using render::q;

using Renderer = void (*)(double, double, double, double, double, double, double, int16_t, bool);

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_map = {};
    scripted_map.step = [](double, double, double, double) { return std::pair{0.0, 0.0}; };
    use_canvas(15, 9, 15);
  }

  // A new canvas, and a new run on it with its keyboard on input (-1: none).
  void use_canvas(int16_t maxx, int16_t maxy, int16_t maxcolor, int input = -1) {
    canvas = std::make_shared<platform::Canvas>(maxx, maxy, maxcolor);
    use_screens(platform::memory_screens(canvas), input);
  }
  // The scripted map is not made for threads: one worker.
  void use_screens(platform::ScreenFactory screens, int input = -1) {
    run.reset();
    run.emplace(std::move(screens), platform::on_workers(1), input);
  }

  // Every pixel of the canvas has this colour.
  void expect_all(int16_t colour) {
    for (int y = 0; y <= canvas->maxy; y++)
      for (int x = 0; x <= canvas->maxx; x++) ASSERT_EQ(canvas->at(x, y), colour) << x << "," << y;
  }

  std::shared_ptr<platform::Canvas> canvas;
  std::optional<platform::TestRun> run;
};

// An orbit along the points 1, 2, 3, ... of the real axis: the point after
// k steps is k + 1, so with radius r the orbit first stands on or outside
// the circle after ceil(r) - 1 steps.
std::pair<double, double> count_up(double x, double, double, double) { return {x + 1, 0}; }

TEST_F(RendererTest, AnEmptyWindowReturnsWithoutOpeningTheScreen) {
  const double windows[][4] = {{1, 1, 0, 1}, {1, 0, 0, 1}, {0, 1, 1, 1}, {0, 1, 1, 0},
                               {0, -0.0, 0, 1}, {-1e308, 1e308, 0, -1}};
  for (Renderer draw : {invar, invarc}) {
    for (auto& w : windows) {
      draw(0, 0, w[0], w[1], w[2], w[3], 2, 10, false);
      EXPECT_EQ(canvas->opens, 0) << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
    }
  }
  EXPECT_TRUE(scripted_map.calls.empty());
}

TEST_F(RendererTest, PixelsMapToTheLowerEdgesOfTheirCells) {
  use_canvas(639, 479, 15);
  invar(0, 0, -4, 4, -3, 3, 2, 1);  // one step per pixel
  ASSERT_EQ(scripted_map.calls.size(), 2u * 640 * 480);
  auto call = [&](int l, int m) { return scripted_map.calls[2 * (static_cast<size_t>(l) * 480 + m)]; };
  EXPECT_EQ(call(0, 0).l, -4.0);
  EXPECT_EQ(call(639, 0).l, 3.9875);
  EXPECT_EQ(call(0, 479).m, -3.0);
  EXPECT_EQ(call(0, 0).m, 2.9875);
  // columns outer, rows inner, from the top; fktX then fktY with the same
  // arguments
  EXPECT_EQ(call(0, 1).l, -4.0);
  EXPECT_LT(call(0, 1).m, call(0, 0).m);
  for (size_t i = 0; i < scripted_map.calls.size(); i += 2) {
    const MapCall &x = scripted_map.calls[i], &y = scripted_map.calls[i + 1];
    ASSERT_EQ(x.component, 'x');
    ASSERT_EQ(y.component, 'y');
    ASSERT_TRUE(x.x == y.x && x.y == y.y && x.l == y.l && x.m == y.m);
  }
}

TEST_F(RendererTest, ParametersAreFormedInExtendedAndRoundedOnce) {
  const double xmin = 0.1, xmax = 0.7, ymin = -1.0 / 3, ymax = 2.3;
  const int16_t width = 99, height = 66;
  use_canvas(width, height, 15);
  invarc(0, 0, xmin, xmax, ymin, ymax, 2, 1);
  double dx = xmax - xmin, dy = ymax - ymin;
  int a_in_double_differs = 0, b_in_double_differs = 0;
  for (int16_t l = 0; l <= width; l++) {
    for (int16_t m = 0; m <= height; m++) {
      const MapCall& c = scripted_map.calls[2 * (static_cast<size_t>(l) * (height + 1) + m)];
      double a = xmin + (long double)l * dx / (width + 1);
      double b = ymin + (long double)(height - m) * dy / (height + 1);
      ASSERT_EQ(c.l, a) << l;
      ASSERT_EQ(c.m, b) << m;
      a_in_double_differs += c.l != xmin + l * dx / (width + 1);
      b_in_double_differs += c.m != ymin + (height - m) * dy / (height + 1);
    }
  }
  EXPECT_GT(a_in_double_differs, 0);
  EXPECT_GT(b_in_double_differs, 0);
}

TEST_F(RendererTest, TinyExtentsGiveNeighboursTheSameParameter) {
  // 16 columns across 4 ulps of 1: column l has 1 + l ulp/4, exact in
  // extended, rounded once to the nearest double, ties to even (1 + 2 ulp
  // and 1 + 4 ulp are the even ones). Each column is 10 pixels of one step.
  invar(0, 0, 1, 1 + 4 * DBL_EPSILON, 0, 1, 2, 1);
  std::map<double, int> columns;
  for (size_t i = 0; i < scripted_map.calls.size(); i += 2) columns[scripted_map.calls[i].l]++;
  const double e = DBL_EPSILON;
  const std::map<double, int> expected = {
      {1, 3 * 10},          // l = 0, 1, 2 (1/2 ulp: the tie goes down)
      {1 + e, 3 * 10},      // l = 3, 4, 5
      {1 + 2 * e, 5 * 10},  // l = 6 to 10 (1 1/2 and 2 1/2 ulp: both ties to 2)
      {1 + 3 * e, 3 * 10},  // l = 11, 12, 13
      {1 + 4 * e, 2 * 10},  // l = 14, 15 (3 1/2 ulp: the tie goes up)
  };
  EXPECT_EQ(columns, expected);
}

// The dynamic plane: each pixel's point, formed as in the parameter plane
// (in extended, rounded once), is the start value of its orbit, and every
// step of every orbit is made with the parameter (xs, ys).
TEST_F(RendererTest, InTheDynamicPlaneEachPixelsPointIsTheStartOfAnOrbitUnderOneParameter) {
  const double xs = 0.3, ys = -0.7, xmin = 0.1, xmax = 0.7, ymin = -1.0 / 3, ymax = 2.3;
  const int16_t width = 99, height = 66, nmax = 3;
  const double dx = xmax - xmin, dy = ymax - ymin;
  // small steps that never come back: every orbit makes all its steps, the
  // first from its pixel's point, the others from the points after it
  scripted_map.step = [](double x, double y, double, double) { return std::pair{x + 0.001, y - 0.002}; };
  std::vector<std::pair<double, double>> points;  // where the steps are made from, as they should be
  int a_in_double_differs = 0, b_in_double_differs = 0;
  for (int16_t l = 0; l <= width; l++) {
    for (int16_t m = 0; m <= height; m++) {
      double a = xmin + (long double)l * dx / (width + 1);
      double b = ymin + (long double)(height - m) * dy / (height + 1);
      a_in_double_differs += a != xmin + l * dx / (width + 1);
      b_in_double_differs += b != ymin + (height - m) * dy / (height + 1);
      double x = a, y = b;
      for (int k = 0; k < nmax; k++) {
        points.emplace_back(x, y);
        x = x + 0.001;  // as the map steps
        y = y - 0.002;
      }
    }
  }
  EXPECT_GT(a_in_double_differs, 0);
  EXPECT_GT(b_in_double_differs, 0);
  std::sort(points.begin(), points.end());
  for (Renderer draw : {invar, invarc}) {
    scripted_map.calls.clear();
    use_canvas(width, height, 15);
    draw(xs, ys, xmin, xmax, ymin, ymax, 10, nmax, true);
    // a step is fktX and then fktY at one point, with the one parameter
    const auto& calls = scripted_map.calls;
    ASSERT_EQ(calls.size(), 2 * points.size());
    std::vector<std::pair<double, double>> stepped;
    for (size_t i = 0; i < calls.size(); i += 2) {
      ASSERT_TRUE(calls[i].component == 'x' && calls[i + 1].component == 'y');
      ASSERT_TRUE(calls[i].x == calls[i + 1].x && calls[i].y == calls[i + 1].y);
      for (const MapCall& c : {calls[i], calls[i + 1]}) ASSERT_TRUE(c.l == xs && c.m == ys) << "call " << i;
      stepped.emplace_back(calls[i].x, calls[i].y);
    }
    std::sort(stepped.begin(), stepped.end());
    EXPECT_TRUE(stepped == points) << "steps made from other points";
  }
}

TEST_F(RendererTest, InTheDynamicPlaneTheColoursFollowEachPixelsOrbit) {
  // Along 1, 2, 3, ... from each column's a = 0, 1, 2, 3: the point after k
  // steps is a + k, first on or outside the circle of radius 3.5 after
  // 4 - a steps. In the parameter plane every orbit starts at 0.5.
  scripted_map.step = count_up;
  scripted_map.record = false;
  use_canvas(3, 0, 15);
  invar(0.5, 0.25, 0, 4, 0, 1, 3.5, 10, true);
  EXPECT_EQ(canvas->pixels, (std::vector<int16_t>{5, 4, 3, 2}));
  use_canvas(3, 0, 15);
  invar(0.5, 0.25, 0, 4, 0, 1, 3.5, 10, false);
  EXPECT_EQ(canvas->pixels, (std::vector<int16_t>{4, 4, 4, 4}));
  // With nmax = 3 the orbits from 0 and 1 make all three steps: the period
  // picture paints them (from 1 the third step leaves), and only them.
  use_canvas(3, 0, 15);
  invarc(0.5, 0.25, 0, 4, 0, 1, 3.5, 3, true);
  EXPECT_NE(canvas->at(0, 0), 0);
  EXPECT_NE(canvas->at(1, 0), 0);
  EXPECT_EQ(canvas->at(2, 0), 0);
  EXPECT_EQ(canvas->at(3, 0), 0);
}

TEST_F(RendererTest, InTheDynamicPlaneTheKeyboardIsPolledWhereSomeOrbitMakesSteps) {
  // 16 x 10 pixels whose points (the lower edges of their cells) lie in
  // 3 .. 4 x 4 .. 5, all on or outside the circle of radius 5: no orbit
  // makes a step, so the keyboard is not polled, and the key typed ahead
  // ends the final wait.
  for (Renderer draw : {invar, invarc}) {
    use_canvas(15, 9, 15);
    platform::push_key('x');
    draw(0, 0, 3, 4, 4, 5, 5, 10, true);
    expect_all(draw == invar ? 1 : 0);
    EXPECT_TRUE(scripted_map.calls.empty());
    EXPECT_EQ(canvas->closes, 1);
    EXPECT_FALSE(kbhit());
    // Only the point of the bottom left pixel, 3 + (4 - 1e-9)i, lies
    // inside: its orbit makes steps (each waits until the drawing is
    // stopped), the keyboard is polled, and the key typed ahead ends the
    // drawing before a column is shown: before the orbit's first step, or
    // (where the worker came first) during it, never later.
    scripted_map.step = [](double, double, double, double) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!render::stopped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      return std::pair{0.0, 0.0};
    };
    use_canvas(15, 9, 15);
    platform::push_key('x');
    draw(0, 0, 3, 4, 4 - 1e-9, 5, 5, 10, true);
    EXPECT_EQ(canvas->puts, 0);
    EXPECT_EQ(canvas->closes, 1);
    EXPECT_TRUE(scripted_map.calls.empty() || scripted_map.calls.size() == 2u) << "a step after the key";
    EXPECT_FALSE(kbhit());
    scripted_map = {};
    scripted_map.step = [](double, double, double, double) { return std::pair{0.0, 0.0}; };
  }
}

TEST_F(RendererTest, EscapeTimeColoursFollowTheStepsMade) {
  scripted_map.step = count_up;
  scripted_map.record = false;
  // radius r: the first point on or outside the circle is z_k, k = ceil(r) - 1
  struct Case {
    double rmax;
    int16_t nmax, maxcolor, colour;
  };
  const Case cases[] = {
      {1, 10, 15, 1},      // z0 = 1 on the circle: no step, colour 1
      {0, 10, 15, 1},      // nothing lies inside a disc of radius 0
      {-3, 10, 15, 3},     // only the square of the radius counts
      {3, 10, 15, 3},      {15, 20, 15, 15}, {16, 20, 15, 1}, {17, 20, 15, 2},
      {5, 4, 15, 0},       // leaves on its nmax-th step: background
      {5, 5, 15, 5},       {5, 6, 15, 5},
      {7, 10, 1, 1},       // two colours: every painted pixel is 1
      {3, 0, 15, 0},       {3, -1, 15, 0}, {3, -32768, 15, 0},
      {2.5, 10, 15, 3},    // z2 = 3 lies outside
  };
  for (const Case& c : cases) {
    use_canvas(3, 2, c.maxcolor);
    invar(1, 0, 0, 1, 0, 1, c.rmax, c.nmax);
    SCOPED_TRACE(testing::Message() << "rmax " << c.rmax << " nmax " << c.nmax);
    expect_all(c.colour);
  }
}

TEST_F(RendererTest, TheDiscTestIsStrictAndExtended) {
  // A point whose square sum rounds up to 1 in double yet lies inside the
  // unit circle in extended: the orbit makes its step and is not painted.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> angle(0, 1.5);
  double xs = 0, ys = 0;
  for (;;) {
    double t = angle(random);
    double x = std::cos(t), y = std::sin(t);
    long double s = (long double)x * x + (long double)y * y;
    if (s < 1.0L && !(x * x + y * y < 1.0)) {
      xs = x, ys = y;
      break;
    }
  }
  use_canvas(0, 0, 15);
  scripted_map.step = [](double, double, double, double) { return std::pair{5.0, 5.0}; };
  invar(xs, ys, 0, 1, 0, 1, 1, 1);
  EXPECT_EQ(canvas->at(0, 0), 0);
  EXPECT_EQ(scripted_map.calls.size(), 2u);
}

TEST_F(RendererTest, PointsThatAreNotNumbersOrInfiniteLeaveTheDisc) {
  for (double bad : {(double)NAN, (double)INFINITY, -(double)INFINITY}) {
    scripted_map.step = [bad](double, double, double, double) { return std::pair{bad, 0.0}; };
    use_canvas(2, 2, 15);
    invar(0, 0, 0, 1, 0, 1, 1e308, 10);
    expect_all(2);
    use_canvas(2, 2, 15);
    invarc(0, 0, 0, 1, 0, 1, 1e308, 1);
    expect_all(1);  // the last step left the disc: painted; its pair, like the unrecorded ones, is (0, 0)
  }
}

TEST_F(RendererTest, AStartOutsideTheDiscMakesNoStepAndNoPoll) {
  // The key pressed before the picture stays waiting through the drawing
  // (no step, so no poll) and ends the final wait.
  platform::push_key('x');
  invar(3, 4, 0, 1, 0, 1, 5, 10);
  expect_all(1);
  EXPECT_TRUE(scripted_map.calls.empty());
  EXPECT_EQ(canvas->closes, 1);
}

TEST_F(RendererTest, AKeyEndsTheDrawingBeforeTheNextStep) {
  // The key is typed while an orbit runs on its worker; the step that typed
  // it waits until the program's thread has seen it and stopped the
  // drawing. No step follows.
  for (Renderer draw : {invar, invarc}) {
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    use_canvas(399, 399, 15, keys[0]);
    scripted_map = {};
    scripted_map.record = false;
    std::atomic<long> steps = 0, steps_at_key = 0;
    std::atomic<bool> stop_seen = false;
    scripted_map.step = [&](double, double, double, double) {
      if (++steps == 2 * 5000) {
        EXPECT_EQ(::write(keys[1], "k", 1), 1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!render::stopped() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        stop_seen = render::stopped();
        steps_at_key = steps.load();
      }
      return std::pair{0.0, 0.0};
    };
    draw(0, 0, 0, 1, 0, 1, 2, 20, false);  // 400 * 400 steps at least
    EXPECT_TRUE(stop_seen);
    EXPECT_EQ(canvas->closes, 1);
    EXPECT_EQ(steps, steps_at_key) << "a step after the key";
    EXPECT_LT(canvas->puts, 400L * 400 / 4) << "the picture went on after the key";
    EXPECT_FALSE(kbhit()) << "the key was not taken";
    run.reset();
    ::close(keys[0]);
    ::close(keys[1]);
  }
}

// A screen drawn for no one to see: no key ends the drawing, and the wait
// at the end does not wait, though keys are there to be read.
class NoKeys final : public WrappedScreen {
 public:
  explicit NoKeys(std::unique_ptr<platform::Screen> inner) : WrappedScreen(std::move(inner)) {}
  bool takes_keys() const override { return false; }
};

TEST_F(RendererTest, AScreenThatTakesNoKeysIsDrawnWholeAndNotWaitedFor) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "axy", 3), 3);
  auto memory = platform::memory_screens(canvas);
  use_screens([&] { return std::make_unique<NoKeys>(memory()); }, keys[0]);
  EXPECT_EQ(getch(), 'a');  // the rest read and waiting
  platform::push_key('k');
  // Every orbit stays at 0: the period picture paints every pixel.
  invarc(0, 0, 0, 1, 0, 1, 2, 20);
  EXPECT_EQ(canvas->puts, 16L * 10) << "a key ended the drawing";
  EXPECT_EQ(canvas->closes, 1);
  // None was taken: the keys are all still there, in the order typed.
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(getch(), 'y');
  EXPECT_EQ(getch(), 'k');
  run.reset();
  ::close(keys[0]);
  ::close(keys[1]);
}

// The period search: an orbit along a cycle of points on the real axis.
std::pair<double, double> along(const std::vector<double>& cycle, double x) {
  for (size_t i = 0; i < cycle.size(); i++)
    if (cycle[i] == x) return {cycle[(i + 1) % cycle.size()], 0};
  return {cycle[0], 0};
}

TEST_F(RendererTest, PeriodColoursAreThePeriodsOfTheTail) {
  struct Case {
    std::vector<double> cycle;
    int16_t colour;
  };
  const Case cases[] = {
      {{0.5}, 1},
      {{0.5, -0.5}, 2},
      {{0.1, 0.2, 0.3}, 3},
      {{0.1, 0.2, 0.3, 0.4}, 4},
      {{0.1, 0.2, 0.3, 0.4, 0.5}, 5},
      {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 6},
      {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 7},
      {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, 8},
      {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 8},
      // alike after quantisation: same truncated product, or products that
      // differ by a multiple of 65536
      {{0.12341, 0.12349}, 1},
      {{0.25, 6.80364990234375}, 1},
      {{0.00001, -0.00009}, 1},
  };
  for (const Case& c : cases) {
    for (int16_t nmax : {8, 9, 50, 101}) {
      std::vector<double> cycle = c.cycle;
      scripted_map.step = [cycle](double x, double, double, double) { return along(cycle, x); };
      scripted_map.record = false;
      use_canvas(1, 1, 15);
      invarc(cycle[0], 0, 0, 1, 0, 1, 100, nmax);
      SCOPED_TRACE(testing::Message() << "cycle of " << cycle.size() << ", nmax " << nmax);
      expect_all(c.colour);
    }
  }
}

TEST_F(RendererTest, AnOrbitThatRepeatsItselfKeepsItsPhase) {
  // After a start off the cycle, an orbit goes round a cycle of L points
  // whose first and fourth quantise alike: the colour tells at which point
  // of the cycle the last eight steps began, so skipping whole periods
  // must land exactly where the step-by-step orbit is.
  for (int length : {2, 5, 8, 9, 12, 13, 40}) {
    std::vector<double> cycle;
    for (int i = 0; i < length; i++) cycle.push_back(0.1 + 0.01 * i);
    if (length > 3) cycle[3] = cycle[0] + 1e-6;
    scripted_map.step = [cycle](double x, double, double, double) { return along(cycle, x); };
    scripted_map.record = false;
    for (int16_t nmax = 0; nmax <= 130; nmax++) {
      // z0 = 5, then z_s = cycle[(s - 1) % length]: pair j holds the x of
      // z_(nmax - 7 + j), quantised (and every y is 0); pairs below
      // 8 - nmax are never written and stay 0.
      auto pair = [&](int j) { return j < 8 - nmax ? 0 : q(cycle[(nmax - 8 + j) % length]); };
      int16_t colour = 1;
      while (colour < 8 && pair(colour) != pair(0)) colour++;
      use_canvas(0, 0, 15);
      invarc(5, 0, 0, 1, 0, 1, 100, nmax);
      ASSERT_EQ(canvas->at(0, 0), colour) << "cycle of " << length << ", nmax " << nmax;
      use_canvas(0, 0, 15);
      invar(5, 0, 0, 1, 0, 1, 100, nmax);
      ASSERT_EQ(canvas->at(0, 0), 0) << "cycle of " << length << ", nmax " << nmax;
    }
  }
}

// Orbits of every length side by side: each row's parameter chooses, from
// its bits, how many steps its orbit takes to reach a cycle, the cycle's
// length, and whether and when it leaves the disc on the way. The point
// after j steps along the orbit is (j, 0.37 j) until it leaves; then
// (10^6, 0). So orbits end, repeat themselves and are recorded at all
// their different steps, in columns of any height.
struct Rho {
  int tail, period, leaves;  // leaves after this many steps, or never (-1)
};

Rho rho_of(double b) {
  uint64_t z = std::bit_cast<uint64_t>(b) * 0x9e3779b97f4a7c15;
  z ^= z >> 29;
  z *= 0xbf58476d1ce4e5b9;
  z ^= z >> 32;
  return {static_cast<int>(z % 23), 1 + static_cast<int>((z >> 8) % 11),
          (z >> 16) % 3 == 0 ? static_cast<int>((z >> 20) % 40) : -1};
}

std::pair<double, double> rho_step(double x, double, double, double m) {
  Rho r = rho_of(m);
  int j = static_cast<int>(x);
  if (j == r.leaves) return {1e6, 0};
  j = j + 1 < r.tail + r.period ? j + 1 : r.tail;
  return {static_cast<double>(j), 0.37 * j};
}

TEST_F(RendererTest, OrbitsOfEveryLengthSideBySideAsTheStepByStepLoop) {
  scripted_map.step = rho_step;
  scripted_map.record = false;
  for (int16_t height : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 60}) {
    for (int16_t nmax : {-1, 0, 1, 2, 3, 7, 8, 9, 10, 30, 200}) {
      for (bool standard : {true, false}) {
        SCOPED_TRACE(testing::Message() << (standard ? "escape-time" : "period") << " picture, height "
                                        << height << ", nmax " << nmax);
        ClassicPicture expected = classic_picture(standard, 2, height, 15, 0, 0, 0, 1, 0, 1, 1000, nmax);
        use_canvas(2, height, 15);
        (standard ? invar : invarc)(0, 0, 0, 1, 0, 1, 1000, nmax, false);
        ASSERT_EQ(canvas->pixels, expected.pixels);
        if (nmax > 0) {
          EXPECT_LE(steps_of(picture_job(standard, 2, height, 15, 0, 0, 0, 1, 0, 1, 1000, nmax)), expected.steps);
        }
      }
    }
  }
}

TEST_F(RendererTest, TheStepsMadeAreCounted) {
  // The steps of the job that each renderer hands to the engine for the
  // picture of 16 x 10 pixels. Along 1, 2, 3, ... every orbit makes its
  // steps: 4 each inside radius 5.
  scripted_map.step = count_up;
  scripted_map.record = false;
  for (bool standard : {true, false})
    EXPECT_EQ(steps_of(picture_job(standard, 15, 9, 15, 1, 0, 0, 1, 0, 1, 5, 10)), 4L * 16 * 10);
  // Onto 0.5 and there for ever: two steps to see the orbit repeat itself;
  // the period picture then makes the last eight steps too.
  scripted_map.step = [](double, double, double, double) { return std::pair{0.5, 0.0}; };
  EXPECT_EQ(steps_of(picture_job(true, 15, 9, 15, 0, 0, 0, 1, 0, 1, 5, 100)), 2L * 16 * 10);
  EXPECT_EQ(steps_of(picture_job(false, 15, 9, 15, 0, 0, 0, 1, 0, 1, 5, 100)), 10L * 16 * 10);
  // No step at all.
  EXPECT_EQ(steps_of(picture_job(true, 15, 9, 15, 5, 0, 0, 1, 0, 1, 5, 100)), 0);
}

// A memory screen that types a key once the picture is complete, so that
// a drawing which a key failed to stop does not wait for ever at its end.
class KeyAtTheEnd final : public WrappedScreen {
 public:
  KeyAtTheEnd(std::unique_ptr<platform::Screen> inner, int key_fd)
      : WrappedScreen(std::move(inner)), key_fd_(key_fd) {}
  void complete() override { EXPECT_EQ(::write(key_fd_, "e", 1), 1) << "the picture went on to its end"; }

 private:
  int key_fd_;
};

TEST_F(RendererTest, AColumnStoppedMidwayIsNotShown) {
  // Orbits along 1, 2, 3, ..., painted in both pictures once complete; the
  // key comes during one of the first steps of the first column, while
  // the worker has several of its orbits under way. None steps after it,
  // and nothing of the column reaches the screen.
  for (Renderer draw : {invar, invarc}) {
    for (long key_at : {1, 2, 3, 4, 5, 6, 9, 41}) {
      SCOPED_TRACE(testing::Message() << (draw == invar ? "escape-time" : "period") << " picture, key at step "
                                      << key_at);
      int keys[2];
      ASSERT_EQ(::pipe(keys), 0);
      canvas = std::make_shared<platform::Canvas>(3, 9, 15);
      auto memory = platform::memory_screens(canvas);
      int key_fd = keys[1];
      use_screens([&] { return std::make_unique<KeyAtTheEnd>(memory(), key_fd); }, keys[0]);
      scripted_map = {};
      scripted_map.record = false;
      std::atomic<long> steps = 0, steps_at_key = 0;
      scripted_map.step = [&](double x, double, double, double) {
        if (++steps == 2 * key_at) {  // fktX and fktY: two calls a step
          EXPECT_EQ(::write(keys[1], "k", 1), 1);
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!render::stopped() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          steps_at_key = steps.load();
        }
        return std::pair{x + 1, 0.0};
      };
      draw(1, 0, 0, 1, 0, 1, 600, 1000, false);  // 599 steps a pixel in the escape-time picture, 1000 in the other
      EXPECT_EQ(steps, steps_at_key) << "a step after the key";
      EXPECT_EQ(canvas->puts, 0) << "the column stopped was shown";
      EXPECT_EQ(canvas->closes, 1);
      EXPECT_FALSE(kbhit()) << "the key was not taken";
      run.reset();
      ::close(keys[0]);
      ::close(keys[1]);
    }
  }
}

TEST_F(RendererTest, PeriodModePaintsWhatTheEscapeTimeModeLeaves) {
  scripted_map.step = count_up;
  scripted_map.record = false;
  for (double rmax : {0.5, 3.0, 6.0, 9.0, 30.0}) {
    for (int16_t nmax : {-3, 0, 1, 5, 8, 20}) {
      use_canvas(1, 1, 15);
      invar(1, 0, 0, 1, 0, 1, rmax, nmax);
      int16_t standard = canvas->at(0, 0);
      use_canvas(1, 1, 15);
      invarc(1, 0, 0, 1, 0, 1, rmax, nmax);
      int16_t period = canvas->at(0, 0);
      if (nmax >= 0)
        EXPECT_NE(standard == 0, period == 0) << rmax << " " << nmax;
      else
        EXPECT_TRUE(standard == 0 && period == 0);
    }
  }
}

TEST_F(RendererTest, TheTailHoldsTheLastEightPoints) {
  // Along 1, 2, 3, ...: with nmax = 8 the pairs hold z1 .. z8 = 2 .. 9, all
  // different: colour 8. A point leaving on the last step is recorded too.
  scripted_map.step = count_up;
  scripted_map.record = false;
  use_canvas(0, 0, 15);
  invarc(1, 0, 0, 1, 0, 1, 9, 8);  // z8 = 9 lies on the circle
  expect_all(8);
  // A cycle 0.5 -> 0.5: z1 .. z8 all alike.
  scripted_map.step = [](double, double, double, double) { return std::pair{0.5, 0.0}; };
  invarc(0, 0, 0, 1, 0, 1, 9, 8);
  expect_all(1);
}

TEST_F(RendererTest, ShortOrbitsCompareWithWhatTheTailWasGiven) {
  // nmax = 0: no step, every pixel painted; the tail starts out zero, so
  // pair 1 equals pair 0: colour 1.
  invarc(0, 0, 0, 1, 0, 1, 2, 0);
  expect_all(1);
  EXPECT_TRUE(scripted_map.calls.empty());
  // nmax = 3 records pairs 5 to 7 only; pairs 0 to 4 stay zero.
  scripted_map.step = [](double x, double, double, double) { return std::pair{x + 0.25, 0.0}; };
  use_canvas(0, 0, 15);
  invarc(0, 0, 0, 1, 0, 1, 100, 3);
  expect_all(1);
  // nmax < 0: nothing.
  use_canvas(2, 2, 15);
  invarc(0, 0, 0, 1, 0, 1, 2, -1);
  expect_all(0);
}

TEST(Quantise, Examples) {
  const std::pair<double, int16_t> cases[] = {
      {0.25, 2500},          {-1.0, -10000},     {4.0, -25536},    {-4.0, 25536},
      {10.5, -26072},        {0.00009, 0},       {-0.00009, 0},    {6.80364990234375, 2500},
      {0.12341, 1234},       {0.12349, 1234},    {-0.12349, -1234}, {0.5, 5000},
      {3.5, -30536},      {9.2e14, static_cast<int16_t>(static_cast<uint16_t>(9200000000000000000ull))},
      // beyond the 64-bit range and not a number: the integer indefinite
      {1e15, 0},             {-1e300, 0},        {INFINITY, 0},    {-INFINITY, 0},
      {NAN, 0},              {DBL_MAX, 0},
  };
  for (auto [v, expected] : cases) EXPECT_EQ(q(v), expected) << v;
  EXPECT_EQ(q(-NAN), q(NAN));
}

}  // namespace
