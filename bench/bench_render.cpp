// What the renderer costs beyond the map, and what a terminal screen costs
// beyond the renderer: steps per second of
//   (a) the bare map, fktX and fktY along the orbits of a fixed picture,
//       with the same loops, parameters and disc test as the renderer,
//   (b) the whole escape-time renderer over the same picture, with the real
//       keyboard poll before every step (on an empty pipe), on a screen that
//       only keeps the pixels, and
//   (c) the same on a terminal screen writing its frames to /dev/null: the
//       half blocks (argument 0), sixel images (1), kitty images (2) or
//       iTerm2's inline images (3),
// and, in per cent, what (c) costs beyond (a) (the counter overhead_%) and
// beyond (b) (sending_%: the cost of sending the picture, against drawing
// it). The picture: -4..4 x -3..3, radius 50, at most 100 steps, on a
// 160 x 120 grid. A run whose picture was not drawn whole is an error.
// The renderer draws on all processors and does not follow orbits that
// repeat themselves exactly, so it makes its steps far faster than the bare
// map on one: overhead_% is then negative, the renderer's speed-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bare_map.h"
#include "invar/invar.h"
#include "platform/files/png.h"
#include "platform/screens/screen_graphics_terminal.h"
#include "platform/screens/screen_terminal.h"
#include "support/run.h"

namespace {

constexpr int16_t width = 159, height = 119;
using namespace picture;

long bare_map() { return picture::bare_map(width, height); }

// Whether the last picture was drawn whole.
bool picture_whole = false;

// A terminal screen on /dev/null; the wait at the end of the picture finds
// a key in the pipe, put there when the screen is flushed before the wait.
template <class Inner>
class BenchScreen final : public platform::Screen {
 public:
  template <class Setup>
  BenchScreen(int key_fd, const Setup& setup) : key_fd_(key_fd), inner_(setup) {}
  int16_t maxx() const override { return width; }
  int16_t maxy() const override { return height; }
  int16_t maxcolor() const override { return inner_.maxcolor(); }
  void put(int16_t x, int16_t y, int16_t c) override { inner_.put(x, y, c); }
  void service() override { inner_.service(); }
  void flush() override {
    inner_.flush();
    if (::write(key_fd_, "k", 1) != 1) std::perror("write");
  }
  void complete() override { picture_whole = true; }

 private:
  int key_fd_;
  Inner inner_;
};

// The screen that only keeps the pixels, as every screen does.
class KeepingScreen {
 public:
  explicit KeepingScreen(int) : pixels_(static_cast<size_t>(width + 1) * (height + 1)) {}
  int16_t maxcolor() const { return 15; }
  void put(int16_t x, int16_t y, int16_t c) {
    if (x >= 0 && x <= width && y >= 0 && y <= height) pixels_[static_cast<size_t>(y) * (width + 1) + x] = static_cast<uint8_t>(c & 15);
  }
  void service() {}
  void flush() {}

 private:
  std::vector<uint8_t> pixels_;
};

platform::TerminalSetup half_blocks(int fd) {
  platform::TerminalSetup s;
  s.fd = fd;
  s.columns = width + 1;
  s.rows = (height + 1) / 2;
  s.colours = platform::TerminalColours::direct;
  return s;
}

// The same grid in pixels, on a terminal of 20 x 13 cells of 8 x 10.
platform::GraphicsSetup graphics(int fd, platform::GraphicsProtocol protocol) {
  platform::GraphicsSetup s;
  s.fd = fd;
  s.protocol = protocol;
  s.width = width + 1;
  s.height = height + 1;
  s.cell_width = 8;
  s.cell_height = 10;
  s.columns = s.width / s.cell_width;
  s.rows = s.height / s.cell_height + 1;
  s.png = platform::write_png_band;  // as the run hands it to the terminal's screens
  return s;
}

enum Kind { blocks, sixel, kitty, iterm2, keeping };

std::unique_ptr<platform::Screen> bench_screen(Kind kind, int null_fd, int key_fd) {
  using platform::GraphicsProtocol;
  switch (kind) {
    case sixel:
      return std::make_unique<BenchScreen<platform::GraphicsTerminalScreen>>(
          key_fd, graphics(null_fd, GraphicsProtocol::sixel));
    case kitty:
      return std::make_unique<BenchScreen<platform::GraphicsTerminalScreen>>(
          key_fd, graphics(null_fd, GraphicsProtocol::kitty));
    case iterm2:
      return std::make_unique<BenchScreen<platform::GraphicsTerminalScreen>>(
          key_fd, graphics(null_fd, GraphicsProtocol::iterm2));
    case keeping:
      return std::make_unique<BenchScreen<KeepingScreen>>(key_fd, 0);
    case blocks:
      break;
  }
  return std::make_unique<BenchScreen<platform::TerminalScreen>>(key_fd, half_blocks(null_fd));
}

// All three in turns, so that a loaded machine slows them alike: each
// iteration draws the picture once with the bare map, once with the
// renderer on the screen that only keeps the pixels and once on the
// terminal screen, and the times are kept apart.
void BM_renderer_against_bare_map(benchmark::State& state) {
  int null_fd = ::open("/dev/null", O_WRONLY);
  int keys[2];
  if (null_fd < 0 || ::pipe(keys) != 0) {
    state.SkipWithError("no /dev/null or pipe");
    return;
  }
  Kind kind = static_cast<Kind>(state.range(0));
  Kind drawn = kind;
  auto screens = [&] { return bench_screen(drawn, null_fd, keys[1]); };
  using Clock = std::chrono::steady_clock;
  Clock::duration bare{}, kept{}, renderer{};
  long steps = 0;
  bool whole = true;
  auto draw = [&](Kind k) {
    drawn = k;
    picture_whole = false;
    platform::TestRun run(screens, {}, keys[0]);
    auto t0 = Clock::now();
    invar(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax);
    auto t1 = Clock::now();
    whole = whole && picture_whole;
    return t1 - t0;
  };
  for (auto _ : state) {
    auto t0 = Clock::now();
    steps = bare_map();
    bare += Clock::now() - t0;
    kept += draw(keeping);
    renderer += draw(kind);
  }
  ::close(keys[0]);
  ::close(keys[1]);
  ::close(null_fd);
  if (!whole) {
    state.SkipWithError("a picture was not drawn whole");
    return;
  }
  double n = static_cast<double>(state.iterations()) * static_cast<double>(steps);
  double bare_rate = n / std::chrono::duration<double>(bare).count();
  double renderer_rate = n / std::chrono::duration<double>(renderer).count();
  state.counters["bare_steps/s"] = bare_rate;
  state.counters["renderer_steps/s"] = renderer_rate;
  state.counters["overhead_%"] = (bare_rate / renderer_rate - 1) * 100;
  state.counters["sending_%"] =
      (std::chrono::duration<double>(renderer).count() / std::chrono::duration<double>(kept).count() - 1) * 100;
}

// 0: the half blocks; 1: sixel; 2: kitty; 3: iTerm2.
BENCHMARK(BM_renderer_against_bare_map)
    ->Arg(blocks)
    ->Arg(sixel)
    ->Arg(kitty)
    ->Arg(iterm2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
