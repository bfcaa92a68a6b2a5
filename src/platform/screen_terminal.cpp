/*
 * Shows the picture in a text terminal through escape codes, two pixels a character where the
 * locale is UTF-8, else one. put changes a pixel buffer and marks the cell dirty; flush turns
 * dirty cells into codes gathered in out_, and send writes them out together. service flushes once
 * the frame interval has passed, or redraws the whole after a terminal event. The colours and
 * cursor place last sent are remembered to keep the output short, so whatever disturbs the
 * terminal must also reset them, as redraw does.
 */
#include "platform/screen_terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/palette.h"
#include "platform/screen_graphics_terminal.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Alternate screen, cursor hidden, autowrap off; and back.
constexpr std::string_view enter_codes = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view leave_codes = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view upper_half_block = "\xe2\x96\x80";

constexpr auto frame_interval = std::chrono::milliseconds(33);

// VGA colour order to the ANSI colour numbers.
constexpr int ansi_of_vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool locale_is_utf8() {
  // Copied, because the next setlocale call may overwrite the string this one returns.
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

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
  // VGA has blue in the lowest bit and red in the third, ANSI the reverse. Index 12 gives 12 & 7 =
  // 4, which is ANSI 1, and as a bright colour the code 91, or 101 as background.
  int ansi = ansi_of_vga[index & 7];
  if (index < 8) return "\x1b[" + layer + std::to_string(ansi) + "m";
  return std::string("\x1b[") + (background ? "10" : "9") + std::to_string(ansi) + "m";
}

}  // namespace

// The table is built on the first call: for each VGA colour, the entry from 16 to 255 with the
// least squared RGB distance, the lower entry on a tie. Entries 0 to 15 are left out because
// terminals let users recolour them.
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
          // The 6 x 6 x 6 colour cube: entry 110 is 94 into it, so its steps are 2, 3 and 4 and
          // its levels 135, 175 and 215.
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
  return s;
}

// Images are tried first; character cells are the fallback when no graphics screen can be opened.
std::unique_ptr<Screen> open_terminal_screen() {
  if (!::isatty(STDOUT_FILENO)) return nullptr;
  TerminalSetup setup = detect_terminal();
  if (auto graphics = open_graphics_terminal_screen(setup)) return graphics;
  return std::make_unique<TerminalScreen>(setup);
}

// The grid is fixed here for the screen's life: a terminal of 80 by 24 gives 80 by 48 pixels with
// half blocks. The cap fits the 16-bit coordinates of put. Every cell starts dirty, so the flush
// at the end paints them all.
TerminalScreen::TerminalScreen(const TerminalSetup& setup)
    : setup_(setup),
      width_(std::min(setup.columns, 32767)),
      height_(std::min(setup.half_blocks ? 2 * setup.rows : setup.rows, 32767)),
      pixels_(static_cast<size_t>(width_) * height_, 0),
      dirty_(static_cast<size_t>(setup.columns) * setup.rows, 1),
      dirty_min_(0),
      dirty_max_(setup.columns - 1),
      visible_columns_(setup.columns),
      visible_rows_(setup.rows) {
  for (int i = 0; i < 16; i++) {
    fg_codes_[i] = colour_code(setup_.colours, i, false);
    bg_codes_[i] = colour_code(setup_.colours, i, true);
  }
  if (setup_.fd == STDOUT_FILENO) {
    // Keys typed on the picture must not echo onto it.
    set_input_mode(InputMode::key);
    // Registered before flush sends the enter codes, so that what undoes them is already known by
    // then.
    set_screen_restore(leave_codes);
    take_terminal_events();  // what came before the open is no concern of ours
  }
  if (!setup_.entered) out_ = enter_codes;
  flush();  // the whole grid, black
}

// The leave codes go out before the restore is cleared, so the terminal is not left changed with
// nothing registered to undo it.
TerminalScreen::~TerminalScreen() {
  write_all(setup_.fd, leave_codes);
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
  // An unchanged pixel costs no output, however often it is drawn.
  if (p == c) return;
  p = c;
  int row = setup_.half_blocks ? y / 2 : y;
  dirty_[static_cast<size_t>(row) * setup_.columns + x] = 1;
  // A maximum below the minimum means that nothing is dirty. flush leaves 0 and -1, so widening
  // that range instead of replacing it would keep its start at column 0.
  if (dirty_max_ < dirty_min_) {
    dirty_min_ = dirty_max_ = x;
  } else {
    dirty_min_ = std::min(dirty_min_, static_cast<int>(x));
    dirty_max_ = std::max(dirty_max_, static_cast<int>(x));
  }
}

void TerminalScreen::service() {
  if (setup_.fd == STDOUT_FILENO) {
    // Any event leads to a full redraw, with the size asked for anew or, if unknown, the last one
    // kept; a resume also needs the key mode, the restore and the enter codes again.
    if (unsigned events = take_terminal_events()) {
      bool resumed = events & terminal_resumed;
      if (resumed) {
        // the stop gave the terminal back as it was found
        set_input_mode(InputMode::key);
        set_screen_restore(leave_codes);
      }
      winsize ws{};
      bool known = ::ioctl(setup_.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0;
      redraw(known ? ws.ws_col : visible_columns_, known ? ws.ws_row : visible_rows_, resumed);
      return;
    }
  }
  auto now = std::chrono::steady_clock::now();
  if (now - last_flush_ >= frame_interval) flush();
}

void TerminalScreen::redraw(int columns, int rows, bool reenter) {
  visible_columns_ = std::max(columns, 1);
  visible_rows_ = std::max(rows, 1);
  if (reenter) out_ += enter_codes;
  // What the terminal kept of the picture, reflowed or cut, goes first.
  out_ += "\x1b[0m\x1b[2J";
  // No colour, row or column equals -1, so the next cell painted sends its background and its
  // position afresh.
  fg_ = bg_ = -1;
  cursor_row_ = cursor_col_ = -1;
  std::fill(dirty_.begin(), dirty_.end(), uint8_t{1});
  dirty_min_ = 0;
  dirty_max_ = setup_.columns - 1;
  flush();
}

// A negative fg means that the foreground does not show, as under a space; the one last sent then
// stays remembered for later cells.
void TerminalScreen::set_colours(int fg, int bg) {
  if (fg >= 0 && fg != fg_) out_ += fg_codes_[fg], fg_ = fg;
  if (bg != bg_) out_ += bg_codes_[bg], bg_ = bg;
}

void TerminalScreen::paint_cell(int row, int col) {
  // Neighbouring cells painted from left to right need no move, as each character advances the
  // cursor. The codes count from 1, the cells from 0.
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
      // The block's upper half takes the foreground and the rest of the cell the background, so
      // one character carries both pixels.
      set_colours(upper, lower);
      out_ += upper_half_block;
    }
  } else {
    set_colours(-1, pixels_[static_cast<size_t>(row) * width_ + col]);
    out_ += ' ';
  }
  cursor_row_ = row;
  // With autowrap off the cursor stays on the last column instead of moving past it, so its place
  // counts as unknown and the next cell is positioned explicitly.
  cursor_col_ = col + 1 < visible_columns_ ? col + 1 : -1;
}

void TerminalScreen::flush() {
  last_flush_ = std::chrono::steady_clock::now();
  // Cells beyond the terminal's edges stay dirty for a redraw on a larger one.
  int rows = std::min(setup_.rows, visible_rows_);
  // With columns 70 to 99 dirty and 80 visible, columns 70 to 79 are painted.
  int last = std::min(dirty_max_, visible_columns_ - 1);
  for (int row = 0; row < rows && dirty_min_ <= last; row++) {
    uint8_t* line = &dirty_[static_cast<size_t>(row) * setup_.columns];
    for (int col = dirty_min_; col <= last; col++) {
      if (!line[col]) continue;
      line[col] = 0;
      paint_cell(row, col);
    }
  }
  // Empties the range for put. Cells skipped beyond the edge drop out of it too, until redraw sets
  // it to the full width.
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
