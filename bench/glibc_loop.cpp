// A plain loop over a picture on the C library's maths: every step of every
// orbit, fktX and fktY each with their own exp, sin and cos (expl, sinl and
// cosl of glibc), on one thread, with no keyboard and no screen; the
// colours go to memory. What the end-to-end benchmark measures the program
// against.
//
//   expiter-bench-glibc-loop s|p maxx maxy xs ys xmin xmax ymin ymax rmax nmax
// prints the wall time in seconds and a checksum of the picture.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clib_map.h"
#include "render/orbit.h"

int main(int argc, char** argv) {
  if (argc != 12) {
    std::fprintf(stderr, "usage: %s s|p maxx maxy xs ys xmin xmax ymin ymax rmax nmax\n", argv[0]);
    return 2;
  }
  bool standard = argv[1][0] == 's';
  auto width = static_cast<int16_t>(std::atoi(argv[2])), height = static_cast<int16_t>(std::atoi(argv[3]));
  double v[7];
  for (int i = 0; i < 7; i++) v[i] = std::strtod(argv[4 + i], nullptr);
  auto nmax = static_cast<int16_t>(std::atoi(argv[11]));
  const double xs = v[0], ys = v[1], xmin = v[2], ymin = v[4], rmax = v[6];
  const double dx = v[3] - v[2], dy = v[5] - v[4];
  const int16_t cmax = 15;

  auto t0 = std::chrono::steady_clock::now();
  std::vector<int16_t> pixels(static_cast<size_t>(width + 1) * static_cast<size_t>(height + 1));
  int16_t per[10][2] = {};
  for (int l = 0; l <= width; l++) {
    for (int m = 0; m <= height; m++) {
      double x = xs, y = ys;
      int16_t k = 0;
      while ((long double)rmax * rmax > (long double)x * x + (long double)y * y && k < nmax) {
        double a = xmin + (long double)(int16_t)l * dx / (int16_t)(width + 1);
        double b = ymin + (long double)(int16_t)(height - m) * dy / (int16_t)(height + 1);
        double xn = clib_fktX(x, y, a, b);
        double yn = clib_fktY(x, y, a, b);
        if (!standard && k >= nmax - 8) {
          per[k - nmax + 8][0] = render::q(xn);
          per[k - nmax + 8][1] = render::q(yn);
        }
        x = xn;
        y = yn;
        k++;
      }
      int16_t colour = 0;
      if (standard && k < nmax) colour = (int16_t)(k % cmax + 1);
      if (!standard && k == nmax) {
        colour = 1;
        while (colour < 8 && (per[colour][0] != per[0][0] || per[colour][1] != per[0][1])) colour++;
      }
      pixels[static_cast<size_t>(m) * (width + 1) + l] = colour;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  unsigned long sum = 0;
  for (int16_t p : pixels) sum = sum * 31 + static_cast<unsigned long>(p);
  std::printf("%.6f %lu\n", seconds, sum);
}
