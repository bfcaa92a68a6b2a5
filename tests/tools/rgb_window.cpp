// Opens the window screen for a picture in 24-bit colour on the display
// named in DISPLAY, puts a pattern of colours in it (every pixel its own,
// 0xRRGGBB = x * 0x010307 + y * 0x0b0503 + 0x204060, the left half with
// put_rgb, the right half's first column a colour index put, VGA 12), shows
// it whole, says so on standard output and waits for a line on standard
// input; for the window's test, until the program's renderers draw such
// pictures themselves.
//
//   expiter-rgb-window WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>

#include "platform/screens/screen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: expiter-rgb-window WIDTH HEIGHT\n");
    return 2;
  }
  int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  auto screen = platform::open_window_screen(width, height, false, true);
  if (!screen) {
    std::fprintf(stderr, "expiter-rgb-window: no window\n");
    return 3;
  }
  for (int x = 0; x < width; x++)
    for (int y = 0; y < height; y++) {
      auto px = static_cast<int16_t>(x), py = static_cast<int16_t>(y);
      if (x == width / 2) screen->put(px, py, 12);
      else screen->put_rgb(px, py, static_cast<uint32_t>(x * 0x010307 + y * 0x0b0503 + 0x204060) & 0xffffff);
    }
  screen->flush();
  std::printf("shown\n");
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF && c != '\n' && c != '\r') {
  }
  return 0;
}
