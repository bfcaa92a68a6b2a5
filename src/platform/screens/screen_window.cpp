// The graphics screen in a desktop window (X11 or Wayland, through SDL2):
// a grid of 640 x 480 (or the size asked for) in the 16 VGA colours (or in
// 24-bit colour, for a picture of another colouring than the classic), shown
// at the largest whole scale that fits the desktop, letterboxed in black
// when the window is resized. A grid larger than the desktop is shown
// reduced to fit, each pixel shown the one of the grid that falls there.
//
// The window has a thread of its own, which opens SDL, takes the window's
// events as they come and shows the picture about 60 times a second while
// it changes: neither a long orbit nor a slow present (a software renderer
// copying megabytes a frame) holds the other up. The program's thread only
// writes pixels into the screen's buffer (put), and its run's wait for
// input takes the keys typed in the window from the window's list straight
// into the one key queue (take_input). flush(), before every wait for a
// key, waits until the whole picture is shown.
//
// At rest both threads sleep until something comes: the window's thread in
// SDL's wait for events, which the program's thread ends by an event of its
// own (a frame asked for, a title, the end, the first pixel put after a
// frame), and the program's thread in the run's wait for input, which
// watches a descriptor that the window's thread makes readable when it has
// keys (or a grid) for it.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys/key_queue.h"
#include "platform/keys/keys_sdl.h"
#include "platform/images/image_encode.h"
#include "platform/images/palette.h"
#include "platform/screens/screen.h"
#include "platform/screens/x_errors.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* title = "exponentielle Iteration";

// Changes are shown at about 60 frames a second. No vsync: a covered or
// minimised window would stall every present.
constexpr auto frame_interval = std::chrono::microseconds(16667);
// And shown again now and then when nothing changed, for a while after the
// desktop last told of the window (opened, mapped, exposed, resized): a
// frame presented while the desktop was still resizing or mapping the
// window may never reach the screen, and no event would tell. A window at
// rest after that is shown again only when an event asks for it.
constexpr auto refresh_interval = std::chrono::milliseconds(250);
constexpr auto settle_time = std::chrono::seconds(1);
// How long a flush waits for its frame before the program goes on anyway.
constexpr auto flush_limit = std::chrono::seconds(2);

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

// A descriptor that one thread makes readable and another empties again
// (an eventfd), above the standard three even when they were closed at the
// start; -1 where it could not be had.
class Readable {
 public:
  Readable() {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0 && fd <= STDERR_FILENO) {
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      ::close(fd);
      fd = moved;
    }
    fd_ = fd;
  }
  ~Readable() {
    if (fd_ >= 0) ::close(fd_);
  }
  Readable(const Readable&) = delete;
  Readable& operator=(const Readable&) = delete;

  int fd() const { return fd_; }
  void raise() const {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
  void clear() const {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
  }

 private:
  int fd_ = -1;
};

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// An X server that goes away takes the window with it. The X library's own
// answer is exit() from the window's thread, whose destructors then pull
// the screen away under the renderer (and join the window's thread from
// itself); this ends the program at once instead, the terminal given back
// first, and says so on standard error. The status says it did not end as
// it should.
int x_connection_lost(void* /*display*/) {
  end_program_now(1, "expiter: the X server of the window went away\n");
}

void watch_x_connection() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // SDL has loaded the library: this finds it, and keeps it loaded.
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using Handler = int (*)(void*);
  auto set_handler = reinterpret_cast<Handler (*)(Handler)>(::dlsym(x11, "XSetIOErrorHandler"));
  if (set_handler) set_handler(x_connection_lost);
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
    pass_over_events_to_gone_windows();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      SDL_Quit();
      return false;
    }
    open_ = true;
    watch_x_connection();
    return true;
  }

 private:
  bool open_ = false;
};

// The grid, and the picture the window shows of it: the grid itself, or a
// reduced one where the grid is larger than the desktop.
struct Grid {
  int width, height;
  int shown_width, shown_height;
};

SDL_Rect desktop_area() {
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return {0, 0, 640, 480};
    area.w = mode.w;
    area.h = mode.h;
  }
  return area;
}

// What the window's thread owns: SDL's video, the window, its renderer and
// the texture the picture is copied into, made in this order and undone in
// the reverse one.
struct Window {
  Video video;
  WindowPtr window;
  RendererPtr renderer;
  TexturePtr texture;
  int scale = 1;  // the whole scale the window opened at

  bool open(Grid& grid) {
    if (!video.open()) return false;
    // The largest whole scale at which the grid fits the desktop; or, where
    // it does not fit at all, the grid reduced to fit.
    SDL_Rect area = desktop_area();
    int scale = std::min(area.w / grid.width, area.h / grid.height);
    grid.shown_width = grid.width;
    grid.shown_height = grid.height;
    if (scale < 1) {
      double f = std::min(static_cast<double>(area.w) / grid.width, static_cast<double>(area.h) / grid.height);
      grid.shown_width = std::max(1, static_cast<int>(grid.width * f));
      grid.shown_height = std::max(1, static_cast<int>(grid.height * f));
      scale = 1;
    }
    this->scale = scale;
    window.reset(SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  grid.shown_width * scale, grid.shown_height * scale,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
    if (!window) return false;
    // The first renderer that works, accelerated where there is one; none
    // with vsync.
    renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
    if (!renderer) return false;
    // A whole scale of the grid, centred, whatever the window's size in
    // pixels (on a HiDPI display, more than its size in points).
    if (SDL_RenderSetLogicalSize(renderer.get(), grid.shown_width, grid.shown_height) != 0) return false;
    if (SDL_RenderSetIntegerScale(renderer.get(), SDL_TRUE) != 0) return false;
    if (!make_texture(grid)) return false;
    // Shown only now: a renderer that needs a window of another kind (one
    // for OpenGL) destroys the window and makes it anew, and the desktop
    // would show a first window that vanishes for a second one.
    SDL_ShowWindow(window.get());
    SDL_StartTextInput();
    return true;
  }

  bool make_texture(const Grid& grid) {
    texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, grid.shown_width, grid.shown_height));
    if (!texture) return false;
    return SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest) == 0;
  }
};

// The pixels of a grid, black: colour indices, a byte each; or for a
// picture in 24-bit colour (rgb) colours, four bytes each (0xRRGGBB).
struct GridPixels {
  std::unique_ptr<std::atomic<uint8_t>[]> indices;
  std::unique_ptr<std::atomic<uint32_t>[]> colours;

  GridPixels() = default;
  GridPixels(int width, int height, bool rgb) {
    size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (rgb) {
      colours.reset(new std::atomic<uint32_t>[size]);
      for (size_t i = 0; i < size; i++) colours[i].store(0, std::memory_order_relaxed);
    } else {
      indices.reset(new std::atomic<uint8_t>[size]);
      for (size_t i = 0; i < size; i++) indices[i].store(0, std::memory_order_relaxed);
    }
  }
};

class WindowScreen final : public Screen {
 public:
  // One byte a pixel, its colour index: a large grid takes no more; four
  // for a picture in 24-bit colour.
  WindowScreen(int width, int height, bool explore, bool rgb)
      : explore_(explore), rgb_(rgb), grid_{width, height, width, height}, pixels_(width, height, rgb) {}
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  ~WindowScreen() override {
    stop_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
  }

  // Opens the window, black; false, with everything undone, when it cannot.
  bool open() {
    if (keys_ready_.fd() < 0) return false;
    std::promise<bool> opened;
    std::future<bool> result = opened.get_future();
    // Signals are for the program's thread, whose handlers restore the
    // terminal: the window's thread starts with all of them blocked.
    {
      SignalsBlocked blocked;
      if (!blocked.blocked()) return false;
      try {
        thread_ = std::thread([this, &opened] {
          // Nothing of the window's own needs much memory; what little
          // cannot be had ends the program, as the X server's end does.
          try {
            run(opened);
          } catch (const std::bad_alloc&) {
            end_program_now(1, "expiter: not enough memory for the window\n");
          }
        });
      } catch (const std::system_error&) {
      }
    }
    if (!thread_.joinable()) return false;
    if (result.get()) return true;
    thread_.join();
    return false;
  }

  int16_t maxx() const override { return static_cast<int16_t>(grid_.width - 1); }
  int16_t maxy() const override { return static_cast<int16_t>(grid_.height - 1); }
  int16_t maxcolor() const override { return palette_maxcolor; }

  void put(int16_t x, int16_t y, int16_t color) override {
    if (rgb_) {
      put_rgb(x, y, rgb_value(vga_palette[static_cast<size_t>(palette_index(color))]));
      return;
    }
    if (x < 0 || x >= grid_.width || y < 0 || y >= grid_.height) return;
    pixels_.indices[static_cast<size_t>(y) * static_cast<size_t>(grid_.width) + static_cast<size_t>(x)].store(
        static_cast<uint8_t>(palette_index(color)), std::memory_order_relaxed);
    note_change();
  }

  void put_rgb(int16_t x, int16_t y, uint32_t rgb) override {
    if (!rgb_ || x < 0 || x >= grid_.width || y < 0 || y >= grid_.height) return;
    pixels_.colours[static_cast<size_t>(y) * static_cast<size_t>(grid_.width) + static_cast<size_t>(x)].store(
        0xff000000u | rgb, std::memory_order_relaxed);
    note_change();
  }

  int16_t at(int16_t x, int16_t y) const override {
    if (rgb_ || x < 0 || x >= grid_.width || y < 0 || y >= grid_.height) return 0;
    return pixels_.indices[static_cast<size_t>(y) * static_cast<size_t>(grid_.width) + static_cast<size_t>(x)].load(
        std::memory_order_relaxed);
  }

  bool rgb() const override { return rgb_; }
  uint32_t rgb_at(int16_t x, int16_t y) const override {
    if (!rgb_ || x < 0 || x >= grid_.width || y < 0 || y >= grid_.height) return 0;
    return pixels_.colours[static_cast<size_t>(y) * static_cast<size_t>(grid_.width) + static_cast<size_t>(x)].load(
               std::memory_order_relaxed) &
           0xffffffu;
  }

  // The pixels in 24-bit colour from now on, each its colour index's VGA
  // colour, made beside the old, which go once the window's thread shows
  // the new (under the lock, as a new grid).
  bool take_rgb() override {
    if (rgb_) return true;
    GridPixels pixels;
    try {
      pixels = GridPixels(grid_.width, grid_.height, true);
    } catch (const std::bad_alloc&) {
      return false;
    }
    size_t size = static_cast<size_t>(grid_.width) * static_cast<size_t>(grid_.height);
    for (size_t i = 0; i < size; i++)
      pixels.colours[i].store(colours_[pixels_.indices[i].load(std::memory_order_relaxed)], std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      std::swap(pixels_, pixels);
      rgb_ = true;
    }
    changed_.store(true);
    wake();
    return true;
  }

  // The window's thread shows the picture at its own rate.
  void service() override {}

  void flush() override {
    // Everything put so far is shown by the first frame the window's
    // thread makes after it has seen this request.
    uint64_t request = flush_requested_.fetch_add(1, std::memory_order_release) + 1;
    wake();
    std::unique_lock lock(mutex_);
    shown_cv_.wait_for(lock, flush_limit, [&] { return flushed_ >= request || ended_; });
  }

  int keyboard_fd() const override { return keys_ready_.fd(); }

  // What was typed in the window, keys and the mouse in the order typed,
  // into the queue; the descriptor emptied until more comes (or a grid).
  bool take_input(KeyQueue& queue) override {
    if (!keys_waiting_.load(std::memory_order_acquire)) return false;
    std::vector<Typed> typed;
    {
      std::lock_guard lock(mutex_);
      typed.swap(keys_);
      keys_ready_.clear();
      keys_waiting_.store(false, std::memory_order_relaxed);
    }
    for (const Typed& t : typed) {
      if (t.is_mouse) queue.add_mouse(t.mouse);
      else queue.add_key(t.key.code == 0 ? Key{0, t.key.scan} : Key{t.key.code, 0});
    }
    return !typed.empty();
  }

  // The explorer's status line in the window's title.
  void status(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      title_ = std::string(title) + " | " + std::string(text);
      title_due_ = true;
    }
    wake();
  }

  bool grid_wanted(int& width, int& height) override {
    std::lock_guard lock(mutex_);
    if (!wanted_due_) return false;
    wanted_due_ = false;
    grid_pending_.store(false, std::memory_order_relaxed);
    width = wanted_width_, height = wanted_height_;
    return true;
  }

  // A new grid, black. The program's thread is the only one to write the
  // grid and the pixels; the window's thread reads them under the lock.
  bool set_grid(int width, int height) override {
    GridPixels pixels;
    try {
      pixels = GridPixels(width, height, rgb_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      std::swap(pixels_, pixels);
      grid_ = Grid{width, height, width, height};
      regrid_ = true;
    }
    changed_.store(true);
    wake();
    return true;  // the old pixels go here, out of the window thread's reach
  }

  bool grid_pending() const override { return grid_pending_.load(std::memory_order_acquire); }

  bool pixel_of_cell(int column, int row, int16_t& x, int16_t& y) const override {
    if (column < 0 || column >= grid_.width || row < 0 || row >= grid_.height) return false;
    x = static_cast<int16_t>(column);
    y = static_cast<int16_t>(row);
    return true;
  }

 private:
  // -- the program's thread ---------------------------------------------------

  // The first pixel since the last frame wakes the window's thread where
  // it sleeps. (Sequentially consistent, as its going to sleep: either it
  // sees this change, or this sees it asleep.)
  void note_change() {
    if (!changed_.load(std::memory_order_relaxed)) {
      changed_.store(true);
      if (sleeping_.load()) wake();
    }
  }

  // Ends the window's thread's wait for events. SDL_PushEvent is the one
  // call of SDL made from the program's thread: SDL makes it for any thread.
  void wake() {
    std::lock_guard lock(wake_mutex_);
    if (!wakeable_ || wake_pending_) return;
    SDL_Event event{};
    event.type = wake_event_;
    wake_pending_ = SDL_PushEvent(&event) == 1;
  }

  // -- the window's thread ------------------------------------------------------

  void run(std::promise<bool>& opened) {
    Window w;
    bool ok = w.open(grid_);
    if (ok) {
      wake_event_ = SDL_RegisterEvents(1);
      ok = wake_event_ != static_cast<uint32_t>(-1);
      std::lock_guard lock(wake_mutex_);
      wakeable_ = ok;
    }
    opened.set_value(ok);  // the promise is gone after this
    if (!ok) return;
    bool stale = true;  // the window must be shown anew
    Clock::time_point next_frame{}, last_frame{};
    settling_until_ = Clock::now() + settle_time;
    while (!stop_.load()) {
      SDL_Event event;
      int wait = wait_ms(stale, next_frame, last_frame);
      if (wait < 0) {
        sleeping_.store(true);
        if (changed_.load()) wait = wait_ms(stale, next_frame, last_frame);  // a pixel came meanwhile
      }
      bool got = wait < 0 ? SDL_WaitEvent(&event) == 1 : SDL_WaitEventTimeout(&event, wait) == 1;
      sleeping_.store(false);
      if (got) {
        do {
          handle(w, event, stale);
        } while (SDL_PollEvent(&event));
      }
      {
        std::lock_guard lock(mutex_);
        if (title_due_) SDL_SetWindowTitle(w.window.get(), title_.c_str());
        title_due_ = false;
      }
      uint64_t request = flush_requested_.load(std::memory_order_acquire);
      auto now = Clock::now();
      bool due = now >= next_frame &&
                 (stale || changed_.load(std::memory_order_relaxed) ||
                  (now < settling_until_ && now - last_frame >= refresh_interval));
      if (request > flush_seen_ || due) {
        next_frame = now + frame_interval;
        last_frame = now;
        stale = !show(w);
        if (request > flush_seen_) {
          // shown, or not to be shown: the program must not wait forever
          flush_seen_ = request;
          std::lock_guard lock(mutex_);
          flushed_ = request;
          shown_cv_.notify_all();
        }
      }
    }
    {
      std::lock_guard lock(wake_mutex_);  // SDL goes with w, after this
      wakeable_ = false;
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    shown_cv_.notify_all();
  }

  // How long the window's thread may wait for events: until its next frame
  // where one is due (a flush asked for, the window to be shown anew, a
  // change, a refresh while the desktop settles), else (-1) until an event
  // comes.
  int wait_ms(bool stale, Clock::time_point next_frame, Clock::time_point last_frame) const {
    if (flush_requested_.load(std::memory_order_acquire) > flush_seen_) return 0;
    Clock::time_point at = next_frame;
    if (!stale && !changed_.load()) {
      if (last_frame + refresh_interval >= settling_until_) return -1;
      at = std::max(next_frame, last_frame + refresh_interval);
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
  }

  void handle(Window& w, const SDL_Event& event, bool& stale) {
    if (event.type == wake_event_) {
      std::lock_guard lock(wake_mutex_);
      wake_pending_ = false;
      return;
    }
    switch (event.type) {
      case SDL_TEXTINPUT:
      case SDL_KEYDOWN:
        queue(window_keys(event));
        break;
      case SDL_QUIT:
        close_requested();
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEWHEEL:
        if (explore_) mouse(event);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_requested();
        // For the explorer the grid follows the window, at the scale it
        // opened at.
        if (explore_ && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          int width = std::clamp(event.window.data1 / w.scale, 1, static_cast<int>(largest_grid));
          int height = std::clamp(event.window.data2 / w.scale, 1, static_cast<int>(largest_grid));
          std::lock_guard lock(mutex_);
          bool reduced = grid_.shown_width != grid_.width || grid_.shown_height != grid_.height;
          if (!reduced && (width != grid_.width || height != grid_.height || wanted_due_)) {
            wanted_width_ = width, wanted_height_ = height;
            wanted_due_ = true;
            grid_pending_.store(true, std::memory_order_release);
            for_program();
          }
        }
        // Exposed, resized, restored: the window shows the buffer anew.
        stale = true;
        settling_until_ = Clock::now() + settle_time;
        break;
      case SDL_RENDER_DEVICE_RESET:
        // The texture went with the device: make it again.
        {
          std::lock_guard lock(mutex_);
          w.make_texture(grid_);
        }
        stale = true;
        settling_until_ = Clock::now() + settle_time;
        break;
      case SDL_RENDER_TARGETS_RESET:
        stale = true;
        settling_until_ = Clock::now() + settle_time;
        break;
      default:
        break;
    }
  }

  void queue(const std::vector<WindowKey>& keys) {
    if (keys.empty()) return;
    std::lock_guard lock(mutex_);
    for (WindowKey k : keys) keys_.push_back({false, k, {}});
    for_program();
  }

  // Something for the program's thread to take (keys, a grid): its wait
  // for a key wakes. Called with the lock held.
  void for_program() {
    if (keys_waiting_.load(std::memory_order_relaxed)) return;
    keys_waiting_.store(true, std::memory_order_release);
    keys_ready_.raise();
  }

  // The mouse, for the explorer: its place in the grid's pixels (the
  // renderer's logical size is the size shown, and a reduced grid is shown
  // each pixel the one of the grid that falls there). The wheel is at the
  // place of the last move.
  void mouse(const SDL_Event& event) {
    MouseEvent m;
    int x = pointer_x_, y = pointer_y_;
    switch (event.type) {
      case SDL_MOUSEMOTION:
        x = event.motion.x, y = event.motion.y;
        m.action = MouseEvent::Action::motion;
        m.button = event.motion.state & SDL_BUTTON_LMASK ? 0 : 3;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        x = event.button.x, y = event.button.y;
        m.action = event.type == SDL_MOUSEBUTTONDOWN ? MouseEvent::Action::press : MouseEvent::Action::release;
        m.button = event.button.button == SDL_BUTTON_LEFT ? 0 : event.button.button == SDL_BUTTON_MIDDLE ? 1
                   : event.button.button == SDL_BUTTON_RIGHT                                      ? 2
                                                                                                   : 8;
        break;
      case SDL_MOUSEWHEEL:
        if (event.wheel.y == 0) return;
        m.action = MouseEvent::Action::press;
        m.button = (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) == (event.wheel.y > 0) ? 5 : 4;
        break;
      default:
        return;
    }
    pointer_x_ = x, pointer_y_ = y;
    std::lock_guard lock(mutex_);
    // Off the grid (the letterbox, or beyond the window, where a drag's
    // moves and its release still come) the cell is the one just past the
    // grid's edge, which is no pixel: the explorer sees the drag leave the
    // picture, and its end.
    auto cell = [](int at, int shown, int cells) {
      if (at < 0) return -1;
      if (at >= shown) return cells;
      return static_cast<int>(static_cast<long>(at) * cells / shown);
    };
    m.column = static_cast<int16_t>(cell(x, grid_.shown_width, grid_.width));
    m.row = static_cast<int16_t>(cell(y, grid_.shown_height, grid_.height));
    keys_.push_back({true, {}, m});
    for_program();
  }

  // One close request is one key, however many events the desktop sends.
  void close_requested() {
    if (closing_) return;
    closing_ = true;
    queue({{close_key, 0}});
  }

  // Copies the whole grid into the texture and shows it. False when that
  // failed; it is tried again at the next frame.
  bool show(Window& w) {
    changed_.store(false, std::memory_order_relaxed);
    // The grid and its pixels stay while they are copied (the explorer may
    // give the screen a new grid meanwhile).
    std::unique_lock lock(mutex_);
    if (regrid_) {
      regrid_ = false;
      if (SDL_RenderSetLogicalSize(w.renderer.get(), grid_.shown_width, grid_.shown_height) != 0) return false;
      if (!w.make_texture(grid_)) return false;
    }
    if (!w.texture && !w.make_texture(grid_)) return false;
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w.texture.get(), nullptr, &target, &pitch) != 0) return false;
    // Each pixel shown is the grid's pixel that falls there: the grid's
    // own where it is not reduced.
    const Grid& g = grid_;
    for (int y = 0; y < g.shown_height; y++) {
      auto* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + static_cast<size_t>(y) * pitch);
      size_t row = static_cast<size_t>(static_cast<int64_t>(y) * g.height / g.shown_height);
      if (rgb_) {
        const std::atomic<uint32_t>* from = &pixels_.colours[row * static_cast<size_t>(g.width)];
        for (int x = 0; x < g.shown_width; x++) {
          size_t column = static_cast<size_t>(static_cast<int64_t>(x) * g.width / g.shown_width);
          line[x] = from[column].load(std::memory_order_relaxed) | 0xff000000u;
        }
        continue;
      }
      const std::atomic<uint8_t>* from = &pixels_.indices[row * static_cast<size_t>(g.width)];
      for (int x = 0; x < g.shown_width; x++) {
        size_t column = static_cast<size_t>(static_cast<int64_t>(x) * g.width / g.shown_width);
        line[x] = colours_[from[column].load(std::memory_order_relaxed)];
      }
    }
    SDL_UnlockTexture(w.texture.get());
    lock.unlock();
    SDL_Renderer* r = w.renderer.get();
    if (SDL_SetRenderDrawColor(r, 0, 0, 0, SDL_ALPHA_OPAQUE) != 0) return false;
    if (SDL_RenderClear(r) != 0) return false;
    if (SDL_RenderCopy(r, w.texture.get(), nullptr, nullptr) != 0) return false;
    SDL_RenderPresent(r);
    return true;
  }

  static constexpr std::array<uint32_t, 16> colours_ = [] {
    std::array<uint32_t, 16> c{};
    for (size_t i = 0; i < c.size(); i++) c[i] = argb(vga_palette[i]);
    return c;
  }();

  const bool explore_;  // the explorer's window: the mouse, and a grid that follows its size
  // A picture in 24-bit colour (from take_rgb on, for the explorer): written
  // by the program's thread under the lock, read by the window's under it.
  bool rgb_;

  // The grid's size is fixed but for the explorer's new grids (set_grid);
  // the size shown is the window's thread's own.
  Grid grid_;
  GridPixels pixels_;  // the grid, as colour indices or in 24-bit colour
  std::atomic<bool> changed_{false};                 // put since the last frame
  std::atomic<uint64_t> flush_requested_{0};
  std::atomic<bool> keys_waiting_{false};            // and keys_ready_ readable
  std::atomic<bool> grid_pending_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> sleeping_{false};                // the window's thread waits without end
  Readable keys_ready_;
  std::mutex wake_mutex_;  // guards what follows
  bool wakeable_ = false;      // SDL is open, for SDL_PushEvent
  bool wake_pending_ = false;  // a wake event is on its way
  uint32_t wake_event_ = 0;    // its type, fixed once SDL is open
  std::mutex mutex_;  // guards what follows
  std::condition_variable shown_cv_;
  // A key typed, or the mouse (for the explorer).
  struct Typed {
    bool is_mouse;
    WindowKey key;
    MouseEvent mouse;
  };
  std::vector<Typed> keys_;      // typed in the window, not yet in the queue
  std::string title_;            // the title asked for
  int wanted_width_ = 0, wanted_height_ = 0;  // the grid the window's size asks for
  bool wanted_due_ = false;      // and not yet taken
  bool regrid_ = false;          // a new grid, its texture still to be made
  bool title_due_ = false;       // and not yet set
  uint64_t flushed_ = 0;         // the last flush request that is shown
  bool ended_ = false;           // the window's thread has ended

  // The window's thread's own.
  uint64_t flush_seen_ = 0;
  Clock::time_point settling_until_{};  // settle_time after the desktop last told of the window
  bool closing_ = false;  // a close request was made a key
  int pointer_x_ = 0, pointer_y_ = 0;  // the mouse's last place

  std::thread thread_;
};

}  // namespace

std::unique_ptr<Screen> open_window_screen(int width, int height, bool explore, bool rgb) {
  std::unique_ptr<WindowScreen> screen;
  try {
    screen = std::make_unique<WindowScreen>(width, height, explore, rgb);
  } catch (const std::bad_alloc&) {
    throw GridUnheld(width, height);
  }
  if (!screen->open()) return nullptr;
  return screen;
}

}  // namespace platform
