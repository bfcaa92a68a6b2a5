// Steps per second of the map, with our maths library and with the C
// library's, over the orbits of the escape-time picture of the window
// -4..4 x -3..3 (radius 50, at most 100 steps).
//
// The orbits are recorded once on a 160 x 120 grid (the pixel-to-parameter
// rule of the escape-time renderer), then replayed: each step is one fktX and
// one fktY at a recorded point, as in the renderer. At the end the ratio of
// the two rates is printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/maths.h"
#include "program/map.h"

namespace {

// The map of the program, written over the C library's functions.
[[gnu::noinline]] double clib_fktX(double x, double y, double l, double m) {
  long double t;

  t = maths::clib::cos(y) * l;
  t = t - maths::clib::sin(y) * m;
  return maths::clib::exp(x) * t;
}

[[gnu::noinline]] double clib_fktY(double x, double y, double l, double m) {
  long double t;

  t = maths::clib::sin(y) * l;
  t = t + maths::clib::cos(y) * m;
  return maths::clib::exp(x) * t;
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

template <double (*X)(double, double, double, double), double (*Y)(double, double, double, double)>
void replay(benchmark::State& state) {
  const std::vector<Step>& steps = orbits();
  for (auto _ : state) {
    double sum = 0;
    for (const Step& s : steps) {
      sum += X(s.x, s.y, s.a, s.b);
      sum += Y(s.x, s.y, s.a, s.b);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(steps.size()));
  state.counters["steps"] = static_cast<double>(steps.size());
}

void BM_map_ours(benchmark::State& state) { replay<fktX, fktY>(state); }
void BM_map_clib(benchmark::State& state) { replay<clib_fktX, clib_fktY>(state); }
BENCHMARK(BM_map_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_clib)->Unit(benchmark::kMillisecond);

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
  auto ratio = [&](const char* ours, const char* clib) {
    auto a = reporter.rate.find(ours), b = reporter.rate.find(clib);
    if (a == reporter.rate.end() || b == reporter.rate.end()) return;
    std::printf("%-12s %14.0f /s ours, %14.0f /s C library: ratio %.2f\n", ours, a->second, b->second,
                a->second / b->second);
  };
  ratio("BM_map_ours", "BM_map_clib");
  ratio("exp_ours", "exp_clib");
  ratio("sin_ours", "sin_clib");
  ratio("cos_ours", "cos_clib");
  benchmark::Shutdown();
}
