// (c) The wall time of the whole 640 x 480 picture on 1, 2, 4, 8 and all
// workers, with the speed-up over one worker and the efficiency (speed-up
// divided by workers), on a memory screen: 0 0 -4 4 -3 3 50 100 in both
// modes and p 0 0 -4 4 -3 3 50 400. Each time is the median of a few runs.
//
//   build/bench/expiter-bench-threads [runs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "invar/columns.h"
#include "invar/invar.h"
#include "platform/keyboard.h"
#include "platform/screen_memory.h"

namespace {

constexpr int16_t width = 639, height = 479;

double seconds(bool standard, int16_t nmax, int workers, int runs) {
  set_threads(workers);
  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    auto canvas = std::make_shared<platform::Canvas>(width, height, 15);
    platform::set_screen_factory(platform::memory_screens(canvas));
    auto t0 = std::chrono::steady_clock::now();
    (standard ? invar : invarc)(0, 0, -4, 4, -3, 3, 50, nmax);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    platform::set_screen_factory({});
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  platform::attach_console_input(-1);
  set_threads(0);
  int all = worker_count();
  std::vector<int> counts = {1, 2, 4, 8};
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int n) { return n >= all; }),
               counts.end());
  counts.push_back(all);
  std::printf("(c) wall time of the whole 640 x 480 picture, median of %d runs; all = %d workers\n", runs,
              all);
  std::printf("%-26s %8s %10s %9s %11s\n", "picture", "workers", "seconds", "speed-up", "efficiency");
  struct Picture {
    bool standard;
    int16_t nmax;
  };
  for (Picture p : {Picture{true, 100}, Picture{false, 100}, Picture{false, 400}}) {
    double one = 0;
    for (int n : counts) {
      double t = seconds(p.standard, p.nmax, n, runs);
      if (n == 1) one = t;
      char name[64];
      std::snprintf(name, sizeof name, "%s 0 0 -4 4 -3 3 50 %d", p.standard ? "s" : "p", p.nmax);
      std::printf("%-26s %8d %10.3f %9.2f %11.2f\n", name, n, t, one / t, one / t / n);
      std::fflush(stdout);
    }
  }
  set_threads(0);
}
