// A terminal that shows real pixels as a graphics screen: one grid pixel a
// screen pixel, sent as sixel images, with the kitty graphics protocol or as
// iTerm2's inline images, the picture at the top left of the text area and
// the last text row left free (an image that reached it could scroll the
// screen).
//
// Inside tmux everything of the picture goes to the terminal outside
// through tmux's passthrough, each image with the cursor put at its place
// on that terminal (the pane's origin added), so that nothing of tmux's own
// drawing can come between; tmux knows the pane as blank, and what its
// redraws paint over (a resize, its window shown again) is painted anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/images/image_encode.h"
#include "platform/images/palette.h"
#include "platform/screens/screen.h"
#include "platform/terminal/description.h"
#include "platform/terminal/image_detect.h"
#include "platform/terminal/session.h"

namespace platform {

// The screen's view of the terminal's description (graphics_setup), and
// what the screen itself is opened with.
struct GraphicsSetup {
  int fd = 1;
  GraphicsProtocol protocol = GraphicsProtocol::sixel;
  int width = 0, height = 0;              // the grid
  int cell_width = 1, cell_height = 1;    // one text cell in pixels
  int columns = 80, rows = 24;            // the text cells
  bool entered = false;                   // the picture's modes are set already
  bool passthrough = false;               // inside tmux, through its passthrough
  int origin_row = 0, origin_column = 0;  // where the pane stands on the terminal outside
  bool explore = false;                   // the explorer's: the mouse, and a status line on the last row
  PngBandWriter png = nullptr;            // iTerm2's images' writer
  PngRgbBandWriter png_rgb = nullptr;     // and in 24-bit colour
  // A picture in 24-bit colour: four bytes a pixel instead of one; sixel
  // images with the registers fitted to each, kitty's and iTerm2's in RGB.
  bool rgb = false;
  KeyQueue* typed = nullptr;              // takes what is typed while tmux is asked where the pane is
};

// The setup of a terminal described as showing images (terminal.images).
GraphicsSetup graphics_setup(const TerminalDescription& terminal);

// The graphics screen for the terminal described, where it shows images
// (and the explorer's is not inside tmux), as the run's settings ask (the
// explorer's, the grid of --size where one is asked for), with the run's
// queue and writer of iTerm2's images; else null.
std::unique_ptr<Screen> open_graphics_terminal_screen(const TerminalNeeds& needs,
                                                      const TerminalDescription& terminal);

// Bytes for a pane of tmux, inside its passthrough: data cut at the ends of
// its sequences into pieces of about piece bytes (a longer sequence goes
// whole), each wrapped on its own, so that tmux never holds much at once.
void append_passthrough_pieces(std::string& out, std::string_view data, size_t piece);

class GraphicsTerminalScreen final : public TerminalCellScreen {
 public:
  explicit GraphicsTerminalScreen(const GraphicsSetup& setup);
  ~GraphicsTerminalScreen() override;

  int16_t maxx() const override { return static_cast<int16_t>(setup_.width - 1); }
  int16_t maxy() const override { return static_cast<int16_t>(setup_.height - 1); }
  int16_t maxcolor() const override;
  void put(int16_t x, int16_t y, int16_t color) override {
    if (rgb_on_) {
      put_rgb(x, y, rgb_value(vga_palette[static_cast<size_t>(palette_index(color))]));
      return;
    }
    if (x < 0 || x >= setup_.width || y < 0 || y >= setup_.height) return;
    uint8_t c = static_cast<uint8_t>(palette_index(color));
    uint8_t& p = pixels_[static_cast<size_t>(y) * setup_.width + x];
    if (p == c) return;
    p = c;
    if (x < dirty_min_) dirty_min_ = x;
    if (x > dirty_max_) dirty_max_ = x;
  }
  void put_rgb(int16_t x, int16_t y, uint32_t rgb) override {
    if (!rgb_on_ || x < 0 || x >= setup_.width || y < 0 || y >= setup_.height) return;
    uint32_t& p = rgb_[static_cast<size_t>(y) * setup_.width + x];
    rgb &= 0xffffffu;
    if (p == rgb) return;
    p = rgb;
    if (x < dirty_min_) dirty_min_ = x;
    if (x > dirty_max_) dirty_max_ = x;
  }
  void service() override;
  void flush() override;
  bool pixel_of_cell(int column, int row, int16_t& x, int16_t& y) const override;

  // Paints everything again on a terminal that now has columns x rows
  // cells; what does not fit is left out. With reenter, the terminal is
  // first set up for the picture again, as after a stop.
  void redraw(int columns, int rows, bool reenter);

 private:
  void mark_unpainted();
  void learn_origin();
  void move_to(std::string& out, int row, int column) const;
  // Where the picture's bytes go: the frame, or inside tmux a buffer
  // wrapped into the frame by commit_picture_bytes.
  std::string& picture_bytes() { return setup_.passthrough ? wrapped_ : session_.out(); }
  void commit_picture_bytes();
  template <class Grid>
  void send_sixel(const Grid& grid, int x0, int x1, int height);
  // One band's image, as an iTerm2 image or kitty's image id; false where
  // the PNG of iTerm2's cannot be had.
  bool append_image(std::string& out, int x0, int x1, int height, uint32_t id);
  // Sends bands first to last as far as they fit on the terminal now;
  // returns the first column not sent.
  int send_band(int first, int last);
  int columns_now() const override { return session_.columns(); }

  GraphicsSetup setup_;
  int dirty_min_, dirty_max_;   // columns changed since the last frame
  int unit_;                    // columns are sent in whole bands of this width
  std::vector<uint32_t> kitty_ids_;  // the image shown for each band (kitty), or 1 (iTerm2); 0 for none
  std::string wrapped_;         // inside tmux: the picture's bytes before they are wrapped
  TerminalSession session_;     // last: the terminal is set up once all the rest is there
};

}  // namespace platform
