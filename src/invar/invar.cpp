// The invariant-set renderers: the escape-time picture (invar) and the
// period picture (invarc), each with the dialogue that feeds it. Both are
// made of the same two pieces: the orbit of one pixel, and the picture,
// that is its columns and the colour of each pixel.
//
// All arithmetic on the picture's numbers is done in the 80-bit extended
// format and rounded to double only where a double is stored or passed.
#include "invar/invar.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "invar/columns.h"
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

// Is (x, y) strictly inside the disc of radius rmax?
static bool inside(double x, double y, double rmax) {
  return (long double)rmax * rmax > (long double)x * x + (long double)y * y;
}

// The points that an orbit has stood on, kept to see it repeat itself
// exactly: bit for bit, never within a tolerance, as then every later step
// is known. The last eight points catch a short cycle as soon as the orbit
// has gone round it once; for a longer one, one point is kept at steps 8,
// 16, 32, ... and looked for until the next is kept (Brent's method).
struct Seen {
  uint64_t x[8], y[8];  // the point after step s at s % 8
  uint64_t kx, ky;      // the point kept, after step kept
  int kept, next;
};

// A quiet NaN: no point that an orbit steps from (one inside the disc) is
// one, so it matches none.
constexpr uint64_t none = 0x7ff8000000000001;

static void forget(Seen& s) {
  for (int i = 0; i < 8; i++) s.x[i] = s.y[i] = none;
  s.kx = s.ky = none;
  s.kept = 0;
  s.next = 8;
}

// The point (x, y) after k steps, about to be stepped from: 0, or a period
// p > 0 of the orbit, when it is the point after k - p steps.
static int period(Seen& s, double x, double y, int16_t k) {
  uint64_t bx = std::bit_cast<uint64_t>(x), by = std::bit_cast<uint64_t>(y);
  bool again = false;

  for (int i = 0; i < 8; i++) again |= s.x[i] == bx;  // y only when an x is seen again
  if (again)
    for (int p = 1; p <= 8; p++)
      if (s.x[(k - p) & 7] == bx && s.y[(k - p) & 7] == by) return p;
  if (bx == s.kx && by == s.ky) return k - s.kept;
  s.x[k & 7] = bx;
  s.y[k & 7] = by;
  if (k == s.next) {
    s.kx = bx;
    s.ky = by;
    s.kept = k;
    s.next = 2 * k;
  }
  return 0;
}

// The orbit of one pixel, with the parameter (a, b): from the start value,
// steps while the point lies strictly inside the disc and fewer than nmax
// steps are made. Returns k, the number of steps made, or -1 when the
// drawing was stopped (a key) before a step. With per (the period picture),
// the points of the last eight steps are recorded there, quantised.
//
// An orbit that comes back exactly to a point it stood on repeats itself
// from there on: all its later points lie on the cycle, inside the disc. In
// the escape-time picture it therefore makes all nmax steps. In the period
// picture it goes on from the same point whole periods later, at the last
// step before the final eight that it reaches so; those eight steps are
// made as usual, and the recorded points are the ones the step-by-step
// orbit records.
static int16_t orbit(double xs, double ys, double a, double b, double rmax, int16_t nmax,
                     int16_t per[][2]) {
  double x, y, xn, yn;
  int16_t k, j;
  Seen seen;
  bool cycle = false;
  int p, left;

  forget(seen);
  x = xs;
  y = ys;
  k = 0;
  while (inside(x, y, rmax) && k < nmax) {
    if (stopped()) return -1;
    if (!cycle && (p = period(seen, x, y, k)) > 0) {
      cycle = true;
      if (!per) return nmax;
      left = nmax - 8 - k;
      if (left >= p) k = (int16_t)(k + left / p * p);
    }
    xn = fktX(x, y, a, b);
    yn = fktY(x, y, a, b);
    if (per && k >= nmax - 8) {
      j = (int16_t)(k - nmax + 8);
      per[j][0] = q(xn);
      per[j][1] = q(yn);
    }
    x = xn;
    y = yn;
    k++;
  }
  return k;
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
  bool keys, complete;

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
  keys = dyn ? steps(xmin, dx, width, ymin, dy, height, rmax, nmax) : steps(xs, ys, rmax, nmax);

  complete = draw_columns(height, keys, [=](int16_t l, int16_t* colour) {
    double a = para(xmin, dx, l, width);
    for (int m = 0; m <= height; m++) {
      double b = parb(ymin, dy, (int16_t)m, height);
      // one call of the orbit, so that it is compiled into the loop once
      int16_t k = orbit(dyn ? a : xs, dyn ? b : ys, dyn ? xs : a, dyn ? ys : b, rmax, nmax, nullptr);
      if (k < 0) return false;
      colour[m] = k < nmax ? (int16_t)(k % cmax + 1) : 0;
    }
    return true;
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
// Its pixels are independent, so each column has a tail buffer of its own,
// zero at the start, instead of one for the whole picture. A painted pixel
// made all nmax steps, and the steps k = max(0, nmax - 8) .. nmax - 1 wrote
// pairs j = k - nmax + 8, that is pairs max(0, 8 - nmax) .. 7. For nmax >= 8
// these are pairs 0 to 7, every pair the search reads. For 0 <= nmax < 8
// pairs 0 .. 7 - nmax are written by no orbit of the picture at all (j is
// at least 8 - nmax) and stay zero, in a buffer of the picture as in one of
// a column. So what a painted pixel reads is what it wrote itself, or zero:
// never what another pixel left. (For nmax < 0 nothing is painted.)
void invarc(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
            int16_t nmax, bool dyn) {
  double dx, dy;
  int16_t driver, mode, width, height;
  bool keys, complete;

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
  keys = dyn ? steps(xmin, dx, width, ymin, dy, height, rmax, nmax) : steps(xs, ys, rmax, nmax);

  complete = draw_columns(height, keys, [=](int16_t l, int16_t* colour) {
    int16_t per[10][2] = {};
    int16_t i;
    double a = para(xmin, dx, l, width);
    for (int m = 0; m <= height; m++) {
      double b = parb(ymin, dy, (int16_t)m, height);
      int16_t k = orbit(dyn ? a : xs, dyn ? b : ys, dyn ? xs : a, dyn ? ys : b, rmax, nmax, per);
      if (k < 0) return false;
      colour[m] = 0;
      if (k == nmax) {
        i = 1;
        while (i < 8 && (per[i][0] != per[0][0] || per[i][1] != per[0][1])) i++;
        colour[m] = i;
      }
    }
    return true;
  });
  if (complete) picture_complete();
  getch();
  closegraph();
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
