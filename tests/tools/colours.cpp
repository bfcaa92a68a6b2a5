// Prints the colours of the 24-bit colourings for fates given by hand, one
// line a fate, "#rrggbb": for the legend of the colourings (tests/tools/
// legend.py), made from the program's own colours. A fate is one of
//
//   period P          an orbit settled on a cycle of period P
//   multiplier R T    an orbit settled on a cycle whose multiplier has the
//                     modulus R and the argument T in turns
//   smooth K NF       an orbit that left after K steps, its continuous
//                     escape value K + NF
//
// given as the arguments, or else one a line on standard input.
//
//   expiter-colours [period P | multiplier R T | smooth K NF]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/fate.h"

namespace {

// The colour of one fate told in words; false where the words tell none.
bool colour_of_words(const char* kind, const char* first, const char* second, uint32_t& colour) {
  render::Fate f;
  f.full = true;
  f.nmax = 32767;
  render::Colouring c;
  if (std::strcmp(kind, "period") == 0 && first && !second) {
    f.cycle = std::atoi(first);
    c = render::period_colours();
  } else if (std::strcmp(kind, "multiplier") == 0 && first && second) {
    f.cycle = 1;
    f.mu = {std::strtod(first, nullptr), std::strtod(second, nullptr)};
    c = render::multiplier_colours();
  } else if (std::strcmp(kind, "smooth") == 0 && first && second) {
    f.left = true;
    f.k = static_cast<int16_t>(std::atoi(first));
    f.nf = std::strtof(second, nullptr);
    c = render::smooth_colours();
  } else {
    return false;
  }
  colour = render::colour_of(c, f);
  return true;
}

bool print(const char* kind, const char* first, const char* second) {
  uint32_t colour;
  if (!colour_of_words(kind, first, second, colour)) {
    std::fprintf(stderr, "usage: expiter-colours [period P | multiplier R T | smooth K NF]\n");
    return false;
  }
  std::printf("#%06x\n", static_cast<unsigned>(colour));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return print(argv[1], argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr) && argc <= 4 ? 0 : 2;
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    char* words[4] = {};
    int n = 0;
    for (char* w = std::strtok(line, " \t\r\n"); w && n < 4; w = std::strtok(nullptr, " \t\r\n")) words[n++] = w;
    if (n == 0 || n == 4 || !print(words[0], words[1], words[2])) return 2;
  }
  return 0;
}
