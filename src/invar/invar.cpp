// The invariant-set renderers: the escape-time picture (invar) and the
// period picture (invarc), each with the dialogue that feeds it.
//
// All arithmetic on the picture's numbers is done in the 80-bit extended
// format and rounded to double only where a double is stored or passed.
#include "invar/invar.h"

#include "invar/columns.h"

#include <cmath>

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

void invar(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
           int16_t nmax) {
  double dx, dy;
  int16_t driver, mode, width, height, cmax, l, m, k;
  double x, y, xn, yn, a, b;

  dx = xmax - xmin;
  dy = ymax - ymin;
  if (dx <= 0) return;
  if (dy <= 0) return;
  driver = 0;
  initgraph(&driver, &mode, "");
  if (graphresult() != grOk) return;
  width = getmaxx();
  height = getmaxy();
  cmax = getmaxcolor();

  for (l = first_column(); l <= last_column(width); l++) {
    a = para(xmin, dx, l, width);
    for (m = 0; m <= height; m++) {
      b = parb(ymin, dy, m, height);
      x = xs;
      y = ys;
      k = 0;
      while (inside(x, y, rmax) && k < nmax) {
        if (kbhit()) {
          getch();
          closegraph();
          return;
        }
        xn = fktX(x, y, a, b);
        yn = fktY(x, y, a, b);
        x = xn;
        y = yn;
        k++;
      }
      if (k < nmax) putpixel(l, m, (int16_t)(k % cmax + 1));
    }
  }
  picture_complete();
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

void invarc(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
            int16_t nmax) {
  double dx, dy;
  int16_t driver, mode, width, height, l, m, k, i, j;
  double x, y, xn, yn, a, b;
  int16_t per[10][2] = {};

  dx = xmax - xmin;
  dy = ymax - ymin;
  if (dx <= 0) return;
  if (dy <= 0) return;
  driver = 0;
  initgraph(&driver, &mode, "");
  if (graphresult() != grOk) return;
  width = getmaxx();
  height = getmaxy();

  for (l = first_column(); l <= last_column(width); l++) {
    a = para(xmin, dx, l, width);
    for (m = 0; m <= height; m++) {
      b = parb(ymin, dy, m, height);
      x = xs;
      y = ys;
      k = 0;
      while (inside(x, y, rmax) && k < nmax) {
        if (kbhit()) {
          getch();
          closegraph();
          return;
        }
        xn = fktX(x, y, a, b);
        yn = fktY(x, y, a, b);
        if (k >= (int16_t)(nmax - 8)) {
          j = (int16_t)(k - nmax + 8);
          per[j][0] = q(xn);
          per[j][1] = q(yn);
        }
        x = xn;
        y = yn;
        k++;
      }
      if (k == nmax) {
        i = 1;
        while (i < 8 && (per[i][0] != per[0][0] || per[i][1] != per[0][1])) i++;
        putpixel(l, m, i);
      }
    }
  }
  picture_complete();
  getch();
  closegraph();
}

// The dialogue of both modes: eight prompts, each followed by its read. A
// value whose read stores nothing keeps its initial 0.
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

void invar2() {
  double xs, ys, xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;

  eingabe(&xs, &ys, &xmin, &xmax, &ymin, &ymax, &rmax, &nmax);
  invar(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax);
}

void invarc2() {
  double xs, ys, xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;

  eingabe(&xs, &ys, &xmin, &xmax, &ymin, &ymax, &rmax, &nmax);
  invarc(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax);
}
