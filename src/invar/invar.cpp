// The invariant-set renderers: the escape-time picture (invar) and the
// period picture (invarc), each with the dialogue that feeds it. Both are
// made of the same two pieces: the orbit of one pixel, and the picture,
// that is its columns and the colour of each pixel.
//
// All arithmetic on the picture's numbers is done in the 80-bit extended
// format and rounded to double only where a double is stored or passed.
#include "invar/invar.h"

#include <cmath>
#include <cstdint>

#include "invar/columns.h"
#include "invar/seen.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "program/map.h"

// a of column l: xmin + l * dx / (width + 1), in extended, rounded once.
static double para(double xmin, double dx, int16_t l, int16_t width) {
  return xmin + (long double)l * dx / (int16_t)(width + 1);
}

// b of row m: the rows count downward from the top, b grows upward.
static double parb(double ymin, double dy, int16_t m, int16_t height) {
  return ymin + (long double)(int16_t)(height - m) * dy / (int16_t)(height + 1);
}

// The disc of radius rmax, as the loop test asks it: is (x, y) strictly
// inside, rmax^2 > x^2 + y^2 in the extended format?
//
// Most points are far from the circle, and for them the same sum in double
// gives the answer sooner. It is the sum in extended within a relative
// 2^-51 (each square and the sum rounded to 53 bits instead of 64), and
// within 2^-1073 absolute where squares fall below the normal doubles,
// which is nothing beside an inner of 2^-1000 or more. So a point whose sum
// in double lies below inner, rmax^2 less at least a relative 2^-49, is
// inside. Any other point is asked the extended way, which alone decides
// near the circle, and for points far out, infinite or not numbers. Where
// rmax^2 lies below 2^-1000 or above 2^1000 (or is not a number), inner is
// 0 and every point is asked the extended way.
struct Disc {
  long double r2;  // rmax^2, in extended
  double inner;    // a double sum below this lies inside
};

static Disc disc(double rmax) {
  Disc d;
  d.r2 = (long double)rmax * rmax;
  d.inner = 0;
  if (d.r2 >= 0x1p-1000L && d.r2 <= 0x1p1000L) d.inner = (double)(d.r2 * (1 - 0x1p-48L));
  return d;
}

static bool inside(const Disc& d, double x, double y) {
  if (x * x + y * y < d.inner) return true;
  return d.r2 > (long double)x * x + (long double)y * y;
}

// The orbit of one pixel, with the parameter (a, b): from the start value,
// steps while the point lies strictly inside the disc and fewer than nmax
// steps are made, and ends with k, the number of steps made. In the period
// picture the points of the last eight steps are recorded in per, quantised.
//
// An orbit that comes back exactly to a point it stood on repeats itself
// from there on: all its later points lie on the cycle, inside the disc. In
// the escape-time picture it therefore makes all nmax steps. In the period
// picture it goes on from the same point whole periods later, at the last
// step before the final eight that it reaches so; those eight steps are
// made as usual, and the recorded points are the ones the step-by-step
// orbit records.
struct Orbit {
  double x, y;        // the point after k steps
  double b;           // the parameter's imaginary part (a is the column's)
  int m;              // the row, or -1 when no orbit is under way here
  int16_t k;          // the steps counted, made or skipped
  int16_t skipped;    // of those, skipped whole periods
  bool cycle;         // seen to repeat itself
  Seen seen;
  int16_t per[10][2];  // the period picture's tail buffer
};

// Starts the orbit of row m, with the parameter's imaginary part b, from
// the start value (xs, ys); its first loop test holds.
static void start(Orbit& o, int m, double b, double xs, double ys) {
  o.m = m;
  o.b = b;
  o.x = xs;
  o.y = ys;
  o.k = 0;
  o.skipped = 0;
  o.cycle = false;
  forget(o.seen);
}

// One step of an orbit under way, and the loop test after it: false when
// the orbit has ended. The drawing is stopped (a key) before the step.
template <bool tail>
[[gnu::always_inline]] static inline bool step(Orbit& o, double a, const Disc& d, int16_t nmax) {
  double xn, yn;
  int16_t j;
  int p, left;

  // Not yet seen to repeat itself, as at nearly every step: told so, the
  // compiler lays the usual way out straight, whatever else the file holds.
  if (!o.cycle) [[likely]] {
    if ((p = period(o.seen, o.x, o.y, o.k)) > 0) [[unlikely]] {
      o.cycle = true;
      if (!tail) {  // makes all nmax steps: counted, not made
        o.skipped = (int16_t)(nmax - o.k);
        o.k = nmax;
        return false;
      }
      left = nmax - 8 - o.k;
      if (left >= p) {
        o.skipped = (int16_t)(left / p * p);
        o.k = (int16_t)(o.k + o.skipped);
      }
    }
  }
  xn = fktX(o.x, o.y, a, o.b);
  yn = fktY(o.x, o.y, a, o.b);
  if (tail && o.k >= nmax - 8) {
    j = (int16_t)(o.k - nmax + 8);
    o.per[j][0] = q(xn);
    o.per[j][1] = q(yn);
  }
  o.x = xn;
  o.y = yn;
  o.k++;
  return inside(d, o.x, o.y) && o.k < nmax;
}

// The colour of a pixel whose orbit ended after k steps: in the escape-time
// picture (cmax, the largest colour) the steps, in the period picture the
// period of the tail.
template <bool tail>
static int16_t colour_of(const Orbit& o, int16_t nmax, int16_t cmax) {
  int16_t i;

  if (!tail) return o.k < nmax ? (int16_t)(o.k % cmax + 1) : 0;
  if (o.k != nmax) return 0;
  i = 1;
  while (i < 8 && (o.per[i][0] != o.per[0][0] || o.per[i][1] != o.per[0][1])) i++;
  return i;
}

// Do the orbits make steps? The start value and the loop test are the same
// for every pixel. Only then is the keyboard polled while drawing, as the
// poll comes before each step.
static bool steps(double xs, double ys, double rmax, int16_t nmax) {
  return inside(xs, ys, rmax) && 0 < nmax;
}

// Does any orbit of the dynamic plane make a step, that is, does the point
// of some pixel lie inside the disc? a grows with the column and b with the
// row upward, and the disc test's square and sum, each rounded, grow with
// their arguments: the smallest square of a and the smallest square of b
// together give the smallest sum of any pixel. (A point that is not a
// number is never inside, nor is any point when all are not numbers.)
static bool steps(double xmin, double dx, int16_t width, double ymin, double dy, int16_t height,
                  double rmax, int16_t nmax) {
  long double aa = INFINITY, bb = INFINITY, s;

  if (!(0 < nmax)) return false;
  for (int l = 0; l <= width; l++) {
    double a = para(xmin, dx, (int16_t)l, width);
    if ((s = (long double)a * a) < aa) aa = s;
  }
  for (int m = 0; m <= height; m++) {
    double b = parb(ymin, dy, (int16_t)m, height);
    if ((s = (long double)b * b) < bb) bb = s;
  }
  return (long double)rmax * rmax > aa + bb;
}

// A worker has the orbits of this many rows of its column under way at
// once, and makes a step of each in turn. Each step waits for the one
// before of its own orbit (the extended arithmetic is slow to give its
// results, though quick to take new operands), so the steps of a few
// independent orbits fill each other's waits; two already do, and more
// than four gain nothing. Each orbit makes exactly its own steps in its own
// order, as if alone; a finished one hands its place to the next row of
// the column.
constexpr int lanes = 4;

// Starts the orbit of row m, whose pixel's point is (a, b): of that point
// and (xs, ys), the one is the start value of its orbit and the other the
// parameter (whose real part the column passes to each step). In the
// dynamic plane (dyn) the point is the start value.
template <bool dyn>
static void start(Orbit& o, int m, double xs, double ys, double a, double b) {
  if (dyn)
    start(o, m, ys, a, b);
  else
    start(o, m, b, xs, ys);
}

// In the dynamic plane the first loop test differs from pixel to pixel:
// the rows from next on whose orbit makes no step (a start value on or
// outside the circle) have their colour, that of k = 0, at once. Returns
// the first row whose orbit makes one, height + 1 when none is left.
template <bool tail>
static int no_step_rows(int next, double a, double ymin, double dy, int16_t height, const Disc& d,
                        int16_t nmax, int16_t cmax, int16_t* colour) {
  Orbit o{};
  for (; next <= height && !inside(d, a, parb(ymin, dy, (int16_t)next, height)); next++)
    colour[next] = colour_of<tail>(o, nmax, cmax);
  return next;  // 0 < nmax, as some orbit makes a step
}

// The colours of column l, whose pixels' points have the real part a, into
// colour[0 .. height], and the steps made; -1 when the drawing was stopped
// (a key) before a step. Some orbits make steps (steps() holds). Each plane
// (dyn) has a column of its own, so that it is decided outside the loops.
template <bool tail, bool dyn>
static long column(double xs, double ys, double a, double ymin, double dy, int16_t height, double rmax,
                   int16_t nmax, int16_t cmax, int16_t* colour) {
  Orbit orbit[lanes];
  Disc d = disc(rmax);
  int next = 0, under_way = 0;
  long made = 0;

  for (Orbit& o : orbit) {
    o = Orbit{};  // the tail buffers zero
    o.m = -1;
    if constexpr (dyn) next = no_step_rows<tail>(next, a, ymin, dy, height, d, nmax, cmax, colour);
    if (next <= height) {
      start<dyn>(o, next, xs, ys, a, parb(ymin, dy, (int16_t)next, height));
      next++;
      under_way++;
    }
  }
  while (under_way > 0) {
    for (Orbit& o : orbit) {
      if (o.m < 0) continue;
      if (stopped()) return -1;
      if (step<tail>(o, dyn ? xs : a, d, nmax)) continue;
      colour[o.m] = colour_of<tail>(o, nmax, cmax);
      made += o.k - o.skipped;
      if constexpr (dyn) next = no_step_rows<tail>(next, a, ymin, dy, height, d, nmax, cmax, colour);
      if (next <= height) {
        start<dyn>(o, next, xs, ys, a, parb(ymin, dy, (int16_t)next, height));
        next++;
      } else {
        o.m = -1;
        under_way--;
      }
    }
  }
  return made;
}

// A column of a picture whose orbits make no step: k = 0 for every pixel.
template <bool tail>
static long no_steps(int16_t height, int16_t nmax, int16_t cmax, int16_t* colour) {
  Orbit o{};
  for (int m = 0; m <= height; m++) colour[m] = colour_of<tail>(o, nmax, cmax);
  return 0;
}

// The picture: the columns from the left, each from the top down (rows are
// ints, so that a grid of 32768 rows ends), and the colour of each pixel.
// The columns are computed on worker threads and shown in order
// (columns.cpp); a key ends the drawing before the next step of any orbit,
// and is read before the screen is closed.
//
// The plane decides, pixel by pixel, which of the pixel's point (a, b) and
// (xs, ys) is the start value of its orbit and which the parameter; the
// orbit itself is the same in both planes.
void invar(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
           int16_t nmax, bool dyn) {
  double dx, dy;
  int16_t driver, mode, width, height, cmax;
  bool complete, moving;

  dx = xmax - xmin;
  dy = ymax - ymin;
  if (dx <= 0) return;
  if (dy <= 0) return;
  describe_picture('s', xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
  driver = 0;
  initgraph(&driver, &mode, "");
  if (graphresult() != grOk) return;
  width = getmaxx();
  height = getmaxy();
  cmax = getmaxcolor();

  moving = dyn ? steps(xmin, dx, width, ymin, dy, height, rmax, nmax) : steps(xs, ys, rmax, nmax);
  complete = draw_columns(height, moving, [=](int16_t l, int16_t* colour) {
    double a = para(xmin, dx, l, width);
    if (!moving) return no_steps<false>(height, nmax, cmax, colour);
    if (dyn) return column<false, true>(xs, ys, a, ymin, dy, height, rmax, nmax, cmax, colour);
    return column<false, false>(xs, ys, a, ymin, dy, height, rmax, nmax, cmax, colour);
  });
  if (complete) picture_complete();
  getch();
  closegraph();
}

// q(v): v * 10000 truncated toward zero to 64 bits, of which the low 16 are
// kept. A product beyond the 64-bit range, or not a number, gives the
// integer indefinite of the x87 conversion, 0x8000000000000000, whose low
// 16 bits are 0.
int16_t q(double v) {
  long double p = (long double)v * 10000.0L;
  int64_t t = INT64_MIN;

  if (p > -9223372036854775808.0L - 1.0L && p < 9223372036854775808.0L) t = (int64_t)p;
  return (int16_t)(uint16_t)(uint64_t)t;
}

// The period picture paints the pixels whose orbit made all nmax steps, with
// the period that the points of its last eight steps show.
//
// Its pixels are independent, so each orbit has a tail buffer of its own,
// zero at the start of a column, instead of one for the whole picture. A
// painted pixel made all nmax steps, and the steps k = max(0, nmax - 8) ..
// nmax - 1 wrote pairs j = k - nmax + 8, that is pairs max(0, 8 - nmax) ..
// 7. For nmax >= 8 these are pairs 0 to 7, every pair the search reads. For
// 0 <= nmax < 8 pairs 0 .. 7 - nmax are written by no orbit of the picture
// at all (j is at least 8 - nmax) and stay zero, in a buffer of the picture
// as in one of an orbit. So what a painted pixel reads is what it wrote
// itself, or zero: never what another pixel left. (For nmax < 0 nothing is
// painted.)
void invarc(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
            int16_t nmax, bool dyn) {
  double dx, dy;
  int16_t driver, mode, width, height;
  bool complete, moving;

  dx = xmax - xmin;
  dy = ymax - ymin;
  if (dx <= 0) return;
  if (dy <= 0) return;
  describe_picture('p', xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
  driver = 0;
  initgraph(&driver, &mode, "");
  if (graphresult() != grOk) return;
  width = getmaxx();
  height = getmaxy();

  moving = dyn ? steps(xmin, dx, width, ymin, dy, height, rmax, nmax) : steps(xs, ys, rmax, nmax);
  complete = draw_columns(height, moving, [=](int16_t l, int16_t* colour) {
    double a = para(xmin, dx, l, width);
    if (!moving) return no_steps<true>(height, nmax, 1, colour);
    if (dyn) return column<true, true>(xs, ys, a, ymin, dy, height, rmax, nmax, 1, colour);
    return column<true, false>(xs, ys, a, ymin, dy, height, rmax, nmax, 1, colour);
  });
  if (complete) picture_complete();
  getch();
  closegraph();
}

// One pixel of either picture, as invar and invarc colour it: its orbit
// alone, with the same steps. The period picture's tail buffer starts zero:
// what a pixel reads there is what it wrote itself, or zero, whichever
// pixels came before it (see invarc). In the dynamic plane the pixel's
// point is the start value, and the parameter (xs, ys).
template <bool tail>
static int16_t one_pixel(double x0, double y0, double a, double b, double rmax, int16_t nmax, int16_t cmax) {
  Orbit o{};
  Disc d = disc(rmax);

  o.m = -1;
  if (inside(x0, y0, rmax) && 0 < nmax) {
    start(o, 0, b, x0, y0);
    for (;;) {
      if (stopped()) return -1;
      if (!step<tail>(o, a, d, nmax)) break;
    }
  }
  return colour_of<tail>(o, nmax, cmax);
}

int16_t pixel_colour(char mode, bool dynamic, double xs, double ys, double xmin, double xmax, double ymin,
                     double ymax, double rmax, int16_t nmax, int16_t maxx, int16_t maxy, int16_t l, int16_t m) {
  double a = para(xmin, xmax - xmin, l, maxx);
  double b = parb(ymin, ymax - ymin, m, maxy);

  if (mode == 'p')
    return dynamic ? one_pixel<true>(a, b, xs, ys, rmax, nmax, 1) : one_pixel<true>(xs, ys, a, b, rmax, nmax, 1);
  return dynamic ? one_pixel<false>(a, b, xs, ys, rmax, nmax, 15) : one_pixel<false>(xs, ys, a, b, rmax, nmax, 15);
}

// The dialogue of both modes and both planes: eight prompts, each followed
// by its read. A value whose read stores nothing keeps its initial 0. (In
// the dynamic plane the start value that the first two read is the
// parameter.)
static void eingabe(double* xs, double* ys, double* xmin, double* xmax, double* ymin,
                    double* ymax, double* rmax, int16_t* nmax) {
  *xs = *ys = *xmin = *xmax = *ymin = *ymax = *rmax = 0;
  *nmax = 0;
  con::printf("\nStartwert x: ");
  con::scanf("%lf", xs);
  con::printf("Startwert y: ");
  con::scanf("%lf", ys);
  con::printf("\nx-Untergrenze: ");
  con::scanf("%lf", xmin);
  con::printf("x-Obergrenze: ");
  con::scanf("%lf", xmax);
  con::printf("y-Untergrenze: ");
  con::scanf("%lf", ymin);
  con::printf("y-Obergrenze: ");
  con::scanf("%lf", ymax);
  con::printf("\nRadius der Iterationsscheibe: ");
  con::scanf("%lf", rmax);
  con::printf("Iterationsmaximum: ");
  con::scanf("%i", nmax);
}

void dialogue(double* xs, double* ys, double* xmin, double* xmax, double* ymin, double* ymax, double* rmax,
              int16_t* nmax) {
  eingabe(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax);
}

void invar2(bool dyn) {
  double xs, ys, xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;

  eingabe(&xs, &ys, &xmin, &xmax, &ymin, &ymax, &rmax, &nmax);
  invar(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
}

void invarc2(bool dyn) {
  double xs, ys, xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;

  eingabe(&xs, &ys, &xmin, &xmax, &ymin, &ymax, &rmax, &nmax);
  invarc(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
}
