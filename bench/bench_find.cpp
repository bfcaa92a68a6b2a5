// The time of --find's Newton's method: the root of a component of period
// 1, 4, 8 and 16, each from a seed inside it, in the parameter plane of the
// start value 0 (the goal: well under 10 ms each). The seeds are pixels of
// -4..4 x -3..3 whose orbits come to a cycle of that period; each run
// checks that the root is found.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "study/find.h"

namespace {

struct Seed {
  int period;
  double x, y;
};

constexpr Seed seeds[] = {{1, 0.3, 0.1}, {4, -3.8, -2.95}, {8, -3.8, -2.25}, {16, 2.0, -1.05}};

void find_root(benchmark::State& state) {
  const Seed& seed = seeds[state.range(0)];
  study::Goal goal{.kind = study::Kind::root, .period = seed.period};
  study::Found found;
  for (auto _ : state) {
    found = study::find(goal, 0, 0, seed.x, seed.y);
    benchmark::DoNotOptimize(found);
  }
  if (found.outcome != study::Outcome::found) state.SkipWithError("no root found from the seed");
  state.SetLabel("root:" + std::to_string(seed.period) + " in " + std::to_string(found.steps) + " steps");
}

BENCHMARK(find_root)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
