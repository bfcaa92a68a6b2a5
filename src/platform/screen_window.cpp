// The graphics screen in a desktop window (X11 or Wayland, through SDL2):
// a 640 x 480 grid in the 16 VGA colours, shown at the largest whole scale
// that fits, letterboxed in black when the window is resized.
//
// The screen keeps its own picture: put() writes a pixel buffer and marks
// the rectangle that changed; service(), called every millisecond or so
// while the program draws or waits, takes the window's events often enough
// to keep it responsive and shows the changes about 60 times a second;
// flush() shows everything at once, before every wait for a key. Keys
// typed in the window go into the console's one key queue.
//
// Everything runs on the program's one thread, the one that opened SDL.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keys_sdl.h"
#include "platform/palette.h"
#include "platform/screen.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int grid_width = 640;
constexpr int grid_height = 480;
constexpr const char* title = "exponentielle Iteration";

// Events are taken at least this often while drawing, so that keys are seen
// at once and the desktop never takes the window for hung.
constexpr auto pump_interval = std::chrono::milliseconds(4);
// Changes are shown at about 60 frames a second. No vsync: a covered or
// minimised window would stall every present.
constexpr auto frame_interval = std::chrono::microseconds(16667);

// The key a close request gives: it ends a picture as any key does.
constexpr int16_t close_key = 27;

constexpr uint32_t argb(Rgb c) {
  return 0xff000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

struct DestroyWindow {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct DestroyRenderer {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct DestroyTexture {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, DestroyWindow>;
using RendererPtr = std::unique_ptr<SDL_Renderer, DestroyRenderer>;
using TexturePtr = std::unique_ptr<SDL_Texture, DestroyTexture>;

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// SDL's video, held for as long as the window is open.
class Video {
 public:
  Video() = default;
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;
  ~Video() {
    if (open_) SDL_Quit();
  }

  // Starts SDL's video on a desktop display; false when there is none.
  bool open() {
    // The program's own handling of SIGINT and SIGTERM restores the
    // terminal and ends the program; SDL must not turn them into events.
    if (!SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE)) return false;
    // Only a desktop gives a window: Wayland or X11, where the environment
    // names one, and never the console's framebuffer. A driver named in
    // SDL_VIDEODRIVER is taken as asked (the benchmarks use the offscreen
    // one). Asking a library to connect where nothing is named would only
    // have it complain on the terminal.
    if (!std::getenv("SDL_VIDEODRIVER")) {
      std::string drivers;
      if (named("WAYLAND_DISPLAY")) drivers = "wayland";
      if (named("DISPLAY")) drivers += drivers.empty() ? "x11" : ",x11";
      if (drivers.empty()) return false;
      if (!SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str())) return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      SDL_Quit();
      return false;
    }
    open_ = true;
    return true;
  }

 private:
  bool open_ = false;
};

// The largest whole scale at which the grid fits the desktop.
int desktop_scale() {
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
    area.w = mode.w;
    area.h = mode.h;
  }
  return std::max(1, std::min(area.w / grid_width, area.h / grid_height));
}

class WindowScreen final : public Screen {
 public:
  WindowScreen() : pixels_(static_cast<size_t>(grid_width) * grid_height, black) {}
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;
  ~WindowScreen() override = default;  // texture, renderer, window, then video

  // Opens the window, black; false, with everything undone, when it cannot.
  bool open() {
    if (!video_.open()) return false;
    int scale = desktop_scale();
    window_.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   grid_width * scale, grid_height * scale,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) return false;
    // The first renderer that works, accelerated where there is one; none
    // with vsync.
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) return false;
    // A whole scale of the grid, centred, whatever the window's size in
    // pixels (on a HiDPI display, more than its size in points).
    if (SDL_RenderSetLogicalSize(renderer_.get(), grid_width, grid_height) != 0) return false;
    if (SDL_RenderSetIntegerScale(renderer_.get(), SDL_TRUE) != 0) return false;
    if (!make_texture()) return false;
    SDL_StartTextInput();
    mark_all();
    return show();
  }

  int16_t maxx() const override { return grid_width - 1; }
  int16_t maxy() const override { return grid_height - 1; }
  int16_t maxcolor() const override { return palette_maxcolor; }

  void put(int16_t x, int16_t y, int16_t color) override {
    if (x < 0 || x >= grid_width || y < 0 || y >= grid_height) return;
    pixels_[static_cast<size_t>(y) * grid_width + x] = colours_[palette_index(color)];
    dirty_x0_ = std::min<int>(dirty_x0_, x);
    dirty_x1_ = std::max<int>(dirty_x1_, x);
    dirty_y0_ = std::min<int>(dirty_y0_, y);
    dirty_y1_ = std::max<int>(dirty_y1_, y);
  }

  void service() override {
    auto now = Clock::now();
    if (now >= next_pump_) {
      pump();
      next_pump_ = now + pump_interval;
    }
    if ((dirty() || stale_) && now >= next_frame_) show();
  }

  void flush() override {
    pump();
    show();
  }

  bool has_keyboard() const override { return true; }

 private:
  static constexpr uint32_t black = argb(vga_palette[0]);

  bool dirty() const { return dirty_x0_ <= dirty_x1_; }

  void mark_all() {
    dirty_x0_ = dirty_y0_ = 0;
    dirty_x1_ = grid_width - 1;
    dirty_y1_ = grid_height - 1;
  }

  bool make_texture() {
    texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, grid_width, grid_height));
    if (!texture_) return false;
    return SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest) == 0;
  }

  // Takes every waiting event of the window.
  void pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_TEXTINPUT:
        case SDL_KEYDOWN:
          for (WindowKey k : window_keys(event)) {
            if (k.code == 0)
              push_extended_key(k.scan);
            else
              push_key(k.code);
          }
          break;
        case SDL_QUIT:
          close_requested();
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_requested();
          // Exposed, resized, restored: the window shows the buffer anew.
          stale_ = true;
          break;
        case SDL_RENDER_DEVICE_RESET:
          // The texture went with the device: make it again, then refill it.
          if (make_texture()) mark_all();
          stale_ = true;
          break;
        case SDL_RENDER_TARGETS_RESET:
          stale_ = true;
          break;
        default:
          break;
      }
    }
  }

  // One close request is one key, however many events the desktop sends.
  void close_requested() {
    if (closing_) return;
    closing_ = true;
    push_key(close_key);
  }

  // Copies the changed rectangle into the texture and shows the whole grid.
  // What fails stays to be shown at the next frame.
  bool show() {
    next_frame_ = Clock::now() + frame_interval;
    if (!texture_ && !make_texture()) return false;
    if (dirty()) {
      SDL_Rect r{dirty_x0_, dirty_y0_, dirty_x1_ - dirty_x0_ + 1, dirty_y1_ - dirty_y0_ + 1};
      const uint32_t* first = &pixels_[static_cast<size_t>(r.y) * grid_width + r.x];
      if (SDL_UpdateTexture(texture_.get(), &r, first, grid_width * 4) != 0) return false;
      dirty_x0_ = dirty_y0_ = grid_width;
      dirty_x1_ = dirty_y1_ = -1;
      stale_ = true;  // the texture holds more than the window shows
    }
    SDL_Renderer* r = renderer_.get();
    if (SDL_SetRenderDrawColor(r, 0, 0, 0, SDL_ALPHA_OPAQUE) != 0) return false;
    if (SDL_RenderClear(r) != 0) return false;
    if (SDL_RenderCopy(r, texture_.get(), nullptr, nullptr) != 0) return false;
    SDL_RenderPresent(r);
    stale_ = false;
    return true;
  }

  static constexpr std::array<uint32_t, 16> colours_ = [] {
    std::array<uint32_t, 16> c{};
    for (size_t i = 0; i < c.size(); i++) c[i] = argb(vga_palette[i]);
    return c;
  }();

  Video video_;  // first made, last gone
  WindowPtr window_;
  RendererPtr renderer_;
  TexturePtr texture_;
  std::vector<uint32_t> pixels_;  // the grid, as ARGB
  int dirty_x0_ = grid_width, dirty_x1_ = -1, dirty_y0_ = grid_height, dirty_y1_ = -1;
  bool stale_ = false;    // the window must be shown anew
  bool closing_ = false;  // a close request was made a key
  Clock::time_point next_pump_{};
  Clock::time_point next_frame_{};
};

}  // namespace

std::unique_ptr<Screen> open_window_screen() {
  auto screen = std::make_unique<WindowScreen>();
  if (!screen->open()) return nullptr;
  return screen;
}

}  // namespace platform
