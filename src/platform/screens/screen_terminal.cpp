#include "platform/screens/screen_terminal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/run/picture.h"
#include "platform/images/image_encode.h"
#include "platform/images/palette.h"

namespace platform {
namespace {

// The picture's codes on a terminal with one screen: the picture covers it, and the
// close clears it.
constexpr std::string_view enter_codes_one_screen = "\x1b[?25l\x1b[?7l";
// Attributes are reset before the clear, because erasing may fill with the background colour in
// force.
constexpr std::string_view leave_codes_one_screen = "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h";
// The same with the mouse reported, for the explorer (see session.h).
constexpr std::string_view enter_codes_one_screen_mouse = "\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view leave_codes_one_screen_mouse =
    "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h";
constexpr std::string_view upper_half_block = "\xe2\x96\x80";

// VGA colour order to the ANSI colour numbers.
constexpr int ansi_of_vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The index must be 0 to 15, since it reads the palette unmasked before the colour mode is looked
// at.
std::string colour_code(TerminalColours colours, int index, bool background) {
  Rgb c = vga_palette[static_cast<size_t>(index)];
  std::string layer = background ? "4" : "3";
  switch (colours) {
    case TerminalColours::direct:
      return "\x1b[" + layer + "8;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
             std::to_string(c.b) + "m";
    case TerminalColours::palette256:
      return "\x1b[" + layer + "8;5;" + std::to_string(nearest_256(index)) + "m";
    case TerminalColours::ansi16:
      break;
  }
  // The low three bits pick the hue and 8 and up the bright set: index 1 gives 34, index 9 gives
  // 94, or 104 as a background.
  int ansi = ansi_of_vga[index & 7];
  if (index < 8) return "\x1b[" + layer + std::to_string(ansi) + "m";
  return std::string("\x1b[") + (background ? "10" : "9") + std::to_string(ansi) + "m";
}

// The picture's codes on this terminal.
TerminalSession::Codes codes_of(const TerminalSetup& setup) {
  if (setup.explore && setup.alternate_screen)
    return {explore_enter_codes, explore_leave_codes, std::string(explore_leave_codes)};
  if (setup.explore)
    return {enter_codes_one_screen_mouse, leave_codes_one_screen_mouse, std::string(leave_codes_one_screen_mouse)};
  if (setup.alternate_screen) return {};
  return {enter_codes_one_screen, leave_codes_one_screen, std::string(leave_codes_one_screen)};
}

}  // namespace

int nearest_256(int index) {
  static constexpr std::array<int, 16> table = [] {
    std::array<int, 16> t{};
    auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
    for (size_t v = 0; v < 16; v++) {
      Rgb c = vga_palette[v];
      long best = -1;
      for (int e = 16; e < 256; e++) {
        int r, g, b;
        if (e < 232) {
          r = level((e - 16) / 36), g = level((e - 16) / 6 % 6), b = level((e - 16) % 6);
        } else {
          r = g = b = 8 + 10 * (e - 232);
        }
        long d = (long)(r - c.r) * (r - c.r) + (long)(g - c.g) * (g - c.g) + (long)(b - c.b) * (b - c.b);
        if (best < 0 || d < best) best = d, t[v] = e;
      }
    }
    return t;
  }();
  return table[static_cast<size_t>(index & 15)];
}

namespace {

// The levels of the 256-colour palette: of each channel in its cube (16 to
// 231), and of its greys (232 to 255).
constexpr int cube_level(int i) { return i == 0 ? 0 : 55 + 40 * i; }
constexpr int grey_level(int i) { return 8 + 10 * i; }

long distance(int r, int g, int b, Rgb c) {
  return long{r - c.r} * (r - c.r) + long{g - c.g} * (g - c.g) + long{b - c.b} * (b - c.b);
}

// The nearest level of the cube to one channel, the lower of two as near.
int nearest_cube(int v) {
  int best = 0;
  for (int i = 1; i < 6; i++)
    if (std::abs(cube_level(i) - v) < std::abs(cube_level(best) - v)) best = i;
  return best;
}

}  // namespace

int nearest_256_rgb(uint32_t rgb) {
  Rgb c = rgb_of(rgb);
  // The cube is a product: its nearest entry is the nearest level of each
  // channel; the nearest grey is the one nearest the channels' mean. Of
  // the two, the nearer; the cube's (the lower) where they are as near.
  int r = nearest_cube(c.r), g = nearest_cube(c.g), b = nearest_cube(c.b);
  int cube = 16 + 36 * r + 6 * g + b;
  long cube_distance = distance(cube_level(r), cube_level(g), cube_level(b), c);
  int grey = 0;
  long grey_distance = -1;
  for (int i = 0; i < 24; i++) {
    long d = distance(grey_level(i), grey_level(i), grey_level(i), c);
    if (grey_distance < 0 || d < grey_distance) grey_distance = d, grey = i;
  }
  return grey_distance < cube_distance ? 232 + grey : cube;
}

int nearest_16_rgb(uint32_t rgb) {
  Rgb c = rgb_of(rgb);
  int best = 0;
  for (int i = 1; i < 16; i++) {
    Rgb v = vga_palette[static_cast<size_t>(i)];
    Rgb b = vga_palette[static_cast<size_t>(best)];
    if (distance(v.r, v.g, v.b, c) < distance(b.r, b.g, b.b, c)) best = i;
  }
  return best;
}

TerminalSetup terminal_setup(const TerminalDescription& terminal) {
  TerminalSetup s;
  s.fd = terminal.fd;
  if (terminal.size_known && terminal.columns > 0 && terminal.rows > 0) {
    s.columns = terminal.columns;
    s.rows = terminal.rows;
  }
  s.half_blocks = terminal.utf8;
  s.colours = terminal.colours;
  s.alternate_screen = terminal.alternate_screen;
  s.entered = terminal.entered;
  return s;
}

struct TerminalScreen::Cells {
  int columns, rows;  // the cells of the grid
  int width, height;  // the pixel grid
  size_t pixels;      // the pixels the rows of cells hold
};

TerminalScreen::Cells TerminalScreen::cells_of(const TerminalSetup& setup) {
  Cells c;
  // A terminal larger than the largest grid shows it in its upper left
  // corner; a grid asked for has the cells it needs (half blocks: the
  // lower half of the last row black where its height is odd).
  c.columns = setup.width > 0 ? setup.width : std::clamp(setup.columns, 1, largest_grid);
  c.rows = setup.width > 0 ? (setup.half_blocks ? (setup.height + 1) / 2 : setup.height)
                           : std::clamp(setup.explore && setup.rows > 1 ? setup.rows - 1 : setup.rows, 1,
                                        setup.half_blocks ? largest_grid / 2 : largest_grid);
  c.width = c.columns;
  c.height = setup.width > 0 ? setup.height : setup.half_blocks ? 2 * c.rows : c.rows;
  c.pixels = static_cast<size_t>(c.width) * (setup.half_blocks ? 2 * c.rows : c.rows);
  return c;
}

TerminalScreen::TerminalScreen(const TerminalSetup& setup) : TerminalScreen(setup, cells_of(setup)) {}

TerminalScreen::TerminalScreen(const TerminalSetup& setup, const Cells& cells)
    : TerminalCellScreen(cells.width, cells.height, cells.pixels, setup.rgb),
      setup_(setup),
      columns_(cells.columns),
      rows_(cells.rows),
      width_(cells.width),
      height_(cells.height),
      dirty_(grid_bytes(static_cast<size_t>(columns_) * rows_, 1, width_, height_)),
      dirty_min_(0),
      dirty_max_(columns_ - 1),
      session_(setup.fd, codes_of(setup), setup.columns, setup.rows, setup.entered) {
  for (int i = 0; i < 16; i++) {
    fg_codes_[i] = colour_code(setup_.colours, i, false);
    bg_codes_[i] = colour_code(setup_.colours, i, true);
  }
  // Entered by the graphics detection, the mouse is still to be switched on.
  if (setup_.explore && setup_.entered) session_.out() += mouse_on_codes;
  flush();  // the whole grid, black
}

TerminalScreen::~TerminalScreen() = default;

int16_t TerminalScreen::maxcolor() const { return palette_maxcolor; }

void TerminalScreen::put(int16_t x, int16_t y, int16_t color) {
  if (rgb_on_) {
    put_rgb(x, y, rgb_value(vga_palette[static_cast<size_t>(palette_index(color))]));
    return;
  }
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
  uint8_t c = static_cast<uint8_t>(palette_index(color));
  uint8_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
  if (p == c) return;
  p = c;
  mark_dirty(x, y);
}

void TerminalScreen::put_rgb(int16_t x, int16_t y, uint32_t rgb) {
  if (!rgb_on_ || x < 0 || x >= width_ || y < 0 || y >= height_) return;
  uint32_t& p = rgb_[static_cast<size_t>(y) * width_ + x];
  rgb &= 0xffffffu;
  if (p == rgb) return;
  p = rgb;
  mark_dirty(x, y);
}

void TerminalScreen::mark_dirty(int16_t x, int16_t y) {
  int row = setup_.half_blocks ? y / 2 : y;
  dirty_[static_cast<size_t>(row) * columns_ + x] = 1;
  if (dirty_max_ < dirty_min_) {
    dirty_min_ = dirty_max_ = x;
  } else {
    dirty_min_ = std::min(dirty_min_, static_cast<int>(x));
    dirty_max_ = std::max(dirty_max_, static_cast<int>(x));
  }
}

void TerminalScreen::service() {
  if (session_.frame_due()) flush();
}

void TerminalScreen::redraw(int columns, int rows, bool reenter) {
  // The new size goes in first, because the flush clips to the session's rows and columns.
  session_.resize(columns, rows, reenter);
  mark_all();
  flush();
}

// The terminal was cleared: every cell is to be painted again, and the
// colours and cursor on it are not known.
void TerminalScreen::mark_all() {
  fg_ = bg_ = -1;
  status_.dirty = !status_.text.empty();
  cursor_row_ = cursor_col_ = -1;
  std::fill(dirty_.begin(), dirty_.end(), uint8_t{1});
  dirty_min_ = 0;
  dirty_max_ = columns_ - 1;
}

int TerminalScreen::shown(size_t pixel) const {
  if (!rgb_on_) return pixels_[pixel];
  uint32_t rgb = rgb_[pixel];
  switch (setup_.colours) {
    case TerminalColours::direct: return static_cast<int>(rgb);
    case TerminalColours::palette256: return nearest_256_rgb(rgb);
    case TerminalColours::ansi16: break;
  }
  return nearest_16_rgb(rgb);
}

std::string TerminalScreen::code_of(int shown, bool background) const {
  if (!rgb_on_) return background ? bg_codes_[shown] : fg_codes_[shown];
  std::string layer = background ? "4" : "3";
  switch (setup_.colours) {
    case TerminalColours::direct: {
      Rgb c = rgb_of(static_cast<uint32_t>(shown));
      return "\x1b[" + layer + "8;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
             std::to_string(c.b) + "m";
    }
    case TerminalColours::palette256:
      return "\x1b[" + layer + "8;5;" + std::to_string(shown) + "m";
    case TerminalColours::ansi16:
      break;
  }
  return colour_code(TerminalColours::ansi16, shown, background);
}

void TerminalScreen::set_colours(int fg, int bg) {
  if (fg >= 0 && fg != fg_) session_.out() += code_of(fg, false), fg_ = fg;
  if (bg != bg_) session_.out() += code_of(bg, true), bg_ = bg;
}

void TerminalScreen::paint_cell(int row, int col) {
  std::string& out = session_.out();
  if (cursor_row_ != row || cursor_col_ != col) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  }
  if (setup_.half_blocks) {
    int upper = shown(static_cast<size_t>(2 * row) * width_ + col);
    int lower = shown(static_cast<size_t>(2 * row + 1) * width_ + col);
    if (upper == lower) {
      set_colours(-1, lower);
      out += ' ';
    } else {
      set_colours(upper, lower);
      out += upper_half_block;
    }
  } else {
    set_colours(-1, shown(static_cast<size_t>(row) * width_ + col));
    out += ' ';
  }
  cursor_row_ = row;
  cursor_col_ = col + 1 < session_.columns() ? col + 1 : -1;
}

int TerminalScreen::rows_shown() const {
  return std::clamp(setup_.explore ? session_.rows() - 1 : session_.rows(), 0, rows_);
}

void TerminalScreen::flush() {
  TerminalSession::Frame frame(session_);
  if (frame.repaint()) mark_all();
  // Cells beyond the terminal's edges stay dirty for a redraw on a larger one.
  int rows = rows_shown();
  int last = std::min(dirty_max_, session_.columns() - 1);
  for (int row = 0; row < rows && dirty_min_ <= last; row++) {
    uint8_t* line = &dirty_[static_cast<size_t>(row) * columns_];
    for (int col = dirty_min_; col <= last; col++) {
      if (!line[col]) continue;
      line[col] = 0;
      paint_cell(row, col);
    }
  }
  dirty_min_ = 0;
  dirty_max_ = -1;
  // The status line, cut to the terminal's width, on the row below the
  // grid, or on the terminal's last row where the grid reaches it.
  if (status_.dirty && rows < session_.rows()) {
    std::string& out = session_.out();
    out += "\x1b[0m\x1b[" + std::to_string(rows + 1) + ";1H";
    out += status_.text.substr(0, static_cast<size_t>(session_.columns()));
    out += "\x1b[K";
    fg_ = bg_ = -1;
    cursor_row_ = cursor_col_ = -1;
    status_.dirty = false;
  }
}


bool TerminalScreen::pixel_of_cell(int column, int row, int16_t& x, int16_t& y) const {
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_shown()) return false;
  x = static_cast<int16_t>(column);
  y = static_cast<int16_t>(setup_.half_blocks ? 2 * row : row);
  return true;
}

}  // namespace platform
