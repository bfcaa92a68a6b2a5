// What the window screen costs the renderer: steps per second of
//   (a) the bare map, fktX and fktY along the orbits of a fixed picture,
//       with the same loops, parameters and disc test as the renderer, and
//   (b) the whole escape-time renderer over the same picture in the window,
//       with the keyboard poll before every step and the window taking its
//       events and showing its frames as in the program,
// and the ratio b / a, both in real time (the window's own thread works
// beside the renderer; opening the window is part of the picture), in turns.
// The picture of the typical run: -4..4 x -3..3, radius 50, at most 100
// steps, on the window's 640 x 480 grid. Without a desktop the window is
// opened on SDL's offscreen driver (else its dummy one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bare_map.h"
#include "invar/invar.h"
#include "platform/screens/screen.h"
#include "support/run.h"
#include "support/wrapped_screen.h"

namespace {

constexpr int16_t width = 639, height = 479;
using namespace picture;

long bare_map() { return picture::bare_map(width, height); }

// The window screen; the wait at the end of the picture finds a key, put
// into the queue when the window is flushed before the wait.
class BenchScreen final : public WrappedScreen {
 public:
  explicit BenchScreen(std::unique_ptr<platform::Screen> inner) : WrappedScreen(std::move(inner)) {}
  void flush() override {
    inner_->flush();
    platform::push_key('k');
  }
  int keyboard_fd() const override { return inner_->keyboard_fd(); }
  bool take_input(platform::KeyQueue& queue) override { return inner_->take_input(queue); }
};

// Both in turns, so that a loaded machine slows them alike: each iteration
// is the bare map over the picture, then the renderer in the window.
void BM_window_against_bare_map(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  bool opened = true;
  auto window_screens = [&]() -> std::unique_ptr<platform::Screen> {
    auto window = platform::open_window_screen();
    if (!window) {
      opened = false;
      return nullptr;
    }
    return std::make_unique<BenchScreen>(std::move(window));
  };
  long steps = 0;
  Clock::duration bare{}, renderer{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    steps = bare_map();
    platform::TestRun run(window_screens);
    auto t1 = Clock::now();
    invar(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax);
    auto t2 = Clock::now();
    if (!opened) {
      state.SkipWithError("no window: built without SDL2, or no video driver");
      break;
    }
    bare += t1 - t0;
    renderer += t2 - t1;
  }
  if (!opened) return;
  double n = static_cast<double>(state.iterations()) * static_cast<double>(steps);
  double bare_rate = n / std::chrono::duration<double>(bare).count();
  double window_rate = n / std::chrono::duration<double>(renderer).count();
  state.counters["bare_steps/s"] = bare_rate;
  state.counters["window_steps/s"] = window_rate;
  state.counters["ratio"] = window_rate / bare_rate;
  state.counters["overhead_%"] = (bare_rate / window_rate - 1) * 100;
  std::printf("steps/s: bare map %.0f, renderer in the window %.0f: ratio %.4f, renderer costs %+.2f %%\n",
              bare_rate, window_rate, window_rate / bare_rate, (bare_rate / window_rate - 1) * 100);
}

// A picture takes seconds; opening the window is part of each.
BENCHMARK(BM_window_against_bare_map)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!desktop && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen,dummy", 1);
  std::printf("window on the %s\n", desktop ? "desktop" : std::getenv("SDL_VIDEODRIVER"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
