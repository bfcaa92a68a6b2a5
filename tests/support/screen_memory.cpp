/*
 * Keeps what is drawn in a shared Canvas, which outlives the screens that draw on it. The
 * factory's lambda holds the canvas too, so screens opened one after another add to the same
 * pixels and counts.
 */
#include "support/screen_memory.h"

namespace platform {
namespace {

class MemoryScreen final : public Screen {
 public:
  explicit MemoryScreen(std::shared_ptr<Canvas> canvas) : canvas_(std::move(canvas)) {
    canvas_->opens++;
  }
  ~MemoryScreen() override { canvas_->closes++; }

  int16_t maxx() const override { return canvas_->maxx; }
  int16_t maxy() const override { return canvas_->maxy; }
  int16_t maxcolor() const override { return canvas_->maxcolor; }

  void put(int16_t x, int16_t y, int16_t color) override {
    Canvas& c = *canvas_;
    c.puts++;
    // A put outside the grid is still counted and reported to on_put, but not stored.
    if (x >= 0 && x <= c.maxx && y >= 0 && y <= c.maxy)
      c.pixels[static_cast<size_t>(y) * (c.maxx + 1) + x] = color;
    // Called after the store, so the callback finds the new colour already in the canvas.
    if (c.on_put) c.on_put(x, y, color);
  }

  void put_rgb(int16_t x, int16_t y, uint32_t rgb) override {
    Canvas& c = *canvas_;
    c.rgb_puts++;
    if (x >= 0 && x <= c.maxx && y >= 0 && y <= c.maxy) c.rgb[static_cast<size_t>(y) * (c.maxx + 1) + x] = rgb;
  }

  int16_t at(int16_t x, int16_t y) const override {
    const Canvas& c = *canvas_;
    return x >= 0 && x <= c.maxx && y >= 0 && y <= c.maxy ? c.at(x, y) : 0;
  }

  void service() override {}
  void flush() override {}

 private:
  std::shared_ptr<Canvas> canvas_;
};

}  // namespace

ScreenFactory memory_screens(std::shared_ptr<Canvas> canvas) {
  return [canvas] { return std::make_unique<MemoryScreen>(canvas); };
}

}  // namespace platform
