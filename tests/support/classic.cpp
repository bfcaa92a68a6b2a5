/*
 * Runs the map from each pixel's start until the orbit leaves radius rmax or has made nmax steps.
 * The standard picture colours by the number of steps, the other by the first repeat among the
 * orbit's last eight points, held in per. A width or height that is not positive returns the
 * picture unpainted, with no steps.
 */
#include "support/classic.h"

#include <cstddef>

#include "render/orbit.h"
#include "render/map.h"

ClassicPicture classic_picture(bool standard, int16_t width, int16_t height, int16_t cmax,
                               double xs, double ys, double xmin, double xmax, double ymin,
                               double ymax, double rmax, int16_t nmax, bool dynamic) {
  ClassicPicture picture;
  picture.pixels.assign(static_cast<size_t>(width + 1) * static_cast<size_t>(height + 1), 0);
  double dx = xmax - xmin, dy = ymax - ymin;
  if (dx <= 0 || dy <= 0) return picture;
  int16_t per[10][2] = {};
  // int counters, so that a grid 32768 pixels tall ends
  for (int l = 0; l <= width; l++) {
    double a = xmin + (long double)(int16_t)l * dx / (int16_t)(width + 1);
    for (int m = 0; m <= height; m++) {
      double b = ymin + (long double)(int16_t)(height - m) * dy / (int16_t)(height + 1);
      // the start value and the parameter
      double x, y, ca, cb;
      if (dynamic) {
        x = a;
        y = b;
        ca = xs;
        cb = ys;
      } else {
        x = xs;
        y = ys;
        ca = a;
        cb = b;
      }
      int16_t k = 0;
      while ((long double)rmax * rmax > (long double)x * x + (long double)y * y && k < nmax) {
        double xn = fktX(x, y, ca, cb);
        double yn = fktY(x, y, ca, cb);
        if (!standard && k >= (int16_t)(nmax - 8)) {
          // With nmax 100, steps 92 to 99 fill slots 0 to 7.
          int16_t j = (int16_t)(k - nmax + 8);
          per[j][0] = render::q(xn);
          per[j][1] = render::q(yn);
        }
        x = xn;
        y = yn;
        k++;
      }
      picture.steps += k;
      int16_t& pixel = picture.pixels[static_cast<size_t>(m) * (width + 1) + l];
      if (standard) {
        // With cmax 15, an escape after 17 steps gives 17 % 15 + 1 = 3.
        if (k < nmax) pixel = (int16_t)(k % cmax + 1);
      } else if (k == nmax) {
        // A cycle of three stops at 3; with no match up to slot 7, i ends at 8.
        int16_t i = 1;
        while (i < 8 && (per[i][0] != per[0][0] || per[i][1] != per[0][1])) i++;
        pixel = i;
      }
    }
  }
  return picture;
}
