// Draws a picture on a memory screen and prints it, one line a row, one
// hexadecimal digit a pixel (its colour index). The end-to-end tests compare
// what a screen showed with this.
//
//   expiter-picture [--dynamic] [--classic] s|p maxx maxy maxcolor xs ys xmin xmax ymin ymax rmax nmax
//
// --dynamic: the dynamic plane of the parameter (xs, ys); --classic: as the
// step-by-step loop of the tests draws it, not the renderer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "invar/invar.h"
#include "support/run.h"
#include "support/classic.h"
#include "support/screen_memory.h"

int main(int argc, char** argv) {
  bool dynamic = false, classic = false;
  int at = 1;
  for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; at++) {
    if (std::strcmp(argv[at], "--dynamic") == 0) dynamic = true;
    else if (std::strcmp(argv[at], "--classic") == 0) classic = true;
    else break;
  }
  if (argc - at != 12) {
    std::fprintf(stderr, "usage: %s [--dynamic] [--classic] s|p maxx maxy maxcolor xs ys xmin xmax ymin ymax rmax nmax\n",
                 argv[0]);
    return 2;
  }
  char** arg = argv + at - 1;  // arg[1] is the mode
  auto number = [&](int i) { return std::strtod(arg[i], nullptr); };
  auto integer = [&](int i) { return static_cast<int16_t>(std::atoi(arg[i])); };
  int16_t maxx = integer(2), maxy = integer(3), maxcolor = integer(4);
  std::vector<int16_t> pixels;
  if (classic) {
    pixels = classic_picture(arg[1][0] == 's', maxx, maxy, maxcolor, number(5), number(6), number(7), number(8),
                             number(9), number(10), number(11), integer(12), dynamic)
                 .pixels;
  } else {
    auto canvas = std::make_shared<platform::Canvas>(maxx, maxy, maxcolor);
    platform::TestRun run(platform::memory_screens(canvas));
    auto draw = arg[1][0] == 's' ? invar : invarc;
    draw(number(5), number(6), number(7), number(8), number(9), number(10), number(11), integer(12), dynamic);
    pixels = canvas->pixels;
  }
  for (int y = 0; y <= maxy; y++) {
    for (int x = 0; x <= maxx; x++)
      std::putchar("0123456789abcdef"[pixels[static_cast<size_t>(y) * (maxx + 1) + x] & 15]);
    std::putchar('\n');
  }
}
