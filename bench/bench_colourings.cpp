// The cost of each 24-bit colouring against the classic period picture of
// the same values, side by side in one run: the engine's job of the 640 x
// 480 picture 0 0 -4 4 -3 3 50 nmax on one worker, for each colouring in
// turns (so that a loaded machine slows them alike), by the disc's test and
// by the real part's; the medians, and each over the period picture's.
// The goal: at most 1.10.
//
//   build/bench/expiter-bench-colourings [runs]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "median.h"
#include "render/pool.h"
#include "support/jobs.h"

namespace {

constexpr int16_t width = 639, height = 479;

struct Kind {
  const char* name;
  render::Colouring (*colouring)();
};

render::Colouring escape_time() { return render::escape_time(15); }

const Kind kinds[] = {
    {"classic period (p)", render::period_of_tail},
    {"classic escape time (s)", escape_time},
    {"classic period (p) again", render::period_of_tail},
    {"period", render::period_colours},
    {"multiplier", render::multiplier_colours},
    {"smooth", render::smooth_colours},
};
constexpr int count = sizeof kinds / sizeof kinds[0];

double seconds_of(const render::Job& job) {
  auto t0 = std::chrono::steady_clock::now();
  render::Pool pool(1);
  pool.start(job);
  while (!pool.whole()) pool.take(pool.ready(std::chrono::milliseconds(10)));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  for (bool real : {false, true})
    for (int16_t nmax : {100, 1000}) {
      std::vector<double> s[count];
      for (int run = 0; run < runs; run++)
        for (int i = 0; i < count; i++) {
          render::Job job = picture_job(false, width, height, 15, 0, 0, -4, 4, -3, 3, 50, nmax);
          job.colouring = kinds[i].colouring();
          job.real = real;
          s[i].push_back(seconds_of(job));
        }
      std::printf("one worker, 640 x 480, 0 0 -4 4 -3 3 50 %d, escape %s, median of %d runs in turns\n", nmax,
                  real ? "real" : "disc", runs);
      double period = median(s[0]);
      for (int i = 0; i < count; i++)
        std::printf("  %-26s %9.1f ms %7.3f%s\n", kinds[i].name, median(s[i]) * 1e3, median(s[i]) / period,
                    i >= 3 ? "   (goal at most 1.10)" : "");
      std::printf("  (ratio: over the classic period picture's time)\n");
      std::fflush(stdout);
    }
}
