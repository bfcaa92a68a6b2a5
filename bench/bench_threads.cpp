// (c) The wall time of the whole 640 x 480 picture on 1, 2, 4, 8 and all
// workers, with the speed-up over one worker and the efficiency (speed-up
// divided by workers), on a memory screen: 0 0 -4 4 -3 3 50 100 in both
// modes and p 0 0 -4 4 -3 3 50 400. Each time is the median of a few runs.
//
// What the machine itself allows comes first: the steps per second that n
// threads make together, each on work of its own with nothing shared,
// against one thread alone. On a machine that others use too, this is the
// ceiling of a renderer's efficiency at that moment; the last column gives
// the renderer's efficiency as a share of the machine's, measured just
// before. "cpu s" is the processor time of the run, and "busy" that time
// over the wall time of all workers: low where the machine was busy with
// others, or where workers waited.
//
//   build/bench/expiter-bench-threads [runs]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bare_map.h"
#include "invar/invar.h"
#include "support/run.h"
#include "support/screen_memory.h"
#include "render/map.h"

namespace {

constexpr int16_t width = 639, height = 479;

struct Run {
  double wall, cpu;  // seconds
};

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// The median run by wall time.
Run measure(bool standard, int16_t nmax, int workers, int runs) {
  std::vector<Run> times;
  for (int i = 0; i < runs; i++) {
    auto canvas = std::make_shared<platform::Canvas>(width, height, 15);
    platform::TestRun run(platform::memory_screens(canvas), platform::on_workers(workers));
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    (standard ? invar : invarc)(0, 0, -4, 4, -3, 3, 50, nmax, false);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    times.push_back({wall, cpu_seconds() - cpu0});
  }
  std::sort(times.begin(), times.end(), [](Run a, Run b) { return a.wall < b.wall; });
  return times[times.size() / 2];
}

// The steps of one column of the escape-time picture on a 160 x 120 grid,
// every one made.
long column_steps(int l) { return picture::bare_column(static_cast<int16_t>(l), 159, 119); }

// Steps per second that n threads make together in half a second, each
// on columns of its own, nothing shared.
double machine_rate(int n) {
  std::vector<long> steps(static_cast<size_t>(n));
  auto t0 = std::chrono::steady_clock::now();
  auto end = t0 + std::chrono::milliseconds(500);
  {
    std::vector<std::jthread> pool;
    for (int i = 0; i < n; i++)
      pool.emplace_back([&steps, i, end] {
        for (int l = 0; std::chrono::steady_clock::now() < end; l = (l + 1) % 160)
          steps[static_cast<size_t>(i)] += column_steps(l);
      });
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  long all = 0;
  for (long s : steps) all += s;
  return static_cast<double>(all) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  int all = platform::worker_count(platform::Settings{});
  std::vector<int> counts = {1, 2, 4, 8};
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int n) { return n >= all; }),
               counts.end());
  counts.push_back(all);
  std::printf("(c) wall time of the whole 640 x 480 picture, median of %d runs; all = %d workers\n", runs,
              all);
  std::printf("%-26s %8s %10s %9s %11s %11s %9s %6s\n", "picture", "workers", "seconds", "speed-up",
              "efficiency", "of machine", "cpu s", "busy");
  double alone = machine_rate(1);
  for (int n : counts) {
    double rate = n == 1 ? alone : machine_rate(n);
    std::printf("%-26s %8d %10s %9.2f %11.2f\n", "machine: steps/s of n", n, "", rate / alone,
                rate / alone / n);
    std::fflush(stdout);
  }
  struct Picture {
    bool standard;
    int16_t nmax;
  };
  for (Picture p : {Picture{true, 100}, Picture{false, 100}, Picture{false, 400}}) {
    double one = 0;
    for (int n : counts) {
      // the machine's efficiency at n threads just now, for the last column
      double machine = n == 1 ? 1.0 : machine_rate(n) / machine_rate(1) / n;
      Run r = measure(p.standard, p.nmax, n, runs);
      double t = r.wall;
      if (n == 1) one = t;
      char name[64];
      std::snprintf(name, sizeof name, "%s 0 0 -4 4 -3 3 50 %d", p.standard ? "s" : "p", p.nmax);
      std::printf("%-26s %8d %10.3f %9.2f %11.2f %11.2f %9.3f %6.2f\n", name, n, t, one / t, one / t / n,
                  one / t / n / machine, r.cpu, r.cpu / t / n);
      std::fflush(stdout);
    }
  }
}
