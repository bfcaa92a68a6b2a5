#include "platform/screens/screen_graphics_terminal.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/keys/key_queue.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "platform/images/image_encode.h"
#include "platform/images/palette.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

// The terminal's grid is a grid of the picture's.
static_assert(largest_image == largest_grid);

// kitty: every image on the screen deleted, for a restore by a signal.
constexpr char kitty_delete_all[] = "\x1b_Ga=d,d=A,q=2\x1b\\";
// Inside tmux: the terminal reports focus, which tmux turns into a report
// that its window is shown again, after tmux has painted it.
constexpr std::string_view focus_reports_on = "\x1b[?1004h";
constexpr std::string_view focus_reports_off = "\x1b[?1004l";

// kitty and iTerm2 images are replaced whole: the grid is cut into bands of
// this many cells, each its own image. A sixel image covers what it paints,
// so there a band is any run of whole cells.
constexpr int image_band_cells = 8;
constexpr uint32_t kitty_first_id = 0x45780000;

// tmux keeps a passthrough whole before it passes it on, and drops one
// longer than its buffer (1 MiB): the picture goes in pieces of this size,
// and a sixel image that would be longer is cut into narrower ones.
constexpr size_t passthrough_piece = 64 * 1024;
constexpr size_t longest_passthrough_image = 512 * 1024;

// The picture's codes inside tmux: the reports of focus too.
constexpr std::string_view enter_codes_tmux = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1004h";
constexpr std::string_view leave_codes_tmux = "\x1b[?1004l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What a signal's restore writes: kitty's images go first, else they would
// stay on the normal screen. Inside tmux nothing clears the terminal
// outside, which shows the other panes too.
TerminalSession::Codes codes_of(const GraphicsSetup& setup) {
  TerminalSession::Codes codes;
  codes.restore.clear();
  if (setup.protocol == GraphicsProtocol::kitty) {
    if (setup.passthrough) append_passthrough(codes.restore, kitty_delete_all);
    else codes.restore += kitty_delete_all;
  }
  if (setup.explore) {
    codes.enter = explore_enter_codes;
    codes.leave = explore_leave_codes;
  }
  if (setup.passthrough) {
    codes.enter = enter_codes_tmux;
    codes.leave = leave_codes_tmux;
    codes.clear = "";
  }
  codes.restore += codes.leave;
  return codes;
}

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

void append_passthrough_pieces(std::string& out, std::string_view data, size_t piece) {
  size_t start = 0;
  while (start < data.size()) {
    // The end of the last sequence that keeps the piece within its size,
    // or of the first one where even that is longer.
    size_t end = start, at = start;
    while (at < data.size()) {
      size_t next = data.find_first_of("\x07\x1b", at);
      if (next == std::string_view::npos) {
        at = data.size();
      } else if (data[next] == '\x07') {
        at = next + 1;
      } else if (next + 1 < data.size() && data[next + 1] == '\\') {
        at = next + 2;
      } else {
        at = next + 1;
        continue;
      }
      if (end > start && at - start > piece) break;
      end = at;
    }
    append_passthrough(out, data.substr(start, end - start));
    start = end;
  }
}

GraphicsSetup graphics_setup(const TerminalDescription& terminal) {
  GraphicsSetup setup;
  setup.fd = terminal.fd;
  setup.protocol = terminal.protocol;
  setup.width = terminal.grid.width;
  setup.height = terminal.grid.height;
  setup.cell_width = terminal.grid.cell_width;
  setup.cell_height = terminal.grid.cell_height;
  setup.columns = terminal.grid.columns;
  setup.rows = terminal.grid.rows;
  setup.entered = terminal.entered;
  setup.passthrough = terminal.tmux;
  setup.origin_row = terminal.origin_row;
  setup.origin_column = terminal.origin_column;
  return setup;
}

std::unique_ptr<Screen> open_graphics_terminal_screen(const TerminalNeeds& needs,
                                                      const TerminalDescription& terminal) {
  if (!terminal.images) return nullptr;
  GraphicsSetup setup = graphics_setup(terminal);
  // The explorer inside tmux draws in half blocks, on the pane itself.
  setup.explore = needs.settings.explore;
  if (setup.explore && setup.passthrough) return nullptr;
  // The grid of --size, whatever the terminal's: what does not fit is left out.
  size_asked(needs.settings, setup.width, setup.height);
  setup.png = needs.png;
  setup.png_rgb = needs.png_rgb;
  setup.rgb = needs.rgb;
  setup.typed = &needs.typed;
  return std::make_unique<GraphicsTerminalScreen>(setup);
}

GraphicsTerminalScreen::GraphicsTerminalScreen(const GraphicsSetup& setup)
    : TerminalCellScreen(setup.width, setup.height, static_cast<size_t>(setup.width) * setup.height, setup.rgb),
      setup_(setup),
      dirty_min_(setup.width),
      dirty_max_(-1),
      unit_(setup.protocol == GraphicsProtocol::sixel ? setup.cell_width : image_band_cells * setup.cell_width),
      kitty_ids_(static_cast<size_t>((setup.width + unit_ - 1) / unit_), 0),
      session_(setup.fd, codes_of(setup), setup.columns, setup.rows, setup.entered) {
  // Entered by the questions, the reports of focus are still to be asked for.
  if (setup_.passthrough && setup_.entered) session_.out() += focus_reports_on;
  if (!setup_.passthrough) session_.out() += clear_codes;
  if (setup_.explore && setup_.entered) session_.out() += mouse_on_codes;
  mark_unpainted();
  flush();  // the whole grid, black
}

GraphicsTerminalScreen::~GraphicsTerminalScreen() {
  if (setup_.protocol == GraphicsProtocol::kitty)
    for (uint32_t id : kitty_ids_)
      if (id) append_kitty_delete(picture_bytes(), id);
  commit_picture_bytes();
}

int16_t GraphicsTerminalScreen::maxcolor() const { return palette_maxcolor; }

void GraphicsTerminalScreen::service() {
  if (session_.frame_due()) flush();
}

// Asks tmux and the terminal outside where their cursors stand, as the
// detection does; keys typed meanwhile go to the keyboard. Where no answer
// comes, the pane is taken to stand where it stood.
void GraphicsTerminalScreen::learn_origin() {
  if (!setup_.passthrough || setup_.fd != picture_terminal() || !input_is_terminal()) return;
  set_input_mode(InputMode::key);
  AnswerReader reader(true, true);
  std::vector<uint8_t> typed;
  TerminalAnswers a = ask_terminal(STDIN_FILENO, setup_.fd, origin_queries(), reader, answer_deadline,
                                   answer_grace, typed);
  if (!typed.empty() && setup_.typed) setup_.typed->add_bytes(typed);
  int row, column;
  if (a.pane_origin(row, column)) setup_.origin_row = row, setup_.origin_column = column;
}

// The cursor to a cell of the grid: inside tmux, on the terminal outside.
void GraphicsTerminalScreen::move_to(std::string& out, int row, int column) const {
  if (setup_.passthrough) row += setup_.origin_row, column += setup_.origin_column;
  out += cursor_to(row, column);
}

void GraphicsTerminalScreen::commit_picture_bytes() {
  if (!setup_.passthrough || wrapped_.empty()) return;
  append_passthrough_pieces(session_.out(), wrapped_, passthrough_piece);
  wrapped_.clear();
}

// What the terminal kept was cleared, and the never painted part of the
// grid must show black: for sixel the whole grid is sent again; for kitty
// and iTerm2 the cells under the grid get a black background, and the
// bands already painted are sent again. Inside tmux nothing clears the
// whole terminal outside, which shows other panes too: kitty's images are
// deleted one by one there, and the cells made black row by row.
void GraphicsTerminalScreen::mark_unpainted() {
  if (setup_.protocol == GraphicsProtocol::sixel) {
    dirty_min_ = 0;
    dirty_max_ = setup_.width - 1;
    return;
  }
  std::string& out = picture_bytes();
  int rows = std::min((setup_.height + setup_.cell_height - 1) / setup_.cell_height, session_.rows() - 1);
  int columns = std::min((setup_.width + setup_.cell_width - 1) / setup_.cell_width, session_.columns());
  out += "\x1b[48;2;0;0;0m";
  for (int row = 0; row < rows; row++) {
    move_to(out, row, 0);
    out += "\x1b[" + std::to_string(columns) + "X";  // erase that many cells
  }
  out += "\x1b[0m";
  // With what never fitted on the terminal and is still to be sent.
  for (size_t band = 0; band < kitty_ids_.size(); band++) {
    if (!kitty_ids_[band]) continue;
    if (setup_.passthrough && setup_.protocol == GraphicsProtocol::kitty) {
      append_kitty_delete(out, kitty_ids_[band]);
      kitty_ids_[band] = 0;
    }
    dirty_min_ = std::min(dirty_min_, static_cast<int>(band) * unit_);
    dirty_max_ = std::max(dirty_max_, static_cast<int>(band) * unit_);
  }
  commit_picture_bytes();
}

void GraphicsTerminalScreen::redraw(int columns, int rows, bool reenter) {
  session_.resize(columns, rows, reenter);
  mark_unpainted();
  flush();
}

// One sixel image of the columns x0 to x1 - 1; inside tmux, in narrower
// images where one would be longer than tmux holds.
template <class Grid>
void GraphicsTerminalScreen::send_sixel(const Grid& grid, int x0, int x1, int height) {
  std::string& out = picture_bytes();
  size_t at = out.size();
  move_to(out, 0, x0 / setup_.cell_width);
  append_sixel(out, grid, x0, x1, height);
  int cells = (x1 - x0 + setup_.cell_width - 1) / setup_.cell_width;
  if (setup_.passthrough && out.size() - at > longest_passthrough_image && cells > 1) {
    out.resize(at);
    int middle = x0 + cells / 2 * setup_.cell_width;
    send_sixel(grid, x0, middle, height);
    send_sixel(grid, middle, x1, height);
  }
}

int GraphicsTerminalScreen::send_band(int first, int last) {
  // Only what fits above the last text row of the terminal as it is now.
  int visible_width = std::min(setup_.width, session_.columns() * setup_.cell_width);
  int visible_height = std::min(setup_.height, (session_.rows() - 1) * setup_.cell_height);
  if (visible_height <= 0) return first * unit_;
  if (setup_.protocol == GraphicsProtocol::sixel) {
    int x0 = first * unit_;
    int x1 = std::min((last + 1) * unit_, visible_width);
    if (x0 >= x1) return x0;
    if (rgb_on_) send_sixel(RgbGrid{rgb_, setup_.width, setup_.height}, x0, x1, visible_height);
    else send_sixel(PixelGrid{pixels_, setup_.width, setup_.height}, x0, x1, visible_height);
    commit_picture_bytes();
    return x1;
  }
  int band = first;
  for (; band <= last; band++) {
    int x0 = band * unit_;
    int x1 = std::min(x0 + unit_, visible_width);
    if (x0 >= x1) break;
    std::string& out = picture_bytes();
    if (setup_.protocol == GraphicsProtocol::iterm2) {
      // A new image over the cells of the old one replaces it.
      size_t at = out.size();
      move_to(out, 0, x0 / setup_.cell_width);
      if (append_image(out, x0, x1, visible_height, 0))
        kitty_ids_[static_cast<size_t>(band)] = 1;  // painted
      else
        out.resize(at);
      commit_picture_bytes();
      continue;
    }
    uint32_t& id = kitty_ids_[static_cast<size_t>(band)];
    // The new image is placed before the old one goes: no gap shows.
    uint32_t old = id;
    id = kitty_first_id + 2 * static_cast<uint32_t>(band) + (old % 2 == 0 && old ? 1 : 0);
    move_to(out, 0, x0 / setup_.cell_width);
    append_image(out, x0, x1, visible_height, id);
    if (old) append_kitty_delete(out, old);
    commit_picture_bytes();
  }
  // A band cut at the right edge is sent whole again with the next redraw.
  return band * unit_;
}

bool GraphicsTerminalScreen::append_image(std::string& out, int x0, int x1, int height, uint32_t id) {
  PixelGrid grid{pixels_, setup_.width, setup_.height};
  RgbGrid rgb{rgb_, setup_.width, setup_.height};
  if (setup_.protocol == GraphicsProtocol::iterm2)
    return rgb_on_ ? append_iterm2(out, rgb, x0, x1, height, setup_.png_rgb)
                      : append_iterm2(out, grid, x0, x1, height, setup_.png);
  if (rgb_on_) append_kitty(out, rgb, x0, x1, height, id);
  else append_kitty(out, grid, x0, x1, height, id);
  return true;
}

// The pixel at the middle of the cell.
bool GraphicsTerminalScreen::pixel_of_cell(int column, int row, int16_t& x, int16_t& y) const {
  long px = static_cast<long>(column) * setup_.cell_width + setup_.cell_width / 2;
  long py = static_cast<long>(row) * setup_.cell_height + setup_.cell_height / 2;
  if (column < 0 || row < 0 || px >= setup_.width || py >= setup_.height) return false;
  x = static_cast<int16_t>(px);
  y = static_cast<int16_t>(py);
  return true;
}

void GraphicsTerminalScreen::flush() {
  TerminalSession::Frame frame(session_);
  if (frame.repaint()) {
    // Inside tmux the pane may stand elsewhere now (a resize of its window
    // or of its neighbours, another window shown meanwhile).
    learn_origin();
    mark_unpainted();
    status_.dirty = !status_.text.empty();
  }
  // The status line, cut to the terminal's width, on its last row.
  if (status_.dirty) {
    std::string& out = session_.out();
    out += "\x1b[0m" + cursor_to(session_.rows() - 1, 0);
    out += status_.text.substr(0, static_cast<size_t>(session_.columns()));
    out += "\x1b[K";
    status_.dirty = false;
  }
  if (dirty_min_ > dirty_max_) return;
  // Columns beyond the terminal's edge stay dirty for a redraw on a larger one.
  dirty_min_ = send_band(dirty_min_ / unit_, dirty_max_ / unit_);
  if (dirty_min_ > dirty_max_) {
    dirty_min_ = setup_.width;
    dirty_max_ = -1;
  }
}

}  // namespace platform
