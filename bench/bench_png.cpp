// What a large picture for a file costs, without a screen: every pixel of a
// 16384 x 16384 grid put column by column, as the renderer puts them, then
// the PNG written. Prints the memory the picture takes beyond what the
// program held before (maxrss_MiB_added, bytes_per_pixel), the pixels put
// a second, and the time and speed of the write (write_s, write_MB/s of
// pixels). The colours are a pattern of stripes and noise, so that the
// write compresses neither too well nor too badly. And the same of a
// picture in 24-bit colour, and the sixel images of one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/images/image_encode.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "support/run.h"

namespace {

constexpr int side = 16384;

// The memory resident now, where the high-water mark of an earlier
// benchmark would hide what a later one takes.
double resident_bytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every pixel of a picture of side x side put by put(x, y, noise), then
// its file written, as often as the state asks; the picture described
// first where it is given (one of 24-bit colour). The counters: the memory
// the picture takes beyond what the program held before (max_rss: by the
// high-water mark, as for the first benchmark; else by the memory resident
// before the write), the pixels put a second, and the write, of file_bytes
// of pixels a pixel.
template <class Put>
void picture_to_a_file(benchmark::State& state, int side, const platform::Picture* described, bool max_rss,
                       double file_bytes, Put put) {
  using Clock = std::chrono::steady_clock;
  auto file = std::filesystem::temp_directory_path() / ("expiter-bench-" + std::to_string(::getpid()) + ".png");
  platform::Settings settings;
  settings.screen = platform::ScreenKind::none;
  settings.width = settings.height = side;
  settings.output = file;
  platform::TestRun run({}, settings);
  long rss_before = max_rss_kib();
  double before = resident_bytes(), added = 0;
  double put_seconds = 0, write_seconds = 0;
  for (auto _ : state) {
    if (described) run.describe(*described);
    int16_t driver = 0, mode;
    initgraph(&driver, &mode, "");
    auto t0 = Clock::now();
    uint32_t noise = 1;
    for (int x = 0; x < side; x++)
      for (int y = 0; y < side; y++) {
        noise = noise * 1103515245u + 12345u;
        put(static_cast<int16_t>(x), static_cast<int16_t>(y), noise);
      }
    auto t1 = Clock::now();
    added = resident_bytes() - before;
    picture_complete();
    auto t2 = Clock::now();
    closegraph();
    put_seconds += std::chrono::duration<double>(t1 - t0).count();
    write_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  std::filesystem::remove(file);
  double pixels = static_cast<double>(side) * side;
  if (max_rss) added = static_cast<double>(max_rss_kib() - rss_before) * 1024;
  state.counters[max_rss ? "maxrss_MiB_added" : "resident_MiB_added"] = added / (1024 * 1024);
  state.counters["bytes_per_pixel"] = added / pixels;
  state.counters["puts/s"] = pixels * static_cast<double>(state.iterations()) / put_seconds;
  state.counters["write_s"] = write_seconds / static_cast<double>(state.iterations());
  state.counters["write_MB/s"] = pixels * file_bytes / 1e6 * static_cast<double>(state.iterations()) / write_seconds;
}

void BM_large_picture_to_a_file(benchmark::State& state) {
  picture_to_a_file(state, side, nullptr, true, 0.5, [](int16_t x, int16_t y, uint32_t noise) {
    putpixel(x, y, static_cast<int16_t>((x / 64 + y / 64) % 15 + 1 + (noise >> 31)));
  });
}
BENCHMARK(BM_large_picture_to_a_file)->Unit(benchmark::kSecond)->Iterations(1);

// The same of a picture in 24-bit colour (another colouring than the
// classic), of 8192 x 8192, its pixels put with putpixel_rgb: the file in
// 8-bit RGB, three bytes a pixel held.
void BM_large_rgb_picture_to_a_file(benchmark::State& state) {
  platform::Picture p{'p', 0, 0, -4, 4, -3, 3, 50, 100};
  p.colours = platform::Colours::smooth;
  picture_to_a_file(state, 8192, &p, false, 3, [](int16_t x, int16_t y, uint32_t noise) {
    putpixel_rgb(x, y, static_cast<uint32_t>(x / 32) << 16 | static_cast<uint32_t>(y / 32) << 8 | (noise >> 29));
  });
}
BENCHMARK(BM_large_rgb_picture_to_a_file)->Unit(benchmark::kSecond)->Iterations(1);

// A sixel image of a band of a picture in 24-bit colour, 1280 x 720: the
// registers fitted to it (a smooth picture of thousands of colours, cut
// into 256; and one of 200 colours, each its own register) and the bytes.
void BM_sixel_of_a_picture_in_colour(benchmark::State& state) {
  constexpr int width = 1280, height = 720;
  const bool smooth = state.range(0) == 0;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      pixels[static_cast<size_t>(y) * width + x] =
          smooth ? static_cast<uint32_t>(x * 255 / width) << 16 | static_cast<uint32_t>(y * 255 / height) << 8 | 0x40
                 : static_cast<uint32_t>((x / 16 + y / 16) % 200) * 0x010305u;
  platform::RgbGrid grid{pixels, width, height};
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    platform::append_sixel(out, grid, 0, width, height);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(smooth ? "smooth, median cut" : "200 colours, exact");
}
BENCHMARK(BM_sixel_of_a_picture_in_colour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
