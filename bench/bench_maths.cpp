// The cost of a step of the map, with our maths library and with the C
// library's, over the orbits of the escape-time picture of the window
// -4..4 x -3..3 (radius 50, at most 100 steps); and of each function alone.
//
// The orbits are recorded once on a 160 x 120 grid (the pixel-to-parameter
// rule of the escape-time renderer), then replayed: each step is one fktX and
// one fktY at a recorded point, as in the renderer. The map over the C
// library is measured twice: as the formula reads, each component with its
// own cos, sin and exp, and with each evaluated once (sincosl, expl). At the
// end the nanoseconds per step and per call are printed side by side, with
// their ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clib_map.h"
#include "maths/maths.h"
#include "render/map.h"

namespace {

// The same with one evaluation of each function per step.
[[gnu::noinline]] std::pair<double, double> clib_step(double x, double y, double l, double m) {
  maths::SinCos v = maths::clib::sincos(y);
  long double e = maths::clib::exp(x);
  long double t;

  t = v.cos * l;
  t = t - v.sin * m;
  double xn = e * t;
  t = v.sin * l;
  t = t + v.cos * m;
  return {xn, e * t};
}

struct Step {
  double x, y, a, b;
};

const std::vector<Step>& orbits() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> out;
    const int16_t width = 159, height = 119, nmax = 100;
    const double xmin = -4, xmax = 4, ymin = -3, ymax = 3, rmax = 50;
    const double dx = xmax - xmin, dy = ymax - ymin;
    for (int16_t l = 0; l <= width; l++) {
      for (int16_t m = 0; m <= height; m++) {
        double a = xmin + (l * dx) / (width + 1);
        double b = ymin + (static_cast<int16_t>(height - m) * dy) / (height + 1);
        double x = 0, y = 0;
        for (int16_t k = 0; static_cast<long double>(rmax) * rmax > static_cast<long double>(x) * x + static_cast<long double>(y) * y && k < nmax; k++) {
          out.push_back({x, y, a, b});
          double xn = fktX(x, y, a, b);
          double yn = fktY(x, y, a, b);
          x = xn;
          y = yn;
        }
      }
    }
    return out;
  }();
  return steps;
}

// next(x, y, a, b) gives the next point.
template <typename Next>
void replay(benchmark::State& state, Next next) {
  const std::vector<Step>& steps = orbits();
  for (auto _ : state) {
    double sum = 0;
    for (const Step& s : steps) {
      auto [xn, yn] = next(s.x, s.y, s.a, s.b);
      sum += xn;
      sum += yn;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(steps.size()));
  state.counters["steps"] = static_cast<double>(steps.size());
}

// The renderer's two calls, fktX and then fktY (inline parts of one step,
// which the compiler calls once).
void map_ours(benchmark::State& state) {
  replay(state, [](double x, double y, double a, double b) {
    double xn = fktX(x, y, a, b);
    double yn = fktY(x, y, a, b);
    return std::pair{xn, yn};
  });
}
void map_clib(benchmark::State& state) {
  replay(state, [](double x, double y, double a, double b) {
    double xn = clib_fktX(x, y, a, b);
    double yn = clib_fktY(x, y, a, b);
    return std::pair{xn, yn};
  });
}
void map_clib_once(benchmark::State& state) { replay(state, clib_step); }
BENCHMARK(map_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(map_clib)->Unit(benchmark::kMillisecond);
BENCHMARK(map_clib_once)->Unit(benchmark::kMillisecond);

// One function at a time, over the same arguments, to see where time goes.
template <long double (*F)(double), bool X>
void one(benchmark::State& state) {
  const std::vector<Step>& steps = orbits();
  for (auto _ : state) {
    long double sum = 0;
    for (const Step& s : steps) sum += F(X ? s.x : s.y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(steps.size()));
}
BENCHMARK(one<maths::exp, true>)->Name("exp_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(one<maths::clib::exp, true>)->Name("exp_clib")->Unit(benchmark::kMillisecond);
BENCHMARK(one<maths::sin, false>)->Name("sin_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(one<maths::clib::sin, false>)->Name("sin_clib")->Unit(benchmark::kMillisecond);
BENCHMARK(one<maths::cos, false>)->Name("cos_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(one<maths::clib::cos, false>)->Name("cos_clib")->Unit(benchmark::kMillisecond);

template <maths::SinCos (*F)(double)>
void both(benchmark::State& state) {
  const std::vector<Step>& steps = orbits();
  for (auto _ : state) {
    long double sum = 0;
    for (const Step& s : steps) {
      maths::SinCos v = F(s.y);
      sum += v.sin;
      sum += v.cos;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(steps.size()));
}
BENCHMARK(both<maths::sincos>)->Name("sincos_ours")->Unit(benchmark::kMillisecond);
BENCHMARK(both<maths::clib::sincos>)->Name("sincos_clib")->Unit(benchmark::kMillisecond);

// Keeps the rate of every run, to print the ratios at the end.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      // a single run's rate, or the mean of repetitions when there are some
      if (it != run.counters.end() && (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean"))
        rate[run.run_name.str()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rate;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("recorded %zu steps of the escape-time picture (160 x 120, -4..4 x -3..3, r 50, n 100)\n",
              orbits().size());
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Nanoseconds per step or call, ours and the C library's, from this run.
  std::printf("\n%-40s %8s %10s %8s\n", "ns per step or call (single thread)", "ours", "C library", "ratio");
  auto row = [&](const char* what, const char* ours, const char* clib) {
    auto a = reporter.rate.find(ours), b = reporter.rate.find(clib);
    if (a == reporter.rate.end() || b == reporter.rate.end()) return;
    double ns_ours = 1e9 / a->second, ns_clib = 1e9 / b->second;
    std::printf("%-40s %8.1f %10.1f %8.2f\n", what, ns_ours, ns_clib, ns_clib / ns_ours);
  };
  row("map step (C library as written)", "map_ours", "map_clib");
  row("map step (C library, each once)", "map_ours", "map_clib_once");
  row("exp", "exp_ours", "exp_clib");
  row("sin", "sin_ours", "sin_clib");
  row("cos", "cos_ours", "cos_clib");
  row("sin and cos of one argument", "sincos_ours", "sincos_clib");
  std::printf("(ratio: the C library's time over ours)\n");
  benchmark::Shutdown();
}
