// The terminal as a graphics screen: each character cell shows two pixels
// (an upper half block with its foreground above and its background below),
// or one pixel as a coloured blank where the terminal cannot show the block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screens/screen.h"
#include "platform/terminal/description.h"
#include "platform/terminal/session.h"

namespace platform {

// The screen's view of the terminal's description (terminal_setup), and
// what the screen itself is opened with.
struct TerminalSetup {
  int fd = 1;
  int columns = 80;
  int rows = 24;
  TerminalColours colours = TerminalColours::palette256;
  bool half_blocks = true;
  // Where the terminal has no alternate screen (the Linux console), the
  // picture is drawn on its one screen, and cleared from it at the close.
  bool alternate_screen = true;
  bool entered = false;  // the picture's modes are set already (by the questions to the terminal)
  // The explorer's screen: the mouse reported (SGR, buttons and drags)
  // while the picture is on, and the last row kept for its status line.
  bool explore = false;
  // The grid asked for (--size), drawn from the top left corner whatever
  // the terminal's size, what does not fit left out; 0: the terminal's own.
  int width = 0, height = 0;
  // A picture in 24-bit colour: four bytes a pixel instead of one, each
  // shown in its colour where the terminal has direct colour, else as the
  // nearest of its palette's (256 or 16).
  bool rgb = false;
};

// The setup of the terminal described: its size (80 x 24 where the kernel
// tells none), half blocks where the locale's characters are UTF-8, its
// colours, whether it has an alternate screen, whether the questions set
// the picture's modes.
TerminalSetup terminal_setup(const TerminalDescription& terminal);

// The nearest entry of the 256-colour palette (16 to 255) to each colour.
int nearest_256(int index);
// The same of a colour of 24-bit, 0xRRGGBB (of two as near, the lower); and
// the nearest of the 16 VGA colours.
int nearest_256_rgb(uint32_t rgb);
int nearest_16_rgb(uint32_t rgb);

class TerminalScreen final : public TerminalCellScreen {
 public:
  explicit TerminalScreen(const TerminalSetup& setup);
  ~TerminalScreen() override;

  int16_t maxx() const override { return static_cast<int16_t>(width_ - 1); }
  int16_t maxy() const override { return static_cast<int16_t>(height_ - 1); }
  int16_t maxcolor() const override;
  void put(int16_t x, int16_t y, int16_t color) override;
  void put_rgb(int16_t x, int16_t y, uint32_t rgb) override;
  void service() override;
  void flush() override;
  bool pixel_of_cell(int column, int row, int16_t& x, int16_t& y) const override;

  // Paints everything again from the buffer, on a terminal that now has
  // columns x rows cells: the grid stays as it was opened, and what does
  // not fit is left out. With reenter, the terminal is first set up for
  // the picture again, as after a stop.
  void redraw(int columns, int rows, bool reenter);

 private:
  // The cells of the grid, its pixels, and the pixels its rows of cells
  // hold, for a setup.
  struct Cells;
  static Cells cells_of(const TerminalSetup& setup);
  TerminalScreen(const TerminalSetup& setup, const Cells& cells);
  // The cells show what they showed; the colours in force are now told
  // apart as 24-bit colours.
  void rgb_taken() override { fg_ = bg_ = -1; }
  void mark_all();
  // The rows of cells of the grid on the terminal now: those that fit, above
  // the explorer's status line.
  int rows_shown() const;
  void mark_dirty(int16_t x, int16_t y);
  void paint_cell(int row, int col);
  // What a pixel is shown as: its colour index; in 24-bit colour, its
  // colour on a terminal of direct colour, else its palette's entry.
  int shown(size_t pixel) const;
  void set_colours(int fg, int bg);
  int columns_now() const override { return session_.columns(); }
  std::string code_of(int shown, bool background) const;

  TerminalSetup setup_;
  int columns_, rows_;             // the cells of the grid
  int width_, height_;             // the pixel grid
  std::vector<uint8_t> dirty_;     // per cell
  int dirty_min_ = 0, dirty_max_ = -1;  // columns with dirty cells
  int fg_ = -1, bg_ = -1;              // colours in force on the terminal, as shown()
  int cursor_row_ = -1, cursor_col_ = -1;
  std::string fg_codes_[16], bg_codes_[16];
  TerminalSession session_;  // last: the terminal is set up once all the rest is there
};

}  // namespace platform
