// Draws a picture on a memory screen and prints it, one line a row, one
// hexadecimal digit a pixel (its colour index). The end-to-end tests compare
// what a screen showed with this.
//
//   expiter-picture s|p maxx maxy maxcolor xs ys xmin xmax ymin ymax rmax nmax
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "invar/invar.h"
#include "platform/keys/keyboard.h"
#include "support/screen_memory.h"

int main(int argc, char** argv) {
  if (argc != 13) {
    std::fprintf(stderr, "usage: %s s|p maxx maxy maxcolor xs ys xmin xmax ymin ymax rmax nmax\n", argv[0]);
    return 2;
  }
  auto number = [&](int i) { return std::strtod(argv[i], nullptr); };
  auto canvas = std::make_shared<platform::Canvas>(static_cast<int16_t>(std::atoi(argv[2])),
                                                   static_cast<int16_t>(std::atoi(argv[3])),
                                                   static_cast<int16_t>(std::atoi(argv[4])));
  platform::set_screen_factory(platform::memory_screens(canvas));
  platform::attach_console_input(-1);
  auto draw = argv[1][0] == 's' ? invar : invarc;
  draw(number(5), number(6), number(7), number(8), number(9), number(10), number(11),
       static_cast<int16_t>(std::atoi(argv[12])));
  for (int y = 0; y <= canvas->maxy; y++) {
    for (int x = 0; x <= canvas->maxx; x++) std::putchar("0123456789abcdef"[canvas->at(x, y) & 15]);
    std::putchar('\n');
  }
}
