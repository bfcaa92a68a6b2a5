// The explorer's model: the point of a pixel, the actions on a view, the
// history of views, the command line and the status line, and the verdict
// of one orbit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "explore/actions.h"
#include "explore/orbit.h"
#include "explore/passes.h"
#include "explore/view.h"
#include "invar/invar.h"
#include "platform/screens/screen.h"
#include "support/run.h"
#include "support/screen_memory.h"
#include "platform/reads/reader.h"
#include "platform/run/picture.h"
#include "render/map.h"
#include "support/bits.h"
#include "support/classic.h"
#include "support/views.h"

namespace {

using namespace explore;

// At the default size a pixel is 8/640 = 6/480 = 1/80 in both directions. Many expected numbers
// below rest on this: column l lies at -4 + l/80, and row m at -3 + (479 - m)/80.
View standard(int width = 640, int height = 480) {
  return view_of('s', 0, 0, -4, 4, -3, 3, 50, 100, width, height);
}

// For the messages of failed checks: the command line gives the doubles with enough digits to
// build the same view again.
std::string text_of(const View& v) { return command_line(v); }

// Seventeen significant digits are enough to tell any two finite doubles apart. The longest such
// text, with sign, point and exponent, is well below 40 characters.
std::string g17(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// ---------------------------------------------------------------------------
// The point of a pixel.

TEST(PixelPoint, TheCornersOfTheWholeScreen) {
  // Columns count from the left and rows from the top, while y grows upwards, so the last row lies
  // on ymin. A pixel's point is its lower left corner: the last column gives 4 - 1/80 = 3.9875 and
  // the first row 3 - 1/80 = 2.9875, and neither reaches the upper bound.
  View v = standard();
  EXPECT_EQ(pixel_x(v, 0), -4.0);
  EXPECT_EQ(pixel_x(v, 639), (double)(-4 + 639 * 8.0L / 640));
  EXPECT_EQ(pixel_x(v, 639), 3.9875);
  EXPECT_EQ(pixel_y(v, 479), -3.0);
  EXPECT_EQ(pixel_y(v, 0), 2.9875);
  // Column 320 is -4 + 320/80 = 0. Row 239 is 240 rows above the last one, so y is -3 + 240/80 =
  // 0.
  Point p = pixel_point(v, Pixel{320, 239});
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.y, 0.0);
}

TEST(PixelPoint, EachFromItsOwnExtentAndCellsInTheExtendedFormat) {
  // 1/3 is not a double: the division is in the extended format, and the
  // sum rounded once (a double division would give another last bit here).
  View v = view_of('s', 0, 0, 0.1, 0.7, -1, 2, 50, 100, 4, 3);
  // The extent itself is a difference rounded to double. The extended format comes in with the
  // product and the quotient, so the expected value must take dx from this variable and not work
  // out 0.7 - 0.1 in long double.
  double dx = 0.7 - 0.1, dy = 3;
  for (int16_t l = 0; l <= 3; l++) EXPECT_TRUE(same_bits(pixel_x(v, l), (double)(0.1 + (long double)l * dx / 4))) << l;
  for (int16_t m = 0; m <= 2; m++)
    EXPECT_TRUE(same_bits(pixel_y(v, m), (double)(-1 + (long double)(2 - m) * dy / 3))) << m;
  // Shows that the bounds were well chosen: for column 3 the same formula in plain double ends in
  // other bits, so the checks above do tell the two ways of reckoning apart. It needs a long
  // double wider than double.
  EXPECT_FALSE(same_bits(pixel_x(v, 3), 0.1 + 3 * dx / 4));
}

struct PictureCase {
  const char* name;
  View view;
};

// GoogleTest finds this function by its name and the argument's type and prints the case by it, in
// place of the raw bytes of the structure.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class EscapeTimePicture : public ::testing::TestWithParam<PictureCase> {};

// The verdict of every pixel's orbit against the escape-time picture of the
// step-by-step loop: painted with K mod 15 + 1 exactly where the orbit
// leaves the disc after K < NMAX steps. So the pixels' points are the
// renderers', and so are the orbits' steps.
TEST_P(EscapeTimePicture, IsTheVerdictOfEveryPixel) {
  const View& v = GetParam().view;
  ClassicPicture picture =
      classic_picture(true, (int16_t)(v.picture.width - 1), (int16_t)(v.picture.height - 1), 15, v.picture.xs, v.picture.ys, v.picture.xmin, v.picture.xmax, v.picture.ymin, v.picture.ymax, v.picture.rmax, v.picture.nmax);
  long painted = 0;
  for (int16_t m = 0; m < v.picture.height; m++)
    for (int16_t l = 0; l < v.picture.width; l++) {
      Verdict verdict = orbit_at(v, pixel_point(v, Pixel{l, m}), false).verdict;
      int16_t expected = verdict.ending == Ending::escape && verdict.k < v.picture.nmax ? (int16_t)(verdict.k % 15 + 1) : 0;
      ASSERT_EQ(picture.pixels[(size_t)m * v.picture.width + l], expected) << l << " " << m << " "
                                                                        << verdict_text(verdict);
      painted += expected != 0;
    }
  EXPECT_GT(painted, 0);
}

// The views differ in what they strain: long cycles at a high NMAX, a start value other than 0, a
// disc so small that orbits leave early, and a grid of 7 by 5 whose pixels are no short binary
// fractions. The names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Views, EscapeTimePicture,
    ::testing::Values(PictureCase{"WholePlane", standard(80, 60)},
                      PictureCase{"Cycles", view_of('s', 0, 0, -2.9, -2.4, 0.4, 1.7, 50, 2000, 24, 18)},
                      PictureCase{"OffsetStart", view_of('s', 0.5, -0.25, -1, 3, -1.5, 1.5, 20, 300, 32, 24)},
                      PictureCase{"EarlyEscapes", view_of('s', 0, 0, -4, 4, -3, 3, 1.5, 200, 32, 24)},
                      PictureCase{"OddGrid", view_of('s', 0, 0, 0.1, 2.7, -1, 2, 50, 100, 7, 5)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Zoom about a pixel.

struct Grid {
  // The size alone; the tests write it into a copy of each of the typed views, whose own size is 0
  // by 0.
  int width, height;
};

// Includes a single pixel, where 0 is the one valid column and row, and a height of 32767, whose
// last row 32766 is near the top of int16_t.
const Grid grids[] = {{640, 480}, {1280, 720}, {200, 60}, {80, 24}, {3, 5}, {1, 1}, {4, 32767}};

// Views of bounds such as are typed: short binaries.
const View typed_views[] = {
    view_of('s', 0, 0, -4, 4, -3, 3, 50, 100, 0, 0),
    view_of('s', 0, 0, -2.625, -2.125, 0.125, 0.875, 50, 100, 0, 0),
    view_of('s', 0, 0, -1.0 / 1024, 1.0 / 1024, -1.0 / 1024, 1.0 / 512, 50, 100, 0, 0),
};

// Every pixel of a small grid, every few of a large one (and the last).
std::vector<int16_t> some(int cells) {
  // For 640 cells the step is 7, the loop ends at 637 and 639 is appended; for one cell the result
  // is just 0. There must be at least one cell, since back() below needs an element.
  int largest = cells - 1;
  std::vector<int16_t> at;
  int step = largest > 300 ? 7 : 1;
  for (int i = 0; i <= largest; i += step) at.push_back((int16_t)i);
  if (at.back() != largest) at.push_back(largest);
  return at;
}

// The extent of a zoom: half or twice the old one, or where the point needs
// it, a double at most 256 units in the last place from that.
bool near_units(double got, double want) {
  // The bit patterns of positive doubles, read as integers, stand in the order of their values,
  // and neighbours differ by 1. The difference is therefore the distance in units, even across a
  // power of two. This holds for the extents compared here because they are positive.
  uint64_t g = std::bit_cast<uint64_t>(got), w = std::bit_cast<uint64_t>(want);
  return (g > w ? g - w : w - g) <= 256;
}

TEST(ZoomAtPixel, KeepsThePixelsPointAndHalvesOrDoublesTheExtent) {
  for (View v : typed_views)
    for (Grid g : grids) {
      v.picture.width = g.width;
      v.picture.height = g.height;
      for (int16_t l : some(g.width))
        for (int16_t m : some(g.height)) {
          Pixel at{l, m};
          Point p = pixel_point(v, at);
          for (bool in : {true, false}) {
            Move o = in ? zoom_in_at(v, at) : zoom_out_at(v, at);
            ASSERT_EQ(o.refusal, Refusal::none);
            Point q = pixel_point(o.view, at);
            ASSERT_TRUE(same_bits(p.x, q.x) && same_bits(p.y, q.y))
                << text_of(v) << " at " << l << " " << m << (in ? " in" : " out");
            double f = in ? 0.5 : 2;
            ASSERT_TRUE(near_units(o.view.picture.xmax - o.view.picture.xmin, (v.picture.xmax - v.picture.xmin) * f)) << text_of(v) << " at " << l << " " << m;
            ASSERT_TRUE(near_units(o.view.picture.ymax - o.view.picture.ymin, (v.picture.ymax - v.picture.ymin) * f)) << text_of(v) << " at " << l << " " << m;
          }
        }
    }
}

TEST(ZoomAtPixel, InThenOutGivesBackTheView) {
  for (View v : typed_views)
    for (Grid g : grids) {
      v.picture.width = g.width;
      v.picture.height = g.height;
      for (int16_t l : some(g.width))
        for (int16_t m : some(g.height)) {
          Pixel at{l, m};
          View back = zoom_out_at(zoom_in_at(v, at).view, at).view;
          ASSERT_TRUE(back == v) << text_of(v) << " at " << l << " " << m << ": " << text_of(back);
          back = zoom_in_at(zoom_out_at(v, at).view, at).view;
          ASSERT_TRUE(back == v) << text_of(v) << " at " << l << " " << m << " (out, in): " << text_of(back);
        }
    }
}

TEST(ZoomAtPixel, TenTimesInAndOutAboutOnePixelGivesBackTheView) {
  for (Pixel at : {Pixel{100, 200}, Pixel{321, 241}, Pixel{639, 0}, Pixel{0, 479}, Pixel{17, 470}}) {
    View v = standard();
    Point p = pixel_point(v, at);
    for (int i = 0; i < 10; i++) v = zoom_in_at(v, at).view;
    EXPECT_TRUE(same_bits(pixel_point(v, at).x, p.x) && same_bits(pixel_point(v, at).y, p.y));
    EXPECT_EQ(v.picture.xmax - v.picture.xmin, 8.0 / 1024);
    for (int i = 0; i < 10; i++) v = zoom_out_at(v, at).view;
    EXPECT_TRUE(v == standard()) << text_of(v);
  }
}

TEST(ZoomAtPixel, APointFinerThanTheBoundsMovesByLessThanHalfAUnitOfThem) {
  // Column 1 of 3 between -1/3 and 2/3: its point is what the extended
  // format leaves of 1/3 - 1/3, near 1e-17, which no bounds near 1/3 can
  // give again exactly.
  View v = view_of('s', 0, 0, -1.0 / 3, 1 - 1.0 / 3, -3, 3, 50, 100, 3, 3);
  Point p = pixel_point(v, Pixel{1, 1});
  ASSERT_NE(p.x, 0.0);
  ASSERT_LT(std::fabs(p.x), 1e-16);
  Move o = zoom_in_at(v, Pixel{1, 1});
  ASSERT_EQ(o.refusal, Refusal::none);
  double moved = std::fabs(pixel_point(o.view, Pixel{1, 1}).x - p.x);
  double unit = std::nextafter(std::fabs(o.view.picture.xmin), INFINITY) - std::fabs(o.view.picture.xmin);
  EXPECT_LT(moved, unit / 2);
  EXPECT_NEAR(o.view.picture.xmax - o.view.picture.xmin, 0.5, 1e-13);
}

TEST(ZoomAtPixel, APixelOffTheGridIsTheNearestOnIt) {
  View v = standard();
  EXPECT_TRUE(zoom_in_at(v, Pixel{700, -3}).view == zoom_in_at(v, Pixel{639, 0}).view);
}

// ---------------------------------------------------------------------------
// Zoom about the centre, the box, the pan, the grid.

TEST(ZoomAboutCentre, HalvesAndDoublesAboutTheCentre) {
  struct Case {
    View view;
    double xmin, xmax, ymin, ymax;  // after a zoom in
  } cases[] = {
      {standard(), -2, 2, -1.5, 1.5},
      {view_of('s', 0, 0, -2.625, -2.125, 0.125, 0.875, 50, 100, 200, 60), -2.5, -2.25, 0.3125, 0.6875},
      {view_of('s', 0, 0, 1e10, 1e10 + 4, -1, 1, 50, 100, 10, 10), 1e10 + 1, 1e10 + 3, -0.5, 0.5},
  };
  for (const Case& c : cases) {
    Move in = zoom_in(c.view);
    ASSERT_EQ(in.refusal, Refusal::none);
    EXPECT_EQ(in.view.picture.xmin, c.xmin);
    EXPECT_EQ(in.view.picture.xmax, c.xmax);
    EXPECT_EQ(in.view.picture.ymin, c.ymin);
    EXPECT_EQ(in.view.picture.ymax, c.ymax);
    EXPECT_TRUE(zoom_out(in.view).view == c.view) << text_of(c.view);
    EXPECT_TRUE(zoom_in(zoom_out(c.view).view).view == c.view) << text_of(c.view);
  }
}

TEST(ZoomBox, TheBoxAtTheGridsShapeBecomesTheViewOfSquarePixels) {
  // A wide box (5:1), a tall one, one of the grid's shape already (in either
  // order of its corners), the whole grid, and a box on a grid whose pixels
  // are not square (a terminal's 48 x 24 over 8 x 6).
  struct Case {
    View view;
    Pixel a, b;
  } cases[] = {{standard(), {100, 200}, {600, 300}}, {standard(), {300, 20}, {320, 400}},
               {standard(), {100, 50}, {300, 200}},  {standard(), {300, 200}, {100, 50}},
               {standard(), {0, 479}, {639, 0}},     {standard(48, 24), {10, 4}, {20, 12}}};
  for (const Case& c : cases) {
    const View& v = c.view;
    std::string name = text_of(v) + " box " + std::to_string(c.a.l) + "," + std::to_string(c.a.m) + " " +
                       std::to_string(c.b.l) + "," + std::to_string(c.b.m);
    Move o = zoom_box(v, c.a, c.b);
    ASSERT_EQ(o.refusal, Refusal::none) << name;
    const platform::Picture& n = o.view.picture;
    ASSERT_EQ(n.width, v.picture.width);
    ASSERT_EQ(n.height, v.picture.height);
    long double wide = ((long double)n.xmax - n.xmin) / n.width, high = ((long double)n.ymax - n.ymin) / n.height;
    EXPECT_NEAR((double)(wide / high), 1.0, 1e-12) << name;
    // All that was dragged over is in the view, widened about its centre in
    // one direction: the other keeps the corners' points.
    Point p = pixel_point(v, c.a), q = pixel_point(v, c.b);
    double x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x), y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
    EXPECT_LE(n.xmin, x0) << name;
    EXPECT_GE(n.xmax, x1) << name;
    EXPECT_LE(n.ymin, y0) << name;
    EXPECT_GE(n.ymax, y1) << name;
    EXPECT_TRUE((n.xmin == x0 && n.xmax == x1) || (n.ymin == y0 && n.ymax == y1)) << name;
    EXPECT_NEAR(n.xmin + n.xmax, x0 + x1, 1e-12) << name;
    EXPECT_NEAR(n.ymin + n.ymax, y0 + y1, 1e-12) << name;
    // The outline shown while dragged is that box, to the nearest pixel.
    PixelBox shown = zoom_box_pixels(v, c.a, c.b);
    long double pixel_w = (long double)(v.picture.xmax - v.picture.xmin) / v.picture.width;
    long double pixel_h = (long double)(v.picture.ymax - v.picture.ymin) / v.picture.height;
    EXPECT_LE(std::fabs(pixel_x(v, (int16_t)shown.left) - n.xmin), pixel_w / 2) << name;
    EXPECT_LE(std::fabs(pixel_x(v, (int16_t)shown.right) - n.xmax), pixel_w / 2) << name;
    EXPECT_LE(std::fabs(pixel_y(v, (int16_t)shown.top) - n.ymax), pixel_h / 2) << name;
    EXPECT_LE(std::fabs(pixel_y(v, (int16_t)shown.bottom) - n.ymin), pixel_h / 2) << name;
  }
  // Of the grid's shape: the corners' points are the bounds.
  View v = standard();
  Move o = zoom_box(v, Pixel{100, 50}, Pixel{300, 200});
  EXPECT_EQ(o.view.picture.xmin, -2.75);
  EXPECT_EQ(o.view.picture.xmax, -0.25);
  EXPECT_EQ(o.view.picture.ymin, pixel_y(v, 200));
  EXPECT_EQ(o.view.picture.ymax, pixel_y(v, 50));
}

TEST(ZoomBox, WithoutWidthOrHeightItIsRefused) {
  View v = standard();
  for (auto [a, b] : {std::pair{Pixel{10, 10}, Pixel{10, 50}}, std::pair{Pixel{10, 10}, Pixel{50, 10}},
                      std::pair{Pixel{10, 10}, Pixel{10, 10}}}) {
    Move o = zoom_box(v, a, b);
    EXPECT_EQ(o.refusal, Refusal::empty_box);
    EXPECT_TRUE(o.view == v);
  }
}

TEST(Pan, AQuarterOfTheWidthOrHeightEachWay) {
  View v = standard();
  struct Case {
    int dx, dy;
    double xmin, xmax, ymin, ymax;
  } cases[] = {
      {1, 0, -2, 6, -3, 3}, {-1, 0, -6, 2, -3, 3}, {0, 1, -4, 4, -1.5, 4.5}, {0, -1, -4, 4, -4.5, 1.5}};
  for (const Case& c : cases) {
    Move o = pan(v, c.dx, c.dy);
    ASSERT_EQ(o.refusal, Refusal::none);
    EXPECT_EQ(o.view.picture.xmin, c.xmin);
    EXPECT_EQ(o.view.picture.xmax, c.xmax);
    EXPECT_EQ(o.view.picture.ymin, c.ymin);
    EXPECT_EQ(o.view.picture.ymax, c.ymax);
    EXPECT_TRUE(pan(o.view, -c.dx, -c.dy).view == v);
  }
}

TEST(Pan, ThatLeavesTheDoublesIsRefused) {
  View v = view_of('s', 0, 0, 1e308, 1.79e308, -1, 1, 50, 100, 10, 10);
  Move o = pan(v, 1, 0);
  EXPECT_EQ(o.refusal, Refusal::too_wide);
  EXPECT_TRUE(o.view == v);
  EXPECT_EQ(pan(v, -1, 0).refusal, Refusal::none);
}

TEST(Resized, KeepsTheCentreAndTheExtentOfAPixel) {
  View v = standard();
  Move o = resized(v, 1280, 960);
  ASSERT_EQ(o.refusal, Refusal::none);
  EXPECT_EQ(o.view.picture.width, 1280);
  EXPECT_EQ(o.view.picture.height, 960);
  EXPECT_EQ(o.view.picture.xmin, -8);
  EXPECT_EQ(o.view.picture.xmax, 8);
  EXPECT_EQ(o.view.picture.ymin, -6);
  EXPECT_EQ(o.view.picture.ymax, 6);
  EXPECT_TRUE(resized(o.view, 640, 480).view == v);
  o = resized(v, 200, 60);
  EXPECT_EQ(o.view.picture.xmin, -1.25);
  EXPECT_EQ(o.view.picture.xmax, 1.25);
  EXPECT_EQ(o.view.picture.ymin, -0.375);
  EXPECT_EQ(o.view.picture.ymax, 0.375);
  EXPECT_TRUE(resized(o.view, 640, 480).view == v);
  EXPECT_TRUE(resized(v, 640, 480).view == v);
}

// ---------------------------------------------------------------------------
// The limits of the doubles.

// The spacing of the doubles at v.
double unit(double v) { return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v); }

// The test's own statement of the limit, apart from the zoom functions. The coarser of the two
// bounds counts, since the doubles lie further apart at the larger magnitude, and one direction
// that is too fine is enough.
bool finer_than_allowed(const View& v) {
  double px = (v.picture.xmax - v.picture.xmin) / v.picture.width, py = (v.picture.ymax - v.picture.ymin) / v.picture.height;
  return px < min_ulps * std::max(unit(v.picture.xmin), unit(v.picture.xmax)) ||
         py < min_ulps * std::max(unit(v.picture.ymin), unit(v.picture.ymax));
}

TEST(Precision, AZoomInFinerThanTheDoublesTellApartIsRefused) {
  struct Case {
    const char* name;
    View view;
    Pixel at;
    int zooms_before;  // zooms in that the doubles allow
  } cases[] = {
      // x: a pixel of 1 / 640 / 2^n, no less than 4 units of 2^-52 (the
      // point near -1.48): n up to 40.
      {"NearMinusOne", view_of('s', 0, 0, -1.5, -0.5, -0.5, 0.5, 50, 100, 640, 480), {10, 10}, 40},
      // x: 1 / 80 / 2^n against 4 units of 2^-51 (near -2.75): 42.
      {"NearMinusTwo", view_of('s', 0, 0, -4, 4, -3, 3, 50, 100, 640, 480), {100, 200}, 42},
      // x: 1 / 320 / 2^n against 4 units of 2^-54 (near 0.375): 43.
      {"NearOneThird", view_of('s', 0, 0, 0.25, 0.5, -0.125, 0.125, 50, 100, 80, 24), {40, 12}, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool centre : {false, true}) {
      View v = c.view;
      if (centre) v = pan(pan(v, 1, 0).view, 1, 0).view;  // a centre away from 0
      int zooms = 0;
      Move o;
      while ((o = centre ? zoom_in(v) : zoom_in_at(v, c.at)).refusal == Refusal::none && zooms < 200) {
        v = o.view;
        zooms++;
      }
      EXPECT_EQ(o.refusal, Refusal::too_fine);
      EXPECT_TRUE(o.view == v);
      EXPECT_FALSE(finer_than_allowed(v)) << text_of(v);
      // One more halving would have been too fine.
      View half = v;
      half.picture.xmax = v.picture.xmin + (v.picture.xmax - v.picture.xmin) / 2;
      half.picture.ymax = v.picture.ymin + (v.picture.ymax - v.picture.ymin) / 2;
      EXPECT_TRUE(finer_than_allowed(half)) << text_of(v);
      if (!centre) { EXPECT_EQ(zooms, c.zooms_before) << text_of(v); }
      // Neighbouring pixels are still told apart.
      EXPECT_LT(pixel_x(v, 10), pixel_x(v, 11));
      EXPECT_GT(pixel_y(v, 10), pixel_y(v, 11));
      EXPECT_EQ(zoom_out(v).refusal, Refusal::none);
      EXPECT_EQ(zoom_box(v, Pixel{0, 0}, Pixel{1, 1}).refusal, Refusal::too_fine);
    }
  }
}

TEST(Precision, AZoomInToPixelsBelowTheNormalDoublesIsRefused) {
  // About 0 the bounds shrink with the pixels; a pixel of 1 / 80 / 2^n
  // stays above the smallest normal double, 2^-1022, for n up to 1015.
  View v = standard();
  int zooms = 0;
  Move o;
  while ((o = zoom_in(v)).refusal == Refusal::none && zooms < 2000) {
    v = o.view;
    zooms++;
  }
  EXPECT_EQ(o.refusal, Refusal::too_fine);
  EXPECT_EQ(zooms, 1015);
  EXPECT_EQ(v.picture.xmax, std::ldexp(4.0, -1015));
}

TEST(Precision, AZoomOutBeyondTheDoublesIsRefused) {
  View v = standard();
  int zooms = 0;
  Move o;
  while ((o = zoom_out(v)).refusal == Refusal::none && zooms < 2000) {
    v = o.view;
    zooms++;
  }
  EXPECT_EQ(o.refusal, Refusal::too_wide);
  EXPECT_TRUE(std::isfinite(v.picture.xmax - v.picture.xmin) && std::isfinite(v.picture.ymax - v.picture.ymin));
  EXPECT_GT(v.picture.xmax, 1e307);
  EXPECT_EQ(zoom_out_at(v, Pixel{3, 3}).refusal, Refusal::too_wide);
}

TEST(Precision, TheRefusalsHaveWordsForTheStatusLine) {
  EXPECT_STREQ(refusal_text(Refusal::none), "");
  for (Refusal r : {Refusal::too_fine, Refusal::too_wide, Refusal::empty_box, Refusal::nmax_limit})
    EXPECT_GT(std::strlen(refusal_text(r)), 10u);
}

// ---------------------------------------------------------------------------
// Mode, NMAX, plane.

TEST(Mode, TogglesBetweenTheTwoPictures) {
  View v = standard();
  EXPECT_EQ(toggle_mode(v).picture.mode, 'p');
  EXPECT_EQ(toggle_mode(toggle_mode(v)).picture.mode, 's');
  View w = toggle_mode(v);
  w.picture.mode = 's';
  EXPECT_TRUE(w == v);
}

TEST(Nmax, TwiceAndHalfWithinOneTo32767) {
  struct Case {
    int16_t nmax, twice, half;  // 0: refused, NMAX at its limit
  } cases[] = {{100, 200, 50}, {1, 2, 0}, {3, 6, 1}, {20000, 32767, 10000},
               {32767, 0, 16383}, {0, 1, 1}, {-5, 1, 1}};
  for (const Case& c : cases) {
    View v = standard();
    v.picture.nmax = c.nmax;
    Move t = nmax_twice(v), h = nmax_half(v);
    EXPECT_EQ(t.refusal, c.twice ? Refusal::none : Refusal::nmax_limit) << c.nmax;
    EXPECT_EQ(t.view.picture.nmax, c.twice ? c.twice : c.nmax) << c.nmax;
    EXPECT_EQ(h.refusal, c.half ? Refusal::none : Refusal::nmax_limit) << c.nmax;
    EXPECT_EQ(h.view.picture.nmax, c.half ? c.half : c.nmax) << c.nmax;
  }
}

TEST(FittedWindow, TheWindowOfFourToThreeWidenedToTheGrid) {
  // The pixel is square and takes the larger of 8/width and 6/height, so the window of 8 by 6 fits
  // in whole. For 200 by 60 that is 0.1, which gives y from -3 to 3 and x from -10 to 10; for 100
  // by 100 it is 0.08, and y widens to 4.
  struct Case {
    int16_t width, height;
    double x, y;
  } cases[] = {{640, 480, 4, 3}, {1280, 960, 4, 3}, {200, 60, 10, 3}, {100, 100, 4, 4}, {1, 1, 4, 4}, {8, 2, 12, 3}};
  for (const Case& c : cases) {
    double xmin, xmax, ymin, ymax;
    fitted_window(c.width, c.height, xmin, xmax, ymin, ymax);
    EXPECT_EQ(xmin, -c.x);
    EXPECT_EQ(xmax, c.x);
    EXPECT_EQ(ymin, -c.y);
    EXPECT_EQ(ymax, c.y);
  }
  double xmin, xmax, ymin, ymax;
  fitted_window(1280, 720, xmin, xmax, ymin, ymax);
  EXPECT_EQ(ymax, 3);
  EXPECT_EQ(xmax, (double)(3 * 1280.0L / 720));
}

TEST(Plane, TheDynamicPlaneOfTheParameterUnderThePixelAndBack) {
  View v = zoom_in_at(standard(), Pixel{100, 100}).view;
  v.picture.mode = 'p';
  Pixel at{200, 300};
  Point c = pixel_point(v, at);
  View d = toggle_plane(v, at);
  EXPECT_EQ(d.picture.plane, Plane::dynamic);
  EXPECT_EQ(d.picture.xs, c.x);
  EXPECT_EQ(d.picture.ys, c.y);
  EXPECT_EQ(d.picture.xmin, -4);
  EXPECT_EQ(d.picture.xmax, 4);
  EXPECT_EQ(d.picture.ymin, -3);
  EXPECT_EQ(d.picture.ymax, 3);
  EXPECT_EQ(d.picture.mode, 'p');
  EXPECT_EQ(d.picture.nmax, v.picture.nmax);
  EXPECT_EQ(d.picture.rmax, v.picture.rmax);
  // Zoomed and with NMAX changed there, back to the parameter plane it came
  // from, with the NMAX and the mode of now.
  d = zoom_in_at(d, Pixel{5, 5}).view;
  d = nmax_twice(d).view;
  d = toggle_mode(d);
  View back = toggle_plane(d, Pixel{7, 7});
  View expected = v;
  expected.picture.nmax = 200;
  expected.picture.mode = 's';
  EXPECT_TRUE(back == expected) << text_of(back);
}

TEST(Plane, BackToAGridOfAnotherShape) {
  View v = standard();
  View d = toggle_plane(v, Pixel{1, 2});
  d = resized(d, 1280, 960).view;
  View back = toggle_plane(d, Pixel{0, 0});
  EXPECT_TRUE(back == resized(v, 1280, 960).view) << text_of(back);
}

TEST(Plane, ADynamicPlaneEnteredFromNoneGoesToTheParameterPlaneOfZero) {
  View d = view_of('s', 0.25, -0.5, -1, 1, -1, 1, 50, 100, 200, 60);
  // Set by hand, so there is no remembered parameter plane. Going back then takes the start value
  // 0 and the fitted window, which for 200 by 60 is 10 by 3 to either side.
  d.picture.plane = Plane::dynamic;
  View back = toggle_plane(d, Pixel{3, 3});
  EXPECT_EQ(back.picture.plane, Plane::parameter);
  EXPECT_EQ(back.picture.xs, 0);
  EXPECT_EQ(back.picture.ys, 0);
  EXPECT_EQ(back.picture.xmin, -10);
  EXPECT_EQ(back.picture.xmax, 10);
  EXPECT_EQ(back.picture.ymin, -3);
  EXPECT_EQ(back.picture.ymax, 3);
}

// ---------------------------------------------------------------------------
// The history.

TEST(History, BackAndForwardThroughEveryChangeOfViewModePlaneAndNmax) {
  View first = standard();
  History h = history_of(first);
  std::vector<View> views{first};
  auto step = [&](const View& v) {
    EXPECT_TRUE(record(h, v));
    views.push_back(v);
  };
  step(zoom_in_at(first, Pixel{100, 100}).view);
  step(toggle_mode(current(h)));
  step(nmax_twice(current(h)).view);
  step(toggle_plane(current(h), Pixel{50, 60}));
  step(pan(current(h), 1, 0).view);
  step(zoom_box(current(h), Pixel{10, 10}, Pixel{200, 100}).view);
  step(toggle_plane(current(h), Pixel{0, 0}));
  step(nmax_half(current(h)).view);
  // No step for a view that is no change.
  EXPECT_FALSE(record(h, current(h)));
  EXPECT_EQ(h.views.size(), views.size());

  for (size_t i = views.size() - 1; i > 0; i--) {
    ASSERT_TRUE(current(h) == views[i]) << i;
    ASSERT_TRUE(undo(h));
  }
  EXPECT_TRUE(current(h) == first);
  EXPECT_FALSE(undo(h));
  for (size_t i = 1; i < views.size(); i++) {
    ASSERT_TRUE(redo(h));
    ASSERT_TRUE(current(h) == views[i]) << i;
  }
  EXPECT_FALSE(redo(h));

  // A new step after going back forgets the steps ahead.
  undo(h);
  undo(h);
  View other = zoom_out(current(h)).view;
  EXPECT_TRUE(record(h, other));
  EXPECT_FALSE(redo(h));
  EXPECT_EQ(h.views.size(), views.size() - 1);
  EXPECT_TRUE(undo(h));
  EXPECT_TRUE(current(h) == views[views.size() - 3]);
}

TEST(History, HasNoLimit) {
  View v = standard();
  History h = history_of(v);
  for (int i = 0; i < 100000; i++) record(h, (i & 1) ? pan(current(h), 1, 0).view : pan(current(h), 0, 1).view);
  int back = 0;
  while (undo(h)) back++;
  EXPECT_EQ(back, 100000);
  EXPECT_TRUE(current(h) == v);
}

// Each field of the picture and of the way back, changed alone, makes a new
// step, and so does each double changed only in the sign of its zero; the
// view bit for bit, a NaN in every double, is no step. The structured
// bindings name every field: one added to either does not compile here
// until it has its case.
TEST(History, AViewOtherInAnyOneFieldIsAStepAndTheSameBitsAreNone) {
  View v;  // every double 0
  v.picture.mode = 's';
  v.origin.entered = true;
  View w = v;
  auto& [mode, xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, plane, width, height, first, last, colours, escape] = w.picture;
  auto& [entered_from, oxs, oys, oxmin, oxmax, oymin, oymax, owidth, oheight] = w.origin;
  auto steps = [&](auto& field, auto other) {
    auto was = field;
    field = other;
    History h = history_of(v);
    bool step = record(h, w);
    field = was;
    return step;
  };
  int16_t n = 1;
  EXPECT_TRUE(steps(mode, 'p'));
  EXPECT_TRUE(steps(nmax, n));
  EXPECT_TRUE(steps(plane, Plane::dynamic));
  EXPECT_TRUE(steps(colours, platform::Colours::period));
  EXPECT_TRUE(steps(escape, platform::Escape::real));
  for (int* i : {&width, &height, &first, &last, &owidth, &oheight}) EXPECT_TRUE(steps(*i, 7)) << i - &width;
  EXPECT_TRUE(steps(entered_from, false));
  double* doubles[] = {&xs, &ys, &xmin, &xmax, &ymin, &ymax, &rmax, &oxs, &oys, &oxmin, &oxmax, &oymin, &oymax};
  for (double* d : doubles) {
    EXPECT_TRUE(steps(*d, 0.5)) << d - &xs;
    EXPECT_TRUE(steps(*d, -0.0)) << d - &xs;
  }
  for (double* d : doubles) *d = NAN;
  History h = history_of(w);
  EXPECT_FALSE(record(h, w));
  EXPECT_FALSE(record(h, View(w)));
}

// ---------------------------------------------------------------------------
// The explorer's actions, on its state alone: events in, the view, the
// message, how often the workers were started and whether it ended out.

Event key(int16_t code) { return Event{.kind = Event::Kind::key, .key = {code, 0}}; }
Event extended(int16_t scan) { return Event{.kind = Event::Kind::key, .key = {0, scan}}; }
Event ended() { return Event{.kind = Event::Kind::ended}; }

using Action = platform::MouseEvent::Action;

// The mouse over the pixel (l, m), or off the picture.
Event mouse(Action action, int button, int16_t l, int16_t m) {
  return Event{.kind = Event::Kind::mouse, .action = action, .button = button, .over = true, .pixel = {l, m}};
}
Event off(Action action, int button) { return Event{.kind = Event::Kind::mouse, .action = action, .button = button}; }
Event press(int16_t l, int16_t m, int button = 0) { return mouse(Action::press, button, l, m); }
Event drag(int16_t l, int16_t m) { return mouse(Action::motion, 0, l, m); }
Event hover(int16_t l, int16_t m) { return mouse(Action::motion, 3, l, m); }
Event release(int16_t l, int16_t m) { return mouse(Action::release, 0, l, m); }

// The view of the explorer's end-to-end tests: 48 x 24 pixels, NMAX 20.
View first_view() { return view_of('s', 0, 0, -4, 4, -3, 3, 50, 20, 48, 24); }

struct Acted {
  Explorer state;
  std::vector<Effect> effects;  // of every action, in turn
  int starts = 0;
  bool end = false;
};

Acted act(const std::vector<Event>& events, Explorer state = explorer_of(first_view())) {
  Acted a{state, {}};
  for (const Event& e : events)
    dispatch(a.state, e, [&](const Effect& effect) {
      a.effects.push_back(effect);
      a.starts += effect.start;
      a.end = a.end || effect.end;
    });
  return a;
}

TEST(Actions, EventsGiveTheViewTheMessageAndTheEnd) {
  using namespace platform::scan;
  const std::vector<Event> five_halves(5, key('N'));
  struct Case {
    const char* name;
    std::vector<Event> events;
    View (*view)(const View& first);  // the view of now after them
    std::string message;
    int starts;  // of the workers, on a new view
    bool end;
  } cases[] = {
      {"q ends", {key('q')}, [](const View& v) { return v; }, "", 0, true},
      {"Escape ends", {key(27)}, [](const View& v) { return v; }, "", 0, true},
      {"the end of the input ends", {ended()}, [](const View& v) { return v; }, "", 0, true},
      {"+ zooms in about the centre", {key('+')}, [](const View& v) { return zoom_in(v).view; }, "", 1, false},
      {"- zooms out", {key('-')}, [](const View& v) { return zoom_out(v).view; }, "", 1, false},
      {"u goes back", {key('+'), key('-'), key('u')}, [](const View& v) { return zoom_in(v).view; }, "", 3, false},
      {"r goes forward", {key('+'), key('u'), key('r')}, [](const View& v) { return zoom_in(v).view; }, "", 3, false},
      {"u and r with no step are nothing", {key('u'), key('r')}, [](const View& v) { return v; }, "", 0, false},
      {"m the mode", {key('m')}, [](const View& v) { return toggle_mode(v); }, "", 1, false},
      {"n N NMAX twice and half", {key('n'), key('n'), key('N')},
       [](const View& v) { return nmax_twice(v).view; }, "", 3, false},
      {"N below 1 is refused", five_halves,
       [](const View& v) {
         View w = v;
         w.picture.nmax = 1;
         return w;
       },
       "NMAX stays within 1 to 32767", 4, false},
      {"the message stays over a move and o", {key('N'), key('N'), key('N'), key('N'), key('N'), hover(3, 3), key('o')},
       [](const View& v) {
         View w = v;
         w.picture.nmax = 1;
         return w;
       },
       "NMAX stays within 1 to 32767", 4, false},
      {"j without the pointer: the plane of the centre", {key('j')},
       [](const View& v) { return toggle_plane(v, Pixel{24, 12}); }, "", 1, false},
      {"j under the pointer, and back", {hover(12, 6), key('j'), key('+'), key('j')},
       [](const View& v) { return v; }, "", 3, false},
      {"the arrows pan right and up", {extended(right), extended(up)},
       [](const View& v) { return pan(pan(v, 1, 0).view, 0, 1).view; }, "", 2, false},
      {"the arrows pan left and down", {extended(left), extended(down)},
       [](const View& v) { return pan(pan(v, -1, 0).view, 0, -1).view; }, "", 2, false},
      {"the wheel zooms in about the pointer", {press(12, 6, 4)},
       [](const View& v) { return zoom_in_at(v, Pixel{12, 6}).view; }, "", 1, false},
      {"the wheel zooms out about the pointer", {hover(1, 1), press(12, 6, 5)},
       [](const View& v) { return zoom_out_at(v, Pixel{12, 6}).view; }, "", 1, false},
      {"a move is no step", {hover(12, 6), hover(13, 7), press(13, 7, 1)}, [](const View& v) { return v; }, "", 0,
       false},
      {"a box dragged becomes the view", {press(10, 4), drag(15, 8), drag(20, 12), release(20, 12)},
       [](const View& v) { return zoom_box(v, Pixel{10, 4}, Pixel{20, 12}).view; }, "", 1, false},
      {"a box of no height is refused", {press(10, 4), drag(20, 4), release(20, 4)},
       [](const View& v) { return v; }, "no box: it has no width or no height", 0, false},
      {"a box released where it was pressed is none", {press(10, 4), drag(20, 12), drag(10, 4), release(10, 4)},
       [](const View& v) { return v; }, "", 0, false},
      {"a box dragged off the picture and back", {press(10, 4), off(Action::motion, 0), drag(20, 12), release(20, 12)},
       [](const View& v) { return zoom_box(v, Pixel{10, 4}, Pixel{20, 12}).view; }, "", 1, false},
      {"a box released off the picture is cancelled",
       {press(10, 4), drag(20, 12), off(Action::release, 0), drag(30, 6), release(30, 6)},
       [](const View& v) { return v; }, "", 0, false},
      {"a box pressed again off the picture is cancelled",
       {press(10, 4), drag(20, 12), off(Action::press, 0), release(30, 6)}, [](const View& v) { return v; }, "", 0,
       false},
      {"a box whose release was not reported is cancelled by a move", {press(10, 4), drag(20, 12), hover(22, 14),
                                                                       release(30, 6)},
       [](const View& v) { return v; }, "", 0, false},
      {"a press begins the box anew", {press(10, 4), drag(20, 12), press(30, 2), release(40, 10)},
       [](const View& v) { return zoom_box(v, Pixel{30, 2}, Pixel{40, 10}).view; }, "", 1, false},
      {"other keys are nothing", {key('x'), key(' '), extended(f1), extended(0)}, [](const View& v) { return v; }, "",
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View first = first_view();
    Acted a = act(c.events);
    View expected = c.view(first);
    EXPECT_TRUE(current(a.state) == expected) << command_line(current(a.state)) << " for "
                                                      << command_line(expected);
    EXPECT_EQ(a.state.message, c.message);
    EXPECT_EQ(a.starts, c.starts);
    EXPECT_EQ(a.end, c.end);
  }
}

// What the actions have the loop draw again: the box's outline as it was
// shown goes before the box changes; the orbit is drawn anew (where it is
// on) on a new view and where it is on and the pointer moves, and taken
// away by o; w asks for the view written, and every action but o and a
// move off the picture for the status line.
TEST(Actions, TellTheLoopWhatToDrawAgain) {
  const View v = first_view();
  auto outline = [&](Pixel a, Pixel b) { return zoom_box_pixels(v, a, b); };
  struct Step {
    Event event;
    std::optional<PixelBox> unbox;
    bool retrace, start, write, status;
  } steps[] = {
      {press(10, 4), std::nullopt, false, false, false, true},
      {drag(20, 12), outline({10, 4}, {10, 4}), false, false, false, true},
      {off(Action::motion, 0), outline({10, 4}, {20, 12}), false, false, false, false},
      {drag(21, 12), outline({10, 4}, {20, 12}), false, false, false, true},
      {release(21, 12), outline({10, 4}, {21, 12}), true, true, false, true},
      {key('o'), std::nullopt, true, false, false, false},
      {hover(3, 3), std::nullopt, true, false, false, true},
      {hover(3, 3), std::nullopt, false, false, false, true},
      {key('+'), std::nullopt, true, true, false, true},
      {key('w'), std::nullopt, false, false, true, true},
      {key('o'), std::nullopt, true, false, false, false},
      {hover(4, 4), std::nullopt, false, false, false, true},
      {key('m'), std::nullopt, true, true, false, true},
  };
  Explorer state = explorer_of(v);
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Effect all;
    dispatch(state, s.event, [&](const Effect& e) {
      if (e.unbox) {
        EXPECT_FALSE(all.unbox);  // once an event
        all.unbox = e.unbox;
      }
      all.retrace = all.retrace || e.retrace;
      all.start = all.start || e.start;
      all.write = all.write || e.write;
      all.status = all.status || e.status;
    });
    EXPECT_EQ(all.unbox, s.unbox);
    EXPECT_EQ(all.retrace, s.retrace);
    EXPECT_EQ(all.start, s.start);
    EXPECT_EQ(all.write, s.write);
    EXPECT_EQ(all.status, s.status);
  }
}

TEST(Actions, ANewGridIsAStepOfItsOwnAndAViewOfAnotherGridComesBackOnIt) {
  Acted a = act({hover(12, 6), press(10, 4), key('+')});
  ASSERT_TRUE(a.state.box.active);
  View zoomed = current(a.state);
  Effect e = regrid(a.state, {resized(zoomed, 96, 48)}, true);
  EXPECT_TRUE(e.grid && e.start && e.retrace && e.status);
  EXPECT_EQ(a.state.width, 96);
  EXPECT_EQ(a.state.height, 48);
  EXPECT_FALSE(a.state.pointer);
  EXPECT_FALSE(a.state.box.active);
  EXPECT_TRUE(current(a.state) == resized(zoomed, 96, 48).view);
  // Back: the view before, on the grid of now.
  a = act({key('u')}, a.state);
  EXPECT_TRUE(current(a.state) == resized(zoomed, 96, 48).view) << command_line(current(a.state));
  a = act({key('u')}, a.state);
  EXPECT_EQ(command_line(current(a.state)), "expiter --size 96x48 s 0 0 -8 8 -6 6 50 20");
  // A grid not held leaves the view and says why.
  e = regrid(a.state, {resized(current(a.state), 200, 100)}, false);
  EXPECT_FALSE(e.grid || e.start || e.retrace);
  EXPECT_EQ(a.state.message, "the grid of 200x100 cannot be held: not enough memory");
  EXPECT_EQ(a.state.width, 96);
  Move wide = resized(view_of('s', 0, 0, -1e308, 1e308, -1, 1, 50, 20, 48, 24), 96, 48);
  ASSERT_EQ(wide.refusal, Refusal::too_wide);
  regrid(a.state, {wide}, false);
  EXPECT_EQ(a.state.message, refusal_text(Refusal::too_wide));
}

// f finds the root of the component under the pointer, of the period of
// its pixel's cycle, and marks it; a second f moves the mark, F removes it;
// where there is no cycle, or in the dynamic plane, the message says why.
TEST(Actions, FMarksTheRootOfTheComponentUnderThePointerAndFRemovesIt) {
  // 48 x 24 over -4..4 x -3..3: pixel (25, 12) is c = 1/6 - 0.25i, whose
  // orbit comes to the fixed point; pixel (47, 12) of -2..2 escapes.
  const Explorer start = explorer_of(view_of('s', 0, 0, -4, 4, -3, 3, 50, 1000, 48, 24));
  Acted a = act({hover(25, 12), key('f')}, start);
  ASSERT_TRUE(a.state.mark);
  EXPECT_NEAR(a.state.mark->x, std::exp(-1.0), 1e-15);
  EXPECT_NEAR(a.state.mark->y, 0, 1e-15);
  EXPECT_TRUE(a.effects.back().remark && a.effects.back().status);
  EXPECT_FALSE(a.effects.back().start);
  char told[80];
  std::snprintf(told, sizeof told, "root of period 1 at c %.17g %.17g", a.state.mark->x, a.state.mark->y);
  EXPECT_EQ(a.state.message, told);
  EXPECT_EQ(status_text(a.state, 0).rfind(std::string(told) + " | c ", 0), 0u) << status_text(a.state, 0);
  char line[80];
  std::snprintf(line, sizeof line, "found c %.17g %.17g\n", a.state.mark->x, a.state.mark->y);
  EXPECT_EQ(found_lines(a.state), line);
  // It stays over a zoom; where there is no cycle the mark stays too.
  a = act({key('+'), hover(47, 12), key('f')}, a.state);
  ASSERT_TRUE(a.state.mark);
  EXPECT_NEAR(a.state.mark->x, std::exp(-1.0), 1e-15);
  EXPECT_EQ(a.state.message, "no root: the orbit here comes to no cycle");
  // A second f elsewhere moves it: pixel (5, 12) of -4..4 is c = -10/3 -
  // 0.25i, in the component of period 2.
  a = act({key('-'), hover(5, 12), key('f')}, a.state);
  ASSERT_TRUE(a.state.mark);
  EXPECT_EQ(a.state.message.rfind("root of period 2 at c ", 0), 0u) << a.state.message;
  EXPECT_NEAR(a.state.mark->x, -std::exp(1.0), 1e-12);
  a = act({key('F')}, a.state);
  EXPECT_FALSE(a.state.mark);
  EXPECT_TRUE(a.effects.back().remark);
  EXPECT_EQ(found_lines(a.state), "");
  // The dynamic plane has no parameters to find.
  a = act({key('j'), key('f')}, a.state);
  EXPECT_FALSE(a.state.mark);
  EXPECT_EQ(a.state.message, "f finds a parameter: not in the dynamic plane");
}

TEST(Actions, TheStatusLineOfTheStateAndAnOrbitWithoutRoom) {
  Acted a = act({key('o'), hover(12, 6)});
  EXPECT_TRUE(pane(a.state).orbit);
  EXPECT_EQ(status_text(a.state, 0).rfind("c -2 1.25: ", 0), 0u) << status_text(a.state, 0);
  no_orbit(a.state);
  EXPECT_FALSE(pane(a.state).orbit);
  EXPECT_EQ(status_text(a.state, 0).rfind("no orbit: not enough memory for its pixels | c -2 1.25: ", 0), 0u)
      << status_text(a.state, 0);
}

// Two views side by side (l), on the 48 x 24 grid of the end-to-end
// tests: halves of 24 columns, the right from column 24.
View left_half() { return resized(first_view(), 24, 24).view; }
View beside_of(Pixel at) { return dynamic_plane_of(left_half(), at, 24, 24); }

TEST(Beside, LDividesTheScreenAndTheRightFollowsThePointerOverTheLeft) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    View left, right;
    size_t under;
    int starts;    // of the view under the pointer (or of both, l)
    int follows;   // of the right
  } cases[] = {
      {"l: the left keeps its centre and scale, the right the plane of its centre", {key('l')}, left_half(),
       beside_of({12, 12}), 0, 1, 0},
      {"l under the pointer over the left: the plane of its pixel", {hover(5, 3), key('l')}, left_half(),
       beside_of({5, 3}), 0, 1, 0},
      {"the right follows the pointer over the left", {key('l'), hover(5, 3), hover(6, 3), hover(6, 3)}, left_half(),
       beside_of({6, 3}), 0, 1, 2},
      {"the pointer over the right holds it still", {key('l'), hover(5, 3), hover(30, 3), hover(40, 20)},
       left_half(), beside_of({5, 3}), 1, 1, 1},
      {"zoom, pan, mode and NMAX over the right are the right's",
       {key('l'), hover(5, 3), hover(30, 3), press(30, 3, 4), extended(platform::scan::right), key('m'), key('n')},
       left_half(), nmax_twice(toggle_mode(pan(zoom_in_at(beside_of({5, 3}), {6, 3}).view, 1, 0).view)).view, 1, 5,
       1},
      {"a box over the right is the right's", {key('l'), hover(30, 3), press(26, 4), drag(36, 12), release(36, 12)},
       left_half(), zoom_box(beside_of({12, 12}), {2, 4}, {12, 12}).view, 1, 2, 0},
      {"a box dragged into the other view is cancelled",
       {key('l'), press(10, 4), drag(20, 12), drag(30, 12), release(30, 12)}, left_half(), beside_of({20, 12}), 1, 1,
       2},
      {"a zoom of the left: the right follows the new point under the pointer",
       {key('l'), hover(5, 3), press(5, 3, 4)}, zoom_in_at(left_half(), {5, 3}).view,
       dynamic_plane_of(zoom_in_at(left_half(), {5, 3}).view, {5, 3}, 24, 24), 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Acted a = act(c.events);
    ASSERT_EQ(a.state.panes.size(), 2u);
    EXPECT_EQ(a.state.panes[1].left, 24);
    EXPECT_TRUE(current(a.state.panes[0].history) == c.left) << command_line(current(a.state.panes[0].history));
    EXPECT_TRUE(current(a.state.panes[1].history) == c.right) << command_line(current(a.state.panes[1].history))
                                                              << " for " << command_line(c.right);
    EXPECT_EQ(a.state.under, c.under);
    EXPECT_EQ(a.starts, c.starts);
    EXPECT_EQ(std::count_if(a.effects.begin(), a.effects.end(), [](const Effect& e) { return e.follow; }), c.follows);
  }
}

TEST(Beside, EachViewHasItsOwnUndoAndOrbitAndQPrintsBothLeftFirst) {
  Acted a = act({key('l'), hover(5, 3), key('+'), hover(30, 3), key('-'), key('o'), key('-'), key('u')});
  View left = zoom_in(left_half()).view;
  View right = zoom_out(dynamic_plane_of(left, {5, 3}, 24, 24)).view;
  EXPECT_TRUE(current(a.state) == right) << command_line(current(a.state));
  EXPECT_TRUE(a.state.panes[1].orbit);
  EXPECT_FALSE(a.state.panes[0].orbit);
  EXPECT_EQ(status_text(a.state, 0).rfind("right | z0 ", 0), 0u) << status_text(a.state, 0);
  a = act({key('u'), key('u')}, a.state);  // the right's first step, then none before it
  EXPECT_TRUE(current(a.state) == dynamic_plane_of(left, {5, 3}, 24, 24));
  EXPECT_TRUE(current(a.state.panes[0].history) == left);
  a = act({hover(5, 3), key('u')}, a.state);  // the left's own undo
  EXPECT_TRUE(current(a.state) == left_half());
  EXPECT_EQ(status_text(a.state, 0).rfind("left | c ", 0), 0u) << status_text(a.state, 0);
  const std::vector<std::string> lines = command_lines(a.state);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "expiter --size 24x24 s 0 0 -2 2 -3 3 50 20");
  EXPECT_EQ(lines[1], command_line(beside_of({5, 3})));
  EXPECT_EQ(lines[1].rfind("expiter --size 24x24 --dynamic s -1.1666666666666667 2 -4 4 -4 4 50 20", 0), 0u)
      << lines[1];
  Acted w = act({hover(30, 3), key('w')}, a.state);
  EXPECT_EQ(w.state.under, 1u);
  EXPECT_TRUE(w.effects.back().write);
  // l again: the left alone on the whole grid, keeping its centre and scale.
  a = act({hover(30, 3), key('l')}, a.state);
  ASSERT_EQ(a.state.panes.size(), 1u);
  EXPECT_EQ(a.state.under, 0u);
  EXPECT_TRUE(current(a.state) == first_view()) << command_line(current(a.state));
  EXPECT_EQ(pointed_pixel(a.state), (Pixel{30, 3}));
  EXPECT_EQ(command_lines(a.state), std::vector<std::string>{command_line(first_view())});
  EXPECT_EQ(status_text(a.state, 0).rfind("c ", 0), 0u) << status_text(a.state, 0);
}

// c: the colouring of the view under the pointer, a step each, undone as
// any step; with two views each its own, the right following the left's.
TEST(Colours, CCyclesTheColouringOfTheViewUnderThePointer) {
  using platform::Colours;
  auto colours = [](const Pane& p) { return current(p.history).picture.colours; };
  Acted a = act({key('c')});
  EXPECT_EQ(colours(pane(a.state)), Colours::period);
  EXPECT_EQ(a.starts, 1);
  EXPECT_EQ(command_lines(a.state)[0], "expiter --size 48x24 --colour period s 0 0 -4 4 -3 3 50 20");
  a = act({key('c')}, a.state);
  EXPECT_EQ(colours(pane(a.state)), Colours::multiplier);
  a = act({key('c')}, a.state);
  EXPECT_EQ(colours(pane(a.state)), Colours::smooth);
  a = act({key('c')}, a.state);
  EXPECT_TRUE(current(a.state) == first_view());
  EXPECT_EQ(pane(a.state).history.views.size(), 5u);
  a = act({key('u'), key('u')}, a.state);
  EXPECT_EQ(colours(pane(a.state)), Colours::multiplier);

  Acted b = act({key('l'), hover(30, 3), key('c'), key('c')});
  EXPECT_EQ(colours(b.state.panes[1]), Colours::multiplier);
  EXPECT_EQ(colours(b.state.panes[0]), Colours::classic);
  b = act({key('u')}, b.state);
  EXPECT_EQ(colours(b.state.panes[1]), Colours::period);
  b = act({hover(5, 3), key('c')}, b.state);
  EXPECT_EQ(colours(b.state.panes[0]), Colours::period);
  EXPECT_TRUE(current(b.state.panes[1].history) == dynamic_plane_of(current(b.state.panes[0].history), {5, 3}, 24, 24));
  EXPECT_EQ(colours(b.state.panes[1]), Colours::period);
}

// Colours that cannot be had: the view drawn before is the view of now
// again, the step back (or forward) where it is that, and the message
// says why.
TEST(Colours, ColoursWithoutRoomGiveBackTheViewDrawnBefore) {
  Acted a = act({key('c')});
  no_colours(a.state, 0, first_view());
  EXPECT_TRUE(current(a.state) == first_view());
  EXPECT_EQ(pane(a.state).history.views.size(), 2u);
  EXPECT_EQ(a.state.message, "no colouring period: not enough memory for its colours");
  a = act({key('r')}, a.state);
  no_colours(a.state, 0, first_view());
  EXPECT_TRUE(current(a.state) == first_view());
}

TEST(Beside, ANewGridKeepsTwoHalves) {
  Acted a = act({key('l'), hover(30, 3), key('+')});
  std::vector<Move> moves = regrid_moves(a.state, 97, 48);
  ASSERT_EQ(moves.size(), 2u);
  View left = current(a.state.panes[0].history), right = current(a.state.panes[1].history);
  EXPECT_TRUE(moves[0].view == resized(left, 48, 48).view);
  EXPECT_TRUE(moves[1].view == resized(right, 49, 48).view);
  Effect e = regrid(a.state, moves, true);
  EXPECT_TRUE(e.grid && e.start);
  EXPECT_EQ(a.state.width, 97);
  EXPECT_EQ(a.state.panes[0].width, 48);
  EXPECT_EQ(a.state.panes[1].left, 48);
  EXPECT_EQ(a.state.panes[1].width, 49);
  EXPECT_TRUE(current(a.state) == moves[1].view);
  EXPECT_EQ(pointed_pixel(a.state), (Pixel{24, 24}));
}

// ---------------------------------------------------------------------------
// The command line and the status line.

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Reads each value back as strtod does, and as the program's own read of
// the values does.
void expect_reads_back(const View& v) {
  // Twelve words: the name, --size and its value, the mode and the eight values. --dynamic adds a
  // thirteenth before the mode, and so the index at below is shifted by the bool, which counts as
  // 0 or 1.
  std::vector<std::string> w = words(command_line(v));
  bool dynamic = v.picture.plane == Plane::dynamic;
  ASSERT_EQ(w.size(), 12u + dynamic) << command_line(v);
  EXPECT_EQ(w[0], "expiter");
  EXPECT_EQ(w[1], "--size");
  EXPECT_EQ(w[2], std::to_string(v.picture.width) + "x" + std::to_string(v.picture.height));
  if (dynamic) { EXPECT_EQ(w[3], "--dynamic"); }
  size_t at = 3 + dynamic;
  EXPECT_EQ(w[at], std::string(1, v.picture.mode));
  const double values[] = {v.picture.xs, v.picture.ys, v.picture.xmin, v.picture.xmax, v.picture.ymin, v.picture.ymax, v.picture.rmax};
  for (int i = 0; i < 7; i++) {
    const std::string& word = w[at + 1 + i];
    double read = 0;
    platform::StringSource in(word);
    ASSERT_EQ(platform::read_double(in, &read), platform::read_stored) << word;
    // Nothing of the word may be left over: a reader that stopped early could still have stored a
    // plausible number.
    EXPECT_TRUE(in.rest().empty()) << word;
    // A NaN is not equal to itself and its text need not hold its payload, so just the sign is
    // compared, and the bitwise checks are skipped.
    if (std::isnan(values[i])) {
      EXPECT_TRUE(std::isnan(read) && std::signbit(read) == std::signbit(values[i])) << word;
      continue;
    }
    EXPECT_TRUE(same_bits(read, values[i])) << word;
    if (std::isfinite(values[i])) { EXPECT_TRUE(same_bits(std::strtod(word.c_str(), nullptr), values[i])) << word; }
  }
  int16_t nmax = 0;
  platform::StringSource in(w[at + 8]);
  ASSERT_EQ(platform::read_int16(in, &nmax), platform::read_stored);
  EXPECT_EQ(nmax, v.picture.nmax);
}

TEST(CommandLine, TheViewsOwnWords) {
  EXPECT_EQ(command_line(standard()), "expiter --size 640x480 s 0 0 -4 4 -3 3 50 100");
  // Column 100 of 200 is -4 + 100 * 8/200 = 0, and row 30 of 60 is -3 + 29 * 6/60 = -0.1, shown
  // with 17 digits. They take the place of the start value, and the bounds are those of the fitted
  // window.
  View d = toggle_plane(toggle_mode(standard(200, 60)), Pixel{100, 30});
  EXPECT_EQ(command_line(d), "expiter --size 200x60 --dynamic p 0 -0.10000000000000001 -10 10 -3 3 50 100");
}

TEST(CommandLine, NamesTheColouringAndTheEscapeTestWhereNotTheDefault) {
  View d = toggle_plane(standard(200, 60), Pixel{100, 30});
  d.picture.colours = platform::Colours::smooth;
  d.picture.escape = platform::Escape::real;
  EXPECT_EQ(command_line(d),
            "expiter --size 200x60 --dynamic --colour smooth --escape real s 0 -0.10000000000000001 -10 10 -3 3 50 100");
  View v = standard();
  v.picture.escape = platform::Escape::real;
  EXPECT_EQ(command_line(v), "expiter --size 640x480 --escape real s 0 0 -4 4 -3 3 50 100");
}

TEST(CommandLine, ReadsBackBitForBit) {
  // The hand-made views hold what a text loses most easily: the sign of a zero, the smallest
  // subnormal, the largest double, infinities, NaNs of both signs and the ends of int16_t.
  std::vector<View> views{standard(), zoom_in_at(standard(), Pixel{321, 123}).view,
                          toggle_plane(standard(), Pixel{7, 9}),
                          view_of('p', -0.0, 1e-300, 4.9e-324, 1.7976931348623157e308, -2.2250738585072014e-308,
                                  0.1, INFINITY, -32768, 32767, 1),
                          view_of('s', -INFINITY, NAN, -NAN, 1.0 / 3, 2.0 / 3, 0.7, -50, 32767, 1, 32767)};
  View v = standard();
  // Each zoom is about another pixel, so the bounds pick up long binary fractions that need the
  // full 17 digits. v is assigned within the call and carries on to the next round.
  for (int i = 0; i < 30; i++) views.push_back(v = zoom_in_at(v, Pixel{(int16_t)(100 + i), (int16_t)(200 - i)}).view);
  std::mt19937_64 random(17);
  for (int i = 0; i < 2000; i++) {
    double d[7];
    for (double& x : d) {
      // Random bit patterns spread over the whole range of exponents, which a uniform distribution
      // of values would not do. Infinities and NaNs are drawn again. The fixed seed makes a
      // failure repeatable.
      do x = std::bit_cast<double>(random());
      while (!std::isfinite(x));
    }
    views.push_back(view_of('s', d[0], d[1], d[2], d[3], d[4], d[5], d[6], (int16_t)random(), 10, 10));
  }
  for (const View& w : views) expect_reads_back(w);
}

TEST(StatusLine, ThePointAndTheVerdictTheModeNmaxThePlaneAndTheBounds) {
  View v = standard();
  Verdict verdict = orbit_at(v, pixel_point(v, Pixel{0, 0})).verdict;
  EXPECT_EQ(verdict_text(verdict), "period 2 at step 85 multiplier 0.40906135317527798 0.322156792377495");
  EXPECT_EQ(status_line(v, true, Pixel{0, 0}, verdict, "", 0),
            "c -4 2.9875: period 2 at step 85 multiplier 0.409061353175278 0.322156792377495 | escape time | NMAX 100 | "
            "parameter plane, z0 0 0 | -4 4 -3 3");
  EXPECT_EQ(status_line(v, false, Pixel{0, 0}, verdict, "", 0),
            "escape time | NMAX 100 | parameter plane, z0 0 0 | -4 4 -3 3");
  EXPECT_EQ(status_line(v, false, Pixel{0, 0}, verdict, refusal_text(Refusal::nmax_limit), 200),
            std::string(refusal_text(Refusal::nmax_limit)) +
                " | escape time | NMAX 100 | parameter plane, z0 0 0 | -4 4 -3 3");
  View d = toggle_mode(toggle_plane(v, Pixel{320, 239}));
  Verdict none{Ending::none, 100};
  EXPECT_EQ(status_line(d, true, Pixel{0, 479}, none, "", 200),
            "z0 -4 -3: none 100 | period | NMAX 100 | dynamic plane, c 0 0 | -4 4 -3 3");
  // The message cut after its last whole word, where it has room.
  EXPECT_EQ(status_line(v, false, Pixel{0, 0}, verdict, refusal_text(Refusal::too_fine), 60),
            "no further in: the doubles tell... | escape time | NMAX 100");
}

// Under a 24-bit colouring the mode names the colouring (and the escape
// test where it is the real part's); a settled orbit tells its period and
// multiplier, one that left its continuous escape value.
TEST(StatusLine, NamesTheColouringAndTellsTheFateUnderThePointer) {
  View v = standard();
  v.picture.colours = platform::Colours::multiplier;
  Explorer settled = act({hover(0, 0)}, explorer_of(v)).state;
  EXPECT_EQ(status_text(settled, 0),
            "c -4 2.9875: period 2 at step 85 multiplier 0.409061353175278 0.322156792377495 | escape time, colour "
            "multiplier | NMAX 100 | parameter plane, z0 0 0 | -4 4 -3 3");
  // c = 1: 0, 1, e, e^e, then e^(e^e) = 3.8e6, past RMAX 50 by either test.
  v.picture.colours = platform::Colours::smooth;
  v.picture.escape = platform::Escape::real;
  Explorer left = act({hover(400, 239)}, explorer_of(v)).state;
  Verdict verdict = orbit_at(v, Point{1, 0}, false).verdict;
  ASSERT_EQ(verdict.ending, Ending::escape);
  ASSERT_EQ(verdict.k, 4);
  char value[40];
  std::snprintf(value, sizeof value, "escape 4.%03d", (int)(verdict.nf * 1000));
  EXPECT_EQ(status_text(left, 0), "c 1 0: " + std::string(value) +
                                      " | escape time, colour smooth, escape real | NMAX 100 | parameter plane, z0 0 0 "
                                      "| -4 4 -3 3");
  EXPECT_GT(verdict.nf, 0.0f);
  EXPECT_LT(verdict.nf, 1.0f);
  // The classic picture's line is as it was.
  v.picture.colours = platform::Colours::classic;
  EXPECT_EQ(status_text(act({hover(400, 239)}, explorer_of(v)).state, 0).rfind("c 1 0: escape 4 | escape time, escape real |", 0), 0u);
}

TEST(StatusLine, FitsTheWidthWithWhatIsNeededMostFirst) {
  // A view of short numbers, and one deep in the dynamic plane, of long ones.
  View deep = toggle_mode(toggle_plane(standard(), Pixel{100, 300}));
  for (int i = 0; i < 30; i++) deep = zoom_in_at(deep, Pixel{(int16_t)(200 + i), (int16_t)(100 + i)}).view;
  const Pixel pixels[] = {{0, 0}, {333, 222}};
  int n = 0;
  for (const View& v : {standard(), deep}) {
    Pixel pixel = pixels[n++];
    Point at = pixel_point(v, pixel);
    Verdict verdict = orbit_at(v, at).verdict;
    double pixel_width = (v.picture.xmax - v.picture.xmin) / v.picture.width;
    double pixel_height = (v.picture.ymax - v.picture.ymin) / v.picture.height;
    for (int width : {40, 60, 80, 100, 200})
      for (bool pointer : {false, true})
        for (std::string message : {"", refusal_text(Refusal::nmax_limit), refusal_text(Refusal::too_fine)}) {
          SCOPED_TRACE(command_line(v) + ", width " + std::to_string(width) + (pointer ? ", pointer" : "") +
                       ", message \"" + message + "\"");
          std::string line = status_line(v, pointer, pixel, verdict, message, width);
          std::string whole = status_line(v, pointer, pixel, verdict, message, 0);
          SCOPED_TRACE(line);
          EXPECT_LE(line.size(), (size_t)width);
          if (whole.size() <= (size_t)width) { EXPECT_EQ(line, whole) << "nothing is lost where the whole fits"; }
          if (width < 80) continue;
          std::vector<std::string> fields;
          for (size_t from = 0;;) {
            size_t bar = line.find(" | ", from);
            fields.push_back(line.substr(from, bar - from));
            if (bar == std::string::npos) break;
            from = bar + 3;
          }
          auto has = [&](const std::string& field) {
            return std::find(fields.begin(), fields.end(), field) != fields.end();
          };
          EXPECT_TRUE(has(v.picture.mode == 's' ? "escape time" : "period"));
          EXPECT_TRUE(has("NMAX " + std::to_string(v.picture.nmax)));
          if (!pointer) continue;
          // The point, to the pixel, and the verdict.
          std::string prefix = v.picture.plane == Plane::dynamic ? "z0 " : "c ";
          auto point = std::find_if(fields.begin(), fields.end(),
                                    [&](const std::string& f) { return f.rfind(prefix, 0) == 0; });
          ASSERT_NE(point, fields.end());
          char* end = nullptr;
          double x = std::strtod(point->c_str() + prefix.size(), &end);
          double y = std::strtod(end, &end);
          EXPECT_LE(std::fabs(x - at.x), pixel_width / 2);
          EXPECT_LE(std::fabs(y - at.y), pixel_height / 2);
          EXPECT_EQ(std::string(end).rfind(": " + verdict_text(verdict, nullptr, false), 0), 0u);
        }
  }
}

// ---------------------------------------------------------------------------
// The verdict of one orbit.

TEST(Verdict, OfKnownOrbits) {
  struct Case {
    const char* name;
    double a, b;
    double rmax;
    int16_t nmax;
    Ending ending;
    int16_t k;  // 0 where any
    int p;
  } cases[] = {
      {"Escapes", 1, 0, 50, 100, Ending::escape, 4, 0},
      {"EscapesOnTheLastStep", 1, 0, 50, 4, Ending::escape, 4, 0},
      {"NmaxReached", 1, 0, 50, 3, Ending::none, 3, 0},
      {"NotYetAtItsFixedPoint", 0.25, 0, 50, 5, Ending::none, 5, 0},
      {"AttractingFixedPoint", 0.25, 0, 50, 1000, Ending::period, 0, 1},
      {"TwoCycle", -3, 0, 50, 1000, Ending::period, 0, 2},
      {"Superattracting", 0, 0, 50, 100, Ending::period, 1, 1},
      {"NoStep", 0.25, 0, 50, 0, Ending::none, 0, 0},
      {"NegativeNmax", 0.25, 0, 50, -7, Ending::none, 0, 0},
      {"StartOnTheCircle", 0.25, 0, 0, 100, Ending::escape, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace o = orbit_of(0, 0, c.a, c.b, c.rmax, c.nmax);
    EXPECT_EQ(o.verdict.ending, c.ending) << verdict_text(o.verdict);
    if (c.k) { EXPECT_EQ(o.verdict.k, c.k); }
    EXPECT_EQ(o.verdict.p, c.p);
    // The steps listed are those the renderer makes, from 0 to K.
    ASSERT_EQ(o.steps.size(), (size_t)o.verdict.k + 1);
    for (size_t i = 0; i < o.steps.size(); i++) ASSERT_EQ(o.steps[i].k, (int16_t)i);
    for (size_t i = 1; i < o.steps.size(); i++) {
      const Step& s = o.steps[i - 1];
      ASSERT_TRUE(same_bits(o.steps[i].x, fktX(s.x, s.y, c.a, c.b)) && same_bits(o.steps[i].y, fktY(s.x, s.y, c.a, c.b)));
    }
    // The verdict alone is the same.
    Verdict alone = orbit_of(0, 0, c.a, c.b, c.rmax, c.nmax, false).verdict;
    EXPECT_EQ(verdict_text(alone), verdict_text(o.verdict));
  }
}

TEST(Verdict, TheAttractingFixedPointIsItsOwnMultiplier) {
  Trace o = orbit_of(0, 0, 0.25, 0, 50, 1000);
  ASSERT_EQ(o.verdict.ending, Ending::period);
  const Step& z = o.steps.back();
  EXPECT_TRUE(same_bits(z.x, o.steps[o.steps.size() - 2].x));
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(o.verdict.r, z.x);
  EXPECT_GT(z.x, 0.357);
  EXPECT_LT(z.x, 0.358);
  EXPECT_TRUE(same_bits(o.verdict.t, 0.0));
  EXPECT_EQ(verdict_text(o.verdict), "period 1 at step " + std::to_string(o.verdict.k) + " multiplier " +
                                          g17(z.x) + " 0");
}

TEST(Verdict, TheTwoCycleOfMinusThree) {
  Trace o = orbit_of(0, 0, -3, 0, 50, 1000);
  ASSERT_EQ(o.verdict.ending, Ending::period);
  size_t k = o.verdict.k;
  ASSERT_EQ(o.verdict.p, 2);
  EXPECT_TRUE(same_bits(o.steps[k].x, o.steps[k - 2].x) && same_bits(o.steps[k].y, o.steps[k - 2].y));
  EXPECT_FALSE(same_bits(o.steps[k].x, o.steps[k - 1].x));
  // The product of the two points, both negative and real.
  EXPECT_LT(o.steps[k].x, 0);
  EXPECT_LT(o.steps[k - 1].x, 0);
  EXPECT_EQ(o.verdict.r, (double)((long double)o.steps[k].x * o.steps[k - 1].x));
  EXPECT_TRUE(same_bits(o.verdict.t, 0.0));
  EXPECT_LT(o.verdict.r, 1);  // attracting
}

// The dynamic plane of c = -3 from 0.1 + 0.2i: the orbit is drawn to the
// 2-cycle but never repeats itself bit for bit in 1000 steps; its verdict
// is the period within the tolerance, after all the steps.
TEST(Verdict, APeriodWithinTheToleranceAfterAllTheSteps) {
  Trace o = orbit_of(0.1, 0.2, -3, 0, 50, 1000);
  EXPECT_EQ(o.verdict.ending, Ending::period);
  EXPECT_EQ(o.verdict.p, 2);
  EXPECT_TRUE(o.verdict.near);
  EXPECT_EQ(o.verdict.k, 1000);
  EXPECT_LT(o.verdict.r, 1);
  EXPECT_EQ(verdict_text(o.verdict).rfind("period 2 within tolerance at step 1000 multiplier ", 0), 0u);
}

TEST(Verdict, TheTextOfOrbit) {
  EXPECT_EQ(orbit_text(orbit_of(0, 0, 1, 0, 50, 100)),
            "0 0 0\n"
            "1 1 0\n"
            "2 2.7182818284590451 0\n"
            "3 15.154262241479262 0\n"
            "4 3814279.1047602142 0\n"
            "verdict: escape 4\n");
  // With parameter 0 the first step lands on 0 again, so the cycle is seen at step 1, and its
  // multiplier is the point 0.
  EXPECT_EQ(orbit_text(orbit_of(0, 0, 0, 0, 50, 100)), "0 0 0\n1 0 0\nverdict: period 1 at step 1 multiplier 0 0\n");
  EXPECT_EQ(orbit_text(orbit_of(0, 0, 1, 0, 50, 2)), "0 0 0\n1 1 0\n2 2.7182818284590451 0\nverdict: none 2\n");
}

TEST(Verdict, InTheDynamicPlaneThePointIsTheStartValue) {
  View v = standard();
  v.picture.plane = Plane::dynamic;
  v.picture.xs = 1;
  v.picture.ys = 0;
  Trace o = orbit_at(v, Point{2, 0});
  ASSERT_GE(o.steps.size(), 2u);
  EXPECT_EQ(o.steps[0].x, 2);
  EXPECT_EQ(o.steps[1].x, fktX(2, 0, 1, 0));
  v.picture.plane = Plane::parameter;
  v.picture.xs = 0;
  o = orbit_at(v, Point{2, 0});
  EXPECT_EQ(o.steps[0].x, 0);
  EXPECT_EQ(o.steps[1].x, 2);
}

// Against every point of the orbit kept: the point after K steps is the
// point after K - P steps, P is the orbit's least period there, and the
// repetition is seen where the renderers see it: at once for a cycle of up
// to eight points, else at the first return to a point kept at step 8, 16,
// 32, ...
TEST(Verdict, ARepetitionIsSeenWhereTheRenderersSeeIt) {
  int periods[40] = {};
  for (int i = 0; i < 24; i++)
    for (int j = 0; j < 18; j++) {
      double a = -2.9 + i * 0.5 / 24, b = 0.4 + j * 1.3 / 18;
      Trace o = orbit_of(0, 0, a, b, 50, 4000);
      if (o.verdict.ending != Ending::period || o.verdict.near) continue;  // the exact ones
      const std::vector<Step>& s = o.steps;
      int k = o.verdict.k, p = o.verdict.p;
      auto equal = [&](int u, int w) { return same_bits(s[u].x, s[w].x) && same_bits(s[u].y, s[w].y); };
      ASSERT_TRUE(equal(k, k - p)) << a << " " << b;
      for (int q = 1; q < p; q++) ASSERT_FALSE(equal(k, k - q)) << a << " " << b;
      // The first step at which the cycle is entered.
      int entered = k - p;
      while (entered > 0 && equal(entered - 1, entered - 1 + p)) entered--;
      if (p <= 8)
        EXPECT_EQ(k, entered + p) << a << " " << b;
      else {
        int kept = k - p;
        EXPECT_TRUE(kept >= 8 && (kept & (kept - 1)) == 0) << kept;
        EXPECT_GE(kept, entered);
        // Not at the point kept before it, had there been one.
        EXPECT_TRUE(kept == 8 || kept / 2 < entered || p > kept / 2) << "seen late " << a << " " << b;
      }
      periods[std::min(p, 39)]++;
      EXPECT_GE(o.verdict.r, 0);
      EXPECT_GT(o.verdict.t, -0.5);
      EXPECT_LE(o.verdict.t, 0.5);
    }
  int long_ones = 0;
  for (int p = 9; p < 40; p++) long_ones += periods[p];
  EXPECT_GT(periods[2] + periods[3] + periods[4], 0);
  EXPECT_GT(long_ones, 0);
}

TEST(Verdict, TheMultiplierOfALongCycleIsTheProductOfItsPoints) {
  // A cycle of many points, some of them far from 1: the product, kept in
  // the extended format scaled by powers of two, against a plain product.
  for (int i = 0; i < 24; i++)
    for (int j = 0; j < 18; j++) {
      double a = -2.9 + i * 0.5 / 24, b = 0.4 + j * 1.3 / 18;
      Trace o = orbit_of(0, 0, a, b, 50, 4000);
      if (o.verdict.ending != Ending::period || o.verdict.p < 9) continue;
      long double re = 1, im = 0;
      for (int s = o.verdict.k - o.verdict.p; s < o.verdict.k; s++) {
        long double x = o.steps[s].x, y = o.steps[s].y;
        long double r = re * x - im * y;
        im = re * y + im * x;
        re = r;
      }
      EXPECT_NEAR(o.verdict.r, (double)std::hypot(re, im), 1e-12 * o.verdict.r) << a << " " << b;
      double t = (double)(std::atan2(im, re) / (2 * 3.14159265358979323846264338327950288L));
      EXPECT_NEAR(o.verdict.t, t, 1e-12) << a << " " << b;
    }
}

// The explorer's pixels, computed pass by pass on its workers, against the
// renderers' pictures drawn column by column: the same colour everywhere,
// in both modes, for orbits that escape, repeat themselves or run to NMAX,
// for start values outside the disc and for NMAX of 0 to 9 (where the
// period picture reads pairs no orbit wrote) and below 0.
TEST(ExplorerPixel, IsTheRenderersPixel) {
  struct Case {
    double xs, ys, xmin, xmax, ymin, ymax, rmax;
    int16_t nmax;
  };
  std::vector<Case> cases = {
      {0, 0, -4, 4, -3, 3, 50, 100}, {0, 0, -1, 1, -0.75, 0.75, 50, 500}, {10, 0, -1, 1, -1, 1, 1, 5},
      {0.5, 0.25, -2, 2, -1.5, 1.5, 20, -3}, {0, 0, 0.3, 0.4, -0.05, 0.05, 50, 1000},
  };
  for (int16_t n = 0; n <= 9; n++) cases.push_back({0, 0, -3, 1, -1.5, 1.5, 50, n});
  Workers workers(3);
  for (const Case& c : cases)
    for (char mode : {'s', 'p'})
      for (bool dyn : {false, true}) {
        auto canvas = std::make_shared<platform::Canvas>(23, 17, 15);
        platform::TestRun run(platform::memory_screens(canvas));
        (mode == 's' ? invar : invarc)(c.xs, c.ys, c.xmin, c.xmax, c.ymin, c.ymax, c.rmax, c.nmax, dyn);
        View v = view_of(mode, c.xs, c.ys, c.xmin, c.xmax, c.ymin, c.ymax, c.rmax, c.nmax, 24, 18);
        v.picture.plane = dyn ? Plane::dynamic : Plane::parameter;
        workers.start(v);
        for (bool whole = false; !whole;) workers.take_finished(whole);
        for (int16_t m = 0; m <= 17; m++)
          for (int16_t l = 0; l <= 23; l++)
            ASSERT_EQ(static_cast<int>(workers.colour(l, m)), canvas->at(l, m))
                << mode << (dyn ? " dynamic" : "") << " nmax " << c.nmax << " xmin " << c.xmin << " at " << l << ","
                << m;
      }
}

// The explorer's workers of one view and of another: a new view on the
// one stops the work on its old view and nothing of the other's, which
// comes back whole and right.
TEST(ExplorerWorkers, ANewViewStopsNoOtherWorkersView) {
  const double rec_e = 0.36787944117144233;
  View endless = view_of('s', 0, 0, rec_e - 1e-9, rec_e + 1e-9, -1e-9, 1e-9, 50, 32767, 64, 48);
  View view = view_of('s', 0, 0, 0.3, 0.4, -0.0375, 0.0375, 50, 1000, 160, 120);
  auto canvas = std::make_shared<platform::Canvas>(159, 119, 15);
  {
    platform::TestRun run(platform::memory_screens(canvas));
    invar(0, 0, 0.3, 0.4, -0.0375, 0.0375, 50, 1000);
  }
  Workers other(2), workers(2);
  workers.start(view);
  bool whole = false;
  for (int i = 0; i < 200 && !whole; i++) {
    other.start(endless);
    workers.take_finished(whole);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!whole && std::chrono::steady_clock::now() < deadline) {
    workers.take_finished(whole);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(whole) << "the view was not computed whole";
  for (int16_t m = 0; m < 120; m++)
    for (int16_t l = 0; l < 160; l++) ASSERT_EQ(static_cast<int>(workers.colour(l, m)), canvas->at(l, m)) << l << "," << m;
}

}  // namespace
