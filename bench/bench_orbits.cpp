// The cost of a step on one thread, on the orbits of a real picture: the
// renderers with one worker over the 640 x 480 picture 0 0 -4 4 -3 3 50 nmax,
// their time divided by the steps that their orbits made, against the
// step-by-step loop over the same picture (every step of every orbit, one
// orbit after the other, with the same map). The three run in turns, so
// that a loaded machine slows them alike; the medians and the ratios are
// printed side by side. Each picture timed is checked to be whole.
//
//   build/bench/expiter-bench-orbits [runs [loop|s|p]]
//
// With a last argument only that one runs, once per run (for counting
// instructions: valgrind --tool=callgrind build/bench/expiter-bench-orbits
// 1 s, then the instructions over the steps printed).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bare_map.h"
#include "median.h"
#include "invar/invar.h"
#include "support/run.h"
#include "support/screen_memory.h"
#include "support/jobs.h"
#include "support/wrapped_screen.h"

namespace {

constexpr int16_t width = 639, height = 479;
constexpr double goal_ns = 45;  // a made step on one thread

// A memory screen that notes whether the picture was drawn to its end.
class Noting final : public WrappedScreen {
 public:
  Noting(std::unique_ptr<platform::Screen> inner, bool& complete)
      : WrappedScreen(std::move(inner)), complete_(complete) {}
  void complete() override { complete_ = true; }

 private:
  bool& complete_;
};

struct Timed {
  double seconds;
  long steps;
};

Timed renderer(bool standard, int16_t nmax) {
  auto canvas = std::make_shared<platform::Canvas>(width, height, 15);
  auto memory = platform::memory_screens(canvas);
  bool complete = false;
  platform::TestRun run([&] { return std::make_unique<Noting>(memory(), complete); }, platform::on_workers(1));
  using namespace picture;
  auto t0 = std::chrono::steady_clock::now();
  (standard ? invar : invarc)(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, false);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!complete || canvas->closes != 1) {
    std::fprintf(stderr, "the picture was not drawn to its end\n");
    std::exit(1);
  }
  // The steps made: those of the renderer's job for the picture, counted
  // once on a pool of one worker (they are the same every time).
  static std::map<std::pair<bool, int>, long> steps;
  auto [counted, fresh] = steps.try_emplace({standard, nmax}, 0);
  if (fresh)
    counted->second = steps_of(picture_job(standard, width, height, 15, xs, ys, xmin, xmax, ymin, ymax, rmax, nmax));
  return {seconds, counted->second};
}

Timed loop(int16_t nmax) {
  auto t0 = std::chrono::steady_clock::now();
  long steps = picture::bare_map(width, height, nmax);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), steps};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* only = argc > 2 ? argv[2] : nullptr;
  for (int16_t nmax : {100, 400}) {
    std::vector<double> ns[3];
    long steps[3] = {};
    for (int run = 0; run < runs; run++) {
      for (int which = 0; which < 3; which++) {
        if (only && std::strcmp(only, which == 0 ? "loop" : which == 1 ? "s" : "p") != 0) continue;
        Timed t = which == 0 ? loop(nmax) : renderer(which == 1, nmax);
        ns[which].push_back(t.seconds * 1e9 / static_cast<double>(t.steps));
        steps[which] = t.steps;
      }
    }
    std::printf("one thread, 640 x 480, 0 0 -4 4 -3 3 50 %d, median of %d runs in turns\n", nmax, runs);
    std::printf("  %-44s %12s %9s %9s\n", "", "steps", "ns/step", "ratio");
    const char* names[3] = {"step-by-step loop, every step", "escape-time renderer, steps made",
                            "period renderer, steps made"};
    for (int which = 0; which < 3; which++) {
      if (ns[which].empty()) continue;
      double m = median(ns[which]);
      std::printf("  %-44s %12ld %9.1f", names[which], steps[which], m);
      if (which > 0 && !ns[0].empty()) std::printf(" %9.2f", m / median(ns[0]));
      if (which > 0) std::printf("   (goal %.0f)", goal_ns);
      std::printf("\n");
    }
    std::printf("  (ratio: ns per step made over the loop's ns per step)\n");
    std::fflush(stdout);
  }
}
