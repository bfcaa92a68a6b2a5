#include "platform/screens/screen_graphics_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/screens/image_encode.h"
#include "platform/keys/keyboard.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "platform/screens/palette.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

// kitty: every image on the screen deleted, for a restore by a signal.
constexpr std::string_view kitty_delete_all = "\x1b_Ga=d,d=A,q=2\x1b\\";

constexpr auto answer_deadline = std::chrono::milliseconds(200);
constexpr auto answer_grace = std::chrono::milliseconds(300);

// kitty images are replaced whole: the grid is cut into bands of this many
// cells, each its own image. A sixel image covers what it paints, so there
// a band is any run of whole cells.
constexpr int kitty_band_cells = 8;
constexpr uint32_t kitty_first_id = 0x45780000;

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

bool terminal_shows_no_graphics() {
  const char* term = std::getenv("TERM");
  std::string_view t = term ? term : "";
  // A multiplexer between us and the terminal passes neither the questions
  // nor the images faithfully.
  if (std::getenv("TMUX") || t.starts_with("screen") || t.starts_with("tmux")) return true;
  return t.empty() || t == "dumb" || t == "linux";
}

// What a signal's restore writes: kitty's images go first, else they would
// stay on the normal screen.
TerminalSession::Codes codes_of(GraphicsProtocol protocol) {
  TerminalSession::Codes codes;
  codes.restore = protocol == GraphicsProtocol::kitty ? kitty_delete_all : "";
  codes.restore += leave_codes;
  return codes;
}

}  // namespace

bool graphics_grid(const TerminalAnswers& answers, int columns, int rows, int pixel_width,
                   int pixel_height, GraphicsSetup& setup) {
  if (columns <= 0 || rows <= 1) return false;
  bool reported = answers.text_width > 0 && answers.text_height > 0;
  bool kernel = pixel_width > 0 && pixel_height > 0;
  bool cells = answers.cell_width > 0 && answers.cell_height > 0;
  int width = reported ? answers.text_width : kernel ? pixel_width : 0;
  int height = reported ? answers.text_height : kernel ? pixel_height : 0;
  bool disagree = reported && kernel && (answers.text_width != pixel_width || answers.text_height != pixel_height);
  if ((width == 0 || disagree) && cells) {
    width = columns * answers.cell_width;
    height = rows * answers.cell_height;
  }
  if (width <= 0 || height <= 0) return false;
  int cell_width = cells ? answers.cell_width : width / columns;
  int cell_height = cells ? answers.cell_height : height / rows;
  if (cell_width <= 0 || cell_height <= 0 || height - cell_height <= 0) return false;
  setup.columns = columns;
  setup.rows = rows;
  setup.cell_width = cell_width;
  setup.cell_height = cell_height;
  setup.width = std::min(width, largest_grid);
  setup.height = std::min(height - cell_height, largest_grid);
  return true;
}

std::unique_ptr<Screen> open_graphics_terminal_screen(bool& entered) {
  GraphicsChoice choice = graphics_choice();
  if (choice == GraphicsChoice::blocks) return nullptr;
  if (choice == GraphicsChoice::automatic && terminal_shows_no_graphics()) return nullptr;
  TerminalAnswers answers;
  if (input_is_terminal()) {
    // No echo of the answers, and the terminal given back should a signal
    // end the program while they are awaited.
    take_terminal_for_picture(leave_codes);
    std::vector<uint8_t> typed;
    // In the picture's modes first: what a terminal shows of questions it
    // does not know is cleared with the rest.
    answers = ask_terminal(STDIN_FILENO, STDOUT_FILENO, enter_codes, answer_deadline, answer_grace, typed);
    entered = true;
    if (take_terminal_events() & terminal_resumed) {
      // stopped while asking: the terminal was given back meanwhile
      take_terminal_for_picture(leave_codes);
      write_all(STDOUT_FILENO, enter_codes);
    }
    // Keys typed meanwhile, Ctrl-C among them, count as typed now.
    if (!typed.empty()) feed_terminal_bytes(typed);
  } else if (choice == GraphicsChoice::automatic) {
    return nullptr;  // no answers can be read
  }
  GraphicsSetup setup;
  setup.fd = STDOUT_FILENO;
  setup.entered = entered;
  if (choice == GraphicsChoice::kitty || (choice == GraphicsChoice::automatic && answers.kitty)) {
    setup.protocol = GraphicsProtocol::kitty;
  } else if (choice == GraphicsChoice::sixel || (choice == GraphicsChoice::automatic && answers.sixel)) {
    setup.protocol = GraphicsProtocol::sixel;
  } else {
    return nullptr;
  }
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return nullptr;
  if (!graphics_grid(answers, ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel, setup)) return nullptr;
  if (setup.protocol == GraphicsProtocol::sixel && answers.sixel_width > 0 && answers.sixel_height > 0) {
    setup.width = std::min(setup.width, answers.sixel_width);
    setup.height = std::min(setup.height, answers.sixel_height);
  }
  return std::make_unique<GraphicsTerminalScreen>(setup);
}

GraphicsTerminalScreen::GraphicsTerminalScreen(const GraphicsSetup& setup)
    : setup_(setup),
      pixels_(static_cast<size_t>(setup.width) * setup.height, 0),
      dirty_min_(setup.width),
      dirty_max_(-1),
      unit_(setup.protocol == GraphicsProtocol::kitty ? kitty_band_cells * setup.cell_width
                                                     : setup.cell_width),
      kitty_ids_(static_cast<size_t>((setup.width + unit_ - 1) / unit_), 0),
      session_(setup.fd, codes_of(setup.protocol), setup.columns, setup.rows, setup.entered) {
  session_.out() += clear_codes;
  mark_unpainted();
  flush();  // the whole grid, black
}

GraphicsTerminalScreen::~GraphicsTerminalScreen() {
  for (uint32_t id : kitty_ids_)
    if (id) append_kitty_delete(session_.out(), id);
}

int16_t GraphicsTerminalScreen::maxcolor() const { return palette_maxcolor; }

void GraphicsTerminalScreen::service() {
  if (session_.frame_due()) flush();
}

// What the terminal kept was cleared, and the never painted part of the
// grid must show black: for sixel the whole grid is sent again; for kitty
// the cells under the grid get a black background, and the bands already
// painted are sent again.
void GraphicsTerminalScreen::mark_unpainted() {
  if (setup_.protocol == GraphicsProtocol::sixel) {
    dirty_min_ = 0;
    dirty_max_ = setup_.width - 1;
    return;
  }
  std::string& out = session_.out();
  int rows = std::min((setup_.height + setup_.cell_height - 1) / setup_.cell_height, session_.rows() - 1);
  int columns = std::min((setup_.width + setup_.cell_width - 1) / setup_.cell_width, session_.columns());
  out += "\x1b[48;2;0;0;0m";
  for (int row = 0; row < rows; row++) {
    out += cursor_to(row, 0);
    out += "\x1b[" + std::to_string(columns) + "X";  // erase that many cells
  }
  out += "\x1b[0m";
  // With what never fitted on the terminal and is still to be sent.
  for (size_t band = 0; band < kitty_ids_.size(); band++) {
    if (!kitty_ids_[band]) continue;
    dirty_min_ = std::min(dirty_min_, static_cast<int>(band) * unit_);
    dirty_max_ = std::max(dirty_max_, static_cast<int>(band) * unit_);
  }
}

void GraphicsTerminalScreen::redraw(int columns, int rows, bool reenter) {
  session_.resize(columns, rows, reenter);
  mark_unpainted();
  flush();
}

int GraphicsTerminalScreen::send_band(int first, int last) {
  // Only what fits above the last text row of the terminal as it is now.
  int visible_width = std::min(setup_.width, session_.columns() * setup_.cell_width);
  int visible_height = std::min(setup_.height, (session_.rows() - 1) * setup_.cell_height);
  if (visible_height <= 0) return first * unit_;
  PixelGrid grid{pixels_, setup_.width, setup_.height};
  std::string& out = session_.out();
  if (setup_.protocol == GraphicsProtocol::sixel) {
    int x0 = first * unit_;
    int x1 = std::min((last + 1) * unit_, visible_width);
    if (x0 >= x1) return x0;
    out += cursor_to(0, x0 / setup_.cell_width);
    append_sixel(out, grid, x0, x1, visible_height);
    return x1;
  }
  int band = first;
  for (; band <= last; band++) {
    int x0 = band * unit_;
    int x1 = std::min(x0 + unit_, visible_width);
    if (x0 >= x1) break;
    uint32_t& id = kitty_ids_[static_cast<size_t>(band)];
    // The new image is placed before the old one goes: no gap shows.
    uint32_t old = id;
    id = kitty_first_id + 2 * static_cast<uint32_t>(band) + (old % 2 == 0 && old ? 1 : 0);
    out += cursor_to(0, x0 / setup_.cell_width);
    append_kitty(out, grid, x0, x1, visible_height, id);
    if (old) append_kitty_delete(out, old);
  }
  // A band cut at the right edge is sent whole again with the next redraw.
  return band * unit_;
}

void GraphicsTerminalScreen::flush() {
  TerminalSession::Frame frame(session_);
  if (frame.repaint()) mark_unpainted();
  if (dirty_min_ > dirty_max_) return;
  // Columns beyond the terminal's edge stay dirty for a redraw on a larger one.
  dirty_min_ = send_band(dirty_min_ / unit_, dirty_max_ / unit_);
  if (dirty_min_ > dirty_max_) {
    dirty_min_ = setup_.width;
    dirty_max_ = -1;
  }
}

}  // namespace platform
