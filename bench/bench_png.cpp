// What a large picture for a file costs, without a screen: every pixel of a
// 16384 x 16384 grid put column by column, as the renderer puts them, then
// the PNG written. Prints the memory the picture takes beyond what the
// program held before (maxrss_MiB_added, bytes_per_pixel), the pixels put
// a second, and the time and speed of the write (write_s, write_MB/s of
// pixels). The colours are a pattern of stripes and noise, so that the
// write compresses neither too well nor too badly.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/graphics.h"
#include "platform/run/settings.h"
#include "support/run.h"

namespace {

constexpr int side = 16384;

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_large_picture_to_a_file(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto file = std::filesystem::temp_directory_path() / ("expiter-bench-" + std::to_string(::getpid()) + ".png");
  platform::Settings settings;
  settings.screen = platform::ScreenKind::none;
  settings.width = settings.height = side;
  settings.output = file;
  platform::TestRun run({}, settings);
  long before = max_rss_kib();
  double put_seconds = 0, write_seconds = 0;
  for (auto _ : state) {
    int16_t driver = 0, mode;
    initgraph(&driver, &mode, "");
    auto t0 = Clock::now();
    uint32_t noise = 1;
    for (int x = 0; x < side; x++)
      for (int y = 0; y < side; y++) {
        noise = noise * 1103515245u + 12345u;
        putpixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                 static_cast<int16_t>((x / 64 + y / 64) % 15 + 1 + (noise >> 31)));
      }
    auto t1 = Clock::now();
    picture_complete();
    auto t2 = Clock::now();
    closegraph();
    put_seconds += std::chrono::duration<double>(t1 - t0).count();
    write_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  std::filesystem::remove(file);
  double pixels = static_cast<double>(side) * side;
  double added = static_cast<double>(max_rss_kib() - before) * 1024;
  state.counters["maxrss_MiB_added"] = added / (1024 * 1024);
  state.counters["bytes_per_pixel"] = added / pixels;
  state.counters["puts/s"] = pixels * static_cast<double>(state.iterations()) / put_seconds;
  state.counters["write_s"] = write_seconds / static_cast<double>(state.iterations());
  state.counters["write_MB/s"] = pixels / 2 / 1e6 * static_cast<double>(state.iterations()) / write_seconds;
}
BENCHMARK(BM_large_picture_to_a_file)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
