// (b) The steps that the renderers make, against the steps of the
// step-by-step loop, for the 640 x 480 picture 0 0 -4 4 -3 3 50 nmax in
// both modes: how much the orbits that repeat themselves exactly save.
//
//   build/bench/expiter-bench-steps
#include <cstdint>
#include <cstdio>
#include <memory>

#include "bare_map.h"
#include "counting_map.h"
#include "invar/invar.h"
#include "support/run.h"
#include "support/screen_memory.h"
#include "render/map.h"

namespace {

constexpr int16_t width = 639, height = 479;
// The steps of the step-by-step loop: every orbit to its end.
long classic_steps(int16_t nmax) { return picture::bare_map(width, height, nmax); }

long renderer_steps(bool standard, int16_t nmax) {
  auto canvas = std::make_shared<platform::Canvas>(width, height, 15);
  platform::TestRun run(platform::memory_screens(canvas));
  long before = counted_steps();
  using namespace picture;
  (standard ? invar : invarc)(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, false);
  return counted_steps() - before;
}

}  // namespace

int main() {
  std::printf("(b) steps made against the step-by-step loop, 640 x 480, 0 0 -4 4 -3 3 50 nmax\n");
  std::printf("%-6s %6s %14s %14s %8s\n", "mode", "nmax", "step-by-step", "made", "fewer");
  for (int16_t nmax : {100, 400, 1000}) {
    long classic = classic_steps(nmax);
    for (bool standard : {true, false}) {
      long made = renderer_steps(standard, nmax);
      std::printf("%-6s %6d %14ld %14ld %7.1f%%\n", standard ? "s" : "p", nmax, classic, made,
                  100.0 * (1.0 - static_cast<double>(made) / static_cast<double>(classic)));
      std::fflush(stdout);
    }
  }
}
