// What the explorer draws over the view, in the box's colour: the outline
// of the box being dragged, the trace of the orbit under the pointer and
// the cross that marks a parameter found;
// and the view's colours where they cover it (Covered), shown again where
// they go. Everywhere else the screen's own buffer shows the view: the
// explorer keeps no copy of the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "explore/passes.h"
#include "explore/view.h"
#include "platform/screens/screen.h"

namespace explore {

// The columns of the screen that one view takes, from column left on, as
// a screen of their own: what the view's passes and what lies over it put
// at its pixel (x, y) goes to the screen's (left + x, y).
class Part final : public platform::Screen {
 public:
  Part(platform::Screen& screen, int left, int width) : screen_(screen), left_(left), width_(width) {}

  int16_t maxx() const override { return static_cast<int16_t>(width_ - 1); }
  int16_t maxy() const override { return screen_.maxy(); }
  int16_t maxcolor() const override { return screen_.maxcolor(); }
  void put(int16_t x, int16_t y, int16_t color) override { screen_.put(column(x), y, color); }
  int16_t at(int16_t x, int16_t y) const override { return screen_.at(column(x), y); }
  void put_rgb(int16_t x, int16_t y, uint32_t rgb) override { screen_.put_rgb(column(x), y, rgb); }
  bool rgb() const override { return screen_.rgb(); }
  uint32_t rgb_at(int16_t x, int16_t y) const override { return screen_.rgb_at(column(x), y); }
  bool take_rgb() override { return screen_.take_rgb(); }
  void service() override { screen_.service(); }
  void flush() override { screen_.flush(); }

 private:
  int16_t column(int16_t x) const { return static_cast<int16_t>(left_ + x); }

  platform::Screen& screen_;
  int left_, width_;
};

// The view's colours where the box and the orbit cover them (the blocks
// shown so far, of this view or of the one before). A pixel covered keeps
// its colour here until it is uncovered, brought up to date by the columns
// shown meanwhile; the pixels are keys column by column (x * height + y),
// each entry the key and the colour: a colour index as the screen took it,
// or a 24-bit colour on a screen in 24-bit colour (a view of a 24-bit
// colouring, or a classic one drawn on such a screen).
class Covered {
 public:
  Covered(int width, int height) : width_(width), height_(height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t key(int x, int y) const {
    return static_cast<uint32_t>(x) * static_cast<uint32_t>(height_) + static_cast<uint32_t>(y);
  }

  // Room for this many pixels more (throws std::bad_alloc where there is
  // none), so that covering them needs no more memory.
  void make_room(size_t more) { under_.reserve(under_.size() + more); }

  // The pixels in the box's colour (on), each keeping the view's colour
  // first; or the view's colours shown again there, and no longer kept.
  void show(platform::Screen& screen, const std::vector<uint32_t>& pixels, bool on);

  // The column of a pass shown: where it painted a pixel kept, that is
  // now the view's colour there.
  void shown(const Workers& workers, Task task);

 private:
  static constexpr int bits = 32;                 // below the key: the colour (0xRRGGBB),
  static constexpr uint64_t indexed = 1u << 24;  // or a colour index,
  static constexpr uint64_t dropped = 1u << 25;  // and the entry to go
  static constexpr uint64_t colour_bits = 0xffffffu;
  static uint64_t entry(uint32_t k, uint64_t colour) { return static_cast<uint64_t>(k) << bits | colour; }
  // The colour of a pixel of the screen, and of a view's, as an entry keeps it.
  static uint64_t colour_of(const platform::Screen& screen, int16_t x, int16_t y) {
    return screen.rgb() ? screen.rgb_at(x, y) : indexed | static_cast<uint64_t>(screen.at(x, y) & 15);
  }
  static uint64_t colour_of(const Workers& workers, int l, int m) {
    return workers.rgb() ? workers.colour(l, m) : indexed | (workers.colour(l, m) & 15);
  }
  // That colour put back on the screen.
  static void put(platform::Screen& screen, int16_t x, int16_t y, uint64_t colour) {
    if (colour & indexed)
      screen.put(x, y, static_cast<int16_t>(colour & 15));
    else
      screen.put_rgb(x, y, static_cast<uint32_t>(colour & colour_bits));
  }
  int16_t x_of(uint32_t k) const { return static_cast<int16_t>(k / static_cast<uint32_t>(height_)); }
  int16_t y_of(uint32_t k) const { return static_cast<int16_t>(k % static_cast<uint32_t>(height_)); }
  // The entry of the pixel among the first n, which are sorted; or null.
  uint64_t* find(uint32_t k, size_t n);

  int width_, height_;
  std::vector<uint64_t> under_;  // sorted by key
};

// The box's outline and the orbit's trace over the view of a grid of width
// x height pixels.
class Overlay {
 public:
  Overlay(int width, int height) : covered_(width, height) {}

  // The column of a pass painted on the screen, its blocks beneath what
  // lies over the view.
  void paint(platform::Screen& screen, const Workers& workers, Task task);

  // Drawn over the view: the orbit's trace, the mark, then the box's
  // outline (where one is given).
  void show(platform::Screen& screen, const PixelBox* box);

  // The outline of the box taken away: the view's colours where it was.
  void hide(platform::Screen& screen, const PixelBox& box);

  // The orbit's trace taken away, and with a view, the trace made of the
  // orbit of the pixel's point, to be shown: false, and no trace, where
  // there is no room for its pixels.
  bool retrace(platform::Screen& screen, const View* view, Pixel pixel);

  // The mark taken away, and with a point, the mark made of the cross about
  // its pixel in the view's parameter plane (none in the dynamic plane), to
  // be shown.
  void remark(platform::Screen& screen, const View& view, const Point* mark);

 private:
  std::vector<uint32_t> outline(const PixelBox& box) const;

  Covered covered_;
  std::vector<uint32_t> orbit_;  // on the orbit's lines: keys of Covered, sorted, each once
  std::vector<uint32_t> mark_;   // on the mark's cross: keys of Covered
};

}  // namespace explore
