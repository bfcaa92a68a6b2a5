// The screens' room: every graphics screen behind the graphics services
// (half blocks, graphics terminal, window, none), each behind the Screen
// below, the choice of the terminal's screen (terminal_choice.cpp) and the
// window's answer to the X library's errors (x_errors.h). It may include
// the images (the palette, the encoders), the run (the picture, the
// settings), the terminal and the keys.
//
// The graphics screen behind the graphics services: one kind per file,
// chosen when the run opens the screen; the tests bring one of their own,
// in memory (tests/support).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/images/image_encode.h"
#include "platform/keys/key_queue.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"

namespace platform {

class Screen {
 public:
  virtual ~Screen() = default;

  virtual int16_t maxx() const = 0;
  virtual int16_t maxy() const = 0;
  virtual int16_t maxcolor() const = 0;

  // Sets one pixel of the screen's own buffer; what is shown follows later.
  virtual void put(int16_t x, int16_t y, int16_t color) = 0;
  // Sets one pixel of a picture in 24-bit colour, rgb = 0xRRGGBB: on a
  // screen opened for such a picture (which then shows a colour index put
  // as its VGA colour); left out on one opened for a classic picture.
  virtual void put_rgb(int16_t /*x*/, int16_t /*y*/, uint32_t /*rgb*/) {}
  // The colour of one pixel of that buffer (its palette index, as the
  // screen shows it), for the explorer, which keeps no copy of the screen;
  // 0 on a screen that keeps no pixels.
  virtual int16_t at(int16_t /*x*/, int16_t /*y*/) const { return 0; }
  // A screen opened for a picture in 24-bit colour keeps its pixels so
  // (rgb), and rgb_at tells the colour of one, 0xRRGGBB (0 elsewhere). The
  // explorer, whose views may change their colouring, has a screen opened
  // for a classic picture take such pixels from then on (take_rgb): each
  // pixel kept as its VGA colour, so that it shows as it did, and four
  // bytes a pixel from then on; false, and the screen as it was, where
  // their memory cannot be had (or the screen keeps no pixels).
  virtual bool rgb() const { return false; }
  virtual uint32_t rgb_at(int16_t /*x*/, int16_t /*y*/) const { return 0; }
  virtual bool take_rgb() { return rgb(); }

  // Called every millisecond or so while drawing, and by the run's loop
  // each time its wait for input wakes: shows what is due at the screen's
  // own rate and keeps the screen responsive.
  virtual void service() = 0;

  // Shows everything drawn so far; called before every wait for a key.
  virtual void flush() = 0;

  // Column x is drawn whole, and every column of the picture before it.
  virtual void column_drawn(int16_t /*x*/) {}

  // Every column of the picture has been drawn; called before the wait for
  // the last key. A picture ended early by a key never gets it.
  virtual void complete() {}

  // A screen drawn for no one to see (a picture for a file only) takes no
  // keys: no key ends its drawing, and no wait for a key waits.
  virtual bool takes_keys() const { return true; }

  // For the explorer: the line below the picture (the terminal's spare row,
  // the window's title), and the pixel under a cell the terminal's mouse
  // reports (false where the screen has no such cells).
  virtual void status(std::string_view /*text*/) {}
  // The cells that line has room for now (0: no limit, as in the window's
  // title, whose font is the window manager's), and whether that changed
  // since the last line was given: it is then to be made again.
  virtual int status_width() const { return 0; }
  virtual bool status_stale() const { return false; }
  virtual bool pixel_of_cell(int /*column*/, int /*row*/, int16_t& /*x*/, int16_t& /*y*/) const { return false; }
  // A screen whose grid may follow its size (the window): the grid its size
  // asks for now, once; and the grid made so, black (false where it cannot
  // be had, and the grid stays).
  virtual bool grid_wanted(int& /*width*/, int& /*height*/) { return false; }
  virtual bool grid_pending() const { return false; }  // grid_wanted has one to give
  virtual bool set_grid(int /*width*/, int /*height*/) { return false; }

  // A screen with a keyboard of its own (a window) gives a descriptor that
  // is readable while it has keys (or a grid) to give: the run's wait for
  // input sleeps on it beside the input, and takes what was typed, keys
  // and the mouse in the order typed, from the screen's own list straight
  // into the one queue (take_input; true where anything was taken). -1 for
  // a screen without one.
  virtual int keyboard_fd() const { return -1; }
  bool has_keyboard() const { return keyboard_fd() >= 0; }
  virtual bool take_input(KeyQueue& /*queue*/) { return false; }
};

// What opening a screen throws where the memory for its grid of width x
// height pixels cannot be had, with everything it changed undone.
struct GridUnheld : std::bad_alloc {
  GridUnheld(int width, int height) : width(width), height(height) {}
  const char* what() const noexcept override { return "the grid cannot be held"; }
  int width, height;
};

// The colour of pixel (x, y) of a buffer of width x height, row after row:
// a colour index a byte each, or a 24-bit colour; 0 off the grid.
template <class Pixel>
Pixel grid_pixel(const std::vector<Pixel>& pixels, int width, int height, int x, int y) {
  if (x < 0 || x >= width || y < 0 || y >= height) return 0;
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}
inline int16_t pixel_at(const std::vector<uint8_t>& pixels, int width, int height, int x, int y) {
  return grid_pixel(pixels, width, height, x, y);
}

// The explorer's status line on a terminal: its text, whether it is still
// to be written, and the terminal's width when it was given (a line given
// for another width is to be fitted again).
struct StatusLine {
  std::string text;
  bool dirty = false;
  int columns = 0;
  void set(std::string_view line, int now_columns) {
    columns = now_columns;
    if (line == text) return;
    text = line;
    dirty = true;
  }
  bool stale(int now_columns) const { return columns > 0 && columns != now_columns; }
};

// count bytes of value, for a screen's grid of width x height; or GridUnheld.
inline std::vector<uint8_t> grid_bytes(size_t count, uint8_t value, int width, int height) {
  try {
    return std::vector<uint8_t>(count, value);
  } catch (const std::bad_alloc&) {
    throw GridUnheld(width, height);
  }
}

// The same of count colours of 24-bit, for a picture in 24-bit colour.
inline std::vector<uint32_t> grid_colours(size_t count, int width, int height) {
  try {
    return std::vector<uint32_t>(count, 0);
  } catch (const std::bad_alloc&) {
    throw GridUnheld(width, height);
  }
}

// The colours of a buffer of colour indices, each as its VGA colour; or
// GridUnheld.
inline std::vector<uint32_t> grid_colours_of(const std::vector<uint8_t>& pixels, int width, int height) {
  std::vector<uint32_t> colours = grid_colours(pixels.size(), width, height);
  for (size_t i = 0; i < pixels.size(); i++)
    colours[i] = rgb_value(vga_palette[static_cast<size_t>(palette_index(pixels[i]))]);
  return colours;
}

// A screen on the cells of the controlling terminal (half blocks, or a
// graphics terminal's images): its own buffer of the grid, a colour index a
// byte a pixel or, for a picture in 24-bit colour (from the start, or from
// take_rgb on), 0xRRGGBB four bytes a pixel; and the explorer's status line
// on its last row, fitted to the terminal's columns now.
class TerminalCellScreen : public Screen {
 public:
  // Never copied: each holds the terminal while it is open.
  TerminalCellScreen(const TerminalCellScreen&) = delete;
  TerminalCellScreen& operator=(const TerminalCellScreen&) = delete;

  int16_t at(int16_t x, int16_t y) const override {
    return rgb_on_ ? 0 : grid_pixel(pixels_, grid_width_, grid_height_, x, y);
  }
  bool rgb() const override { return rgb_on_; }
  uint32_t rgb_at(int16_t x, int16_t y) const override {
    return rgb_on_ ? grid_pixel(rgb_, grid_width_, grid_height_, x, y) : 0;
  }
  bool take_rgb() override {
    if (rgb_on_) return true;
    try {
      rgb_ = grid_colours_of(pixels_, grid_width_, grid_height_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    rgb_on_ = true;
    pixels_ = std::vector<uint8_t>();
    rgb_taken();
    return true;
  }
  void status(std::string_view text) override { status_.set(text, columns_now()); }
  int status_width() const override { return columns_now(); }
  bool status_stale() const override { return status_.stale(columns_now()); }

 protected:
  // The buffer of a grid of width x height, of count pixels (the cells'
  // rows may hold a row of pixels more than the grid), in 24-bit colour or
  // not; or GridUnheld.
  TerminalCellScreen(int width, int height, size_t count, bool rgb)
      : pixels_(rgb ? std::vector<uint8_t>() : grid_bytes(count, 0, width, height)),
        rgb_(rgb ? grid_colours(count, width, height) : std::vector<uint32_t>()),
        rgb_on_(rgb),
        grid_width_(width),
        grid_height_(height) {}

  // The terminal's columns now.
  virtual int columns_now() const = 0;
  // The pixels are in 24-bit colour from now on, each as its index's VGA
  // colour showed it.
  virtual void rgb_taken() {}

  std::vector<uint8_t> pixels_;  // colour index per pixel, row after row (none in 24-bit colour)
  std::vector<uint32_t> rgb_;    // 24-bit colour per pixel (only in 24-bit colour)
  bool rgb_on_;                  // the pixels are in 24-bit colour
  StatusLine status_;            // the explorer's line, below the grid

 private:
  int grid_width_, grid_height_;
};

// What the run opens the terminal's screens with: its settings (the
// explorer's screen or not, the grid of --size, the graphics asked for),
// its queue, which takes the keys typed while the terminal is asked
// questions (the answers come on the keyboard's input), and the writer of
// iTerm2's images, which the files' room above the screens has; and
// whether the picture is in 24-bit colour (its colouring not the classic
// one): only then does the screen take the memory for such pixels.
struct TerminalNeeds {
  const Settings& settings;
  KeyQueue& typed;
  PngBandWriter png = nullptr;
  PngRgbBandWriter png_rgb = nullptr;
  bool rgb = false;
};

// The kinds, each null when its screen cannot be had here (and throwing
// GridUnheld where its grid cannot be held). The window has a grid of
// width x height, and for the explorer (explore) the mouse and a grid that
// follows its size, its pixels in 24-bit colour for such a picture (rgb); the screen without a display draws the picture for a
// file only, at its grid and columns, and shows the progress on standard
// error where that is a terminal.
std::unique_ptr<Screen> open_terminal_screen(const TerminalNeeds& needs);
std::unique_ptr<Screen> open_window_screen(int width = default_width, int height = default_height,
                                           bool explore = false, bool rgb = false);
std::unique_ptr<Screen> open_no_screen(const Picture& picture);

}  // namespace platform
