#include "platform/screens/screen_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/run/picture.h"
#include "platform/screens/palette.h"
#include "platform/screens/screen_graphics_terminal.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

// The picture's codes on a terminal with one screen: the picture covers it, and the
// close clears it.
constexpr std::string_view enter_codes_one_screen = "\x1b[?25l\x1b[?7l";
constexpr std::string_view leave_codes_one_screen = "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h";
constexpr std::string_view upper_half_block = "\xe2\x96\x80";

constexpr auto frame_interval = std::chrono::milliseconds(33);

// VGA colour order to the ANSI colour numbers.
constexpr int ansi_of_vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

TerminalColours colours_of_environment() {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return TerminalColours::direct;
  const char* term = std::getenv("TERM");
  if (term && std::strstr(term, "256")) return TerminalColours::palette256;
  return TerminalColours::ansi16;
}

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
  int ansi = ansi_of_vga[index & 7];
  if (index < 8) return "\x1b[" + layer + std::to_string(ansi) + "m";
  return std::string("\x1b[") + (background ? "10" : "9") + std::to_string(ansi) + "m";
}

}  // namespace

int nearest_256(int index) {
  static const std::array<int, 16> table = [] {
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

TerminalSetup detect_terminal() {
  TerminalSetup s;
  s.fd = STDOUT_FILENO;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    s.columns = ws.ws_col;
    s.rows = ws.ws_row;
  }
  s.half_blocks = locale_is_utf8();
  s.colours = colours_of_environment();
  const char* term = std::getenv("TERM");
  s.alternate_screen = !(term && (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0));
  return s;
}

std::unique_ptr<Screen> open_terminal_screen() {
  if (!::isatty(STDOUT_FILENO)) return nullptr;
  TerminalSetup setup = detect_terminal();
  if (auto graphics = open_graphics_terminal_screen(setup)) return graphics;
  return std::make_unique<TerminalScreen>(setup);
}

TerminalScreen::TerminalScreen(const TerminalSetup& setup)
    : setup_(setup),
      enter_(setup.alternate_screen ? enter_codes : enter_codes_one_screen),
      leave_(setup.alternate_screen ? leave_codes : leave_codes_one_screen),
      // A terminal larger than the largest grid shows it in its upper left corner.
      columns_(std::clamp(setup.columns, 1, largest_grid)),
      rows_(std::clamp(setup.rows, 1, setup.half_blocks ? largest_grid / 2 : largest_grid)),
      width_(columns_),
      height_(setup.half_blocks ? 2 * rows_ : rows_),
      pixels_(static_cast<size_t>(width_) * height_, 0),
      dirty_(static_cast<size_t>(columns_) * rows_, 1),
      dirty_min_(0),
      dirty_max_(columns_ - 1),
      visible_columns_(std::max(setup.columns, 1)),
      visible_rows_(std::max(setup.rows, 1)) {
  for (int i = 0; i < 16; i++) {
    fg_codes_[i] = colour_code(setup_.colours, i, false);
    bg_codes_[i] = colour_code(setup_.colours, i, true);
  }
  if (setup_.fd == STDOUT_FILENO) {
    HeldStops hold;
    // Keys typed on the picture must not echo onto it.
    set_input_mode(InputMode::key);
    set_screen_restore(leave_);
    take_terminal_events();  // what came before the open is no concern of ours
  }
  if (!setup_.entered) out_ = enter_;
  flush();  // the whole grid, black
}

TerminalScreen::~TerminalScreen() {
  HeldStops hold;
  write_all(setup_.fd, leave_);
  if (setup_.fd == STDOUT_FILENO) {
    clear_screen_restore();
    set_input_mode(InputMode::original);
  }
}

int16_t TerminalScreen::maxcolor() const { return palette_maxcolor; }

void TerminalScreen::put(int16_t x, int16_t y, int16_t color) {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
  uint8_t c = static_cast<uint8_t>(palette_index(color));
  uint8_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
  if (p == c) return;
  p = c;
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
  if (setup_.fd == STDOUT_FILENO) {
    if (unsigned events = take_terminal_events()) {
      events_ |= events;
      flush();
      return;
    }
  }
  auto now = std::chrono::steady_clock::now();
  if (now - last_flush_ >= frame_interval) flush();
}

// What the signal handlers told since the last frame: after a continue the
// terminal is set up anew, after a resize everything is painted again for
// its new size. Called with stops held, so that nothing of the picture is
// written between a stop's restore and this.
void TerminalScreen::take_events() {
  if (setup_.fd != STDOUT_FILENO) return;
  unsigned events = events_ | take_terminal_events();
  events_ = 0;
  if (!events) return;
  bool resumed = events & terminal_resumed;
  if (resumed) {
    // the stop gave the terminal back as it was found
    set_input_mode(InputMode::key);
    set_screen_restore(leave_);
  }
  winsize ws{};
  bool known = ::ioctl(setup_.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0;
  mark_all(known ? ws.ws_col : visible_columns_, known ? ws.ws_row : visible_rows_, resumed);
}

void TerminalScreen::redraw(int columns, int rows, bool reenter) {
  mark_all(columns, rows, reenter);
  flush();
}

void TerminalScreen::mark_all(int columns, int rows, bool reenter) {
  visible_columns_ = std::max(columns, 1);
  visible_rows_ = std::max(rows, 1);
  if (reenter) out_ += enter_;
  // What the terminal kept of the picture, reflowed or cut, goes first.
  out_ += "\x1b[0m\x1b[2J";
  fg_ = bg_ = -1;
  cursor_row_ = cursor_col_ = -1;
  std::fill(dirty_.begin(), dirty_.end(), uint8_t{1});
  dirty_min_ = 0;
  dirty_max_ = columns_ - 1;
}

void TerminalScreen::set_colours(int fg, int bg) {
  if (fg >= 0 && fg != fg_) out_ += fg_codes_[fg], fg_ = fg;
  if (bg != bg_) out_ += bg_codes_[bg], bg_ = bg;
}

void TerminalScreen::paint_cell(int row, int col) {
  if (cursor_row_ != row || cursor_col_ != col) {
    out_ += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  }
  if (setup_.half_blocks) {
    int upper = pixels_[static_cast<size_t>(2 * row) * width_ + col];
    int lower = pixels_[static_cast<size_t>(2 * row + 1) * width_ + col];
    if (upper == lower) {
      set_colours(-1, lower);
      out_ += ' ';
    } else {
      set_colours(upper, lower);
      out_ += upper_half_block;
    }
  } else {
    set_colours(-1, pixels_[static_cast<size_t>(row) * width_ + col]);
    out_ += ' ';
  }
  cursor_row_ = row;
  cursor_col_ = col + 1 < visible_columns_ ? col + 1 : -1;
}

void TerminalScreen::flush() {
  // A stop from outside waits until the frame is written whole: none of it
  // may reach the terminal once the stop has given it back.
  HeldStops hold;
  take_events();
  last_flush_ = std::chrono::steady_clock::now();
  // Cells beyond the terminal's edges stay dirty for a redraw on a larger one.
  int rows = std::min(rows_, visible_rows_);
  int last = std::min(dirty_max_, visible_columns_ - 1);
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
  send();
}

void TerminalScreen::send() {
  if (out_.empty()) return;
  write_all(setup_.fd, out_);
  out_.clear();
}

}  // namespace platform
