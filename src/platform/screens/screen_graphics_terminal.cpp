#include "platform/screens/screen_graphics_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/keys/key_queue.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "platform/images/image_encode.h"
#include "platform/images/palette.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

// kitty: every image on the screen deleted, for a restore by a signal.
constexpr char kitty_delete_all[] = "\x1b_Ga=d,d=A,q=2\x1b\\";
// Inside tmux: the terminal reports focus, which tmux turns into a report
// that its window is shown again, after tmux has painted it.
constexpr std::string_view focus_reports_on = "\x1b[?1004h";
constexpr std::string_view focus_reports_off = "\x1b[?1004l";

constexpr auto answer_deadline = std::chrono::milliseconds(200);
constexpr auto answer_grace = std::chrono::milliseconds(300);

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

bool environment_has(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::string_view environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool inside_tmux() { return environment_has("TMUX"); }

bool terminal_shows_no_graphics() {
  // Inside tmux the terminal outside is asked through tmux.
  if (inside_tmux()) return false;
  std::string_view t = environment("TERM");
  // GNU screen passes neither the questions nor the images faithfully.
  if (t.starts_with("screen") || t.starts_with("tmux")) return true;
  return t.empty() || t == "dumb" || t == "linux";
}

// iTerm2 says so where its environment comes along (LC_TERMINAL over SSH),
// WezTerm at home; inside tmux these tell of the terminal tmux was started
// in, not of the one it shows on now.
bool iterm2_by_environment() {
  if (inside_tmux()) return false;
  return environment("LC_TERMINAL") == "iTerm2" || environment("TERM_PROGRAM") == "iTerm.app" ||
         environment("TERM_PROGRAM") == "WezTerm";
}

// Everything learnt on the way to a graphics screen, and the screen it
// leads to: for the screen, and for the probe to tell.
struct Detection {
  GraphicsChoice choice = GraphicsChoice::automatic;
  bool tmux = false;
  bool asked = false;
  std::chrono::milliseconds took{0};
  TerminalAnswers answers;
  winsize kernel{};
  bool kernel_known = false;
  bool found = false;  // setup holds the screen
  GraphicsSetup setup;
  std::string why;  // why this choice
};

// The protocol the choice and the answers lead to; false for none.
bool protocol_of(const Detection& d, GraphicsProtocol& protocol, std::string& why) {
  switch (d.choice) {
    case GraphicsChoice::kitty: protocol = GraphicsProtocol::kitty; why = "kitty asked for"; return true;
    case GraphicsChoice::sixel: protocol = GraphicsProtocol::sixel; why = "sixel asked for"; return true;
    case GraphicsChoice::iterm2: protocol = GraphicsProtocol::iterm2; why = "iterm2 asked for"; return true;
    case GraphicsChoice::blocks: why = "blocks asked for"; return false;
    case GraphicsChoice::automatic: break;
  }
  const TerminalAnswers& a = d.answers;
  if (a.iterm2()) {
    protocol = GraphicsProtocol::iterm2;
    why = "the terminal names itself " + a.name;
  } else if (a.name.empty() && !d.tmux && iterm2_by_environment()) {
    protocol = GraphicsProtocol::iterm2;
    why = "the environment names iTerm2 or WezTerm";
  } else if (a.kitty) {
    protocol = GraphicsProtocol::kitty;
    why = "the terminal answered the kitty graphics query";
  } else if (a.sixel) {
    protocol = GraphicsProtocol::sixel;
    why = "the device attributes list sixel";
  } else {
    why = d.tmux && a.replies.size() <= 2 ? "nothing came through tmux (allow-passthrough off?)"
          : a.replies.empty()             ? "the terminal did not answer"
                                          : "the terminal shows no images";
    return false;
  }
  return true;
}

// Asks the terminal (unless the choice and the environment say it need not
// be asked) and finds the screen. The picture's modes are set on the way,
// with terminal.entered telling so.
Detection detect(const Settings& settings, KeyQueue& typed_keys, bool& entered) {
  Detection d;
  d.choice = graphics_choice(settings);
  d.tmux = inside_tmux();
  if (d.choice == GraphicsChoice::blocks) {
    d.why = "blocks asked for";
    return d;
  }
  if (d.choice == GraphicsChoice::automatic && terminal_shows_no_graphics()) {
    d.why = "TERM names a terminal that is not asked (" + std::string(environment("TERM")) + ")";
    return d;
  }
  if (input_is_terminal()) {
    // No echo of the answers, and the terminal given back should a signal
    // end the program while they are awaited.
    take_terminal_for_picture(leave_codes);
    std::vector<uint8_t> typed;
    // In the picture's modes first: what a terminal shows of questions it
    // does not know is cleared with the rest. Inside tmux the modes come
    // after, as tmux draws the pane anew for them and moves the cursor of
    // the terminal outside, which must still stand where tmux's does when
    // the terminal is asked where it stands.
    Questions questions = terminal_queries(d.tmux);
    if (d.tmux)
      questions.then += enter_codes;
    else
      questions.first.insert(0, enter_codes);
    AnswerReader reader(d.tmux);
    auto start = std::chrono::steady_clock::now();
    d.answers = ask_terminal(STDIN_FILENO, picture_terminal(), questions, reader, answer_deadline, answer_grace, typed);
    d.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    d.asked = true;
    entered = true;
    if (take_terminal_events() & terminal_resumed) {
      // stopped while asking: the terminal was given back meanwhile
      take_terminal_for_picture(leave_codes);
      write_all(picture_terminal(), enter_codes);
    }
    // Keys typed meanwhile, Ctrl-C among them, count as typed now.
    if (!typed.empty()) typed_keys.add_bytes(typed);
  } else if (d.choice == GraphicsChoice::automatic) {
    d.why = "standard input is not a terminal: no answers can be read";
    return d;
  }
  d.kernel_known = ::ioctl(picture_terminal(), TIOCGWINSZ, &d.kernel) == 0;
  GraphicsProtocol protocol;
  if (!protocol_of(d, protocol, d.why)) return d;
  GraphicsSetup& setup = d.setup;
  setup.fd = picture_terminal();
  setup.entered = entered;
  setup.protocol = protocol;
  setup.passthrough = d.tmux;
  if (!d.kernel_known) {
    d.why += "; but the terminal's size is not known";
    return d;
  }
  // Inside tmux the text area answered is that of the whole terminal
  // outside, not the pane's: the pane's comes from tmux.
  TerminalAnswers sizes = d.answers;
  if (d.tmux) sizes.text_width = sizes.text_height = 0;
  if (!graphics_grid(sizes, d.kernel.ws_col, d.kernel.ws_row, d.kernel.ws_xpixel, d.kernel.ws_ypixel, setup)) {
    d.why += "; but its size in pixels cannot be learnt";
    return d;
  }
  if (protocol == GraphicsProtocol::sixel && d.answers.sixel_width > 0 && d.answers.sixel_height > 0) {
    setup.width = std::min(setup.width, d.answers.sixel_width);
    setup.height = std::min(setup.height, d.answers.sixel_height);
  }
  if (d.tmux && !d.answers.pane_origin(setup.origin_row, setup.origin_column)) {
    d.why += "; but where the pane stands on the terminal outside is not known";
    return d;
  }
  d.found = true;
  return d;
}

// Bytes as text: control characters, the backslash and bytes beyond ASCII
// as C escapes (ESC as \e).
std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    }
  }
  return out;
}

std::string_view protocol_name(GraphicsProtocol p) {
  switch (p) {
    case GraphicsProtocol::kitty: return "kitty";
    case GraphicsProtocol::iterm2: return "iterm2";
    case GraphicsProtocol::sixel: break;
  }
  return "sixel";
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

bool graphics_grid(const TerminalAnswers& answers, int columns, int rows, int pixel_width,
                   int pixel_height, GraphicsSetup& setup) {
  if (columns <= 0 || rows <= 1) return false;
  bool reported = answers.text_width > 0 && answers.text_height > 0;
  bool kernel = pixel_width > 0 && pixel_height > 0;
  bool cells = answers.cell_width > 0 && answers.cell_height > 0;
  // The window's pixels, as the terminal tells them, else the kernel. They
  // may count a border around the cells (xterm's, 2 pixels each side) that
  // no image can paint: the grid is always whole cells, one cell as the
  // terminal tells it, else the window's share of it rounded down.
  int width = reported ? answers.text_width : kernel ? pixel_width : 0;
  int height = reported ? answers.text_height : kernel ? pixel_height : 0;
  int cell_width = cells ? answers.cell_width : width / columns;
  int cell_height = cells ? answers.cell_height : height / rows;
  if (cell_width <= 0 || cell_height <= 0) return false;
  long long grid_width = static_cast<long long>(columns) * cell_width;
  long long grid_height = static_cast<long long>(rows - 1) * cell_height;
  // Cells told larger than the window's share of them: no more than the
  // window, unless the kernel says otherwise than the terminal.
  bool disagree = reported && kernel && (answers.text_width != pixel_width || answers.text_height != pixel_height);
  if (width > 0 && height > 0 && !disagree) {
    grid_width = std::min<long long>(grid_width, width);
    grid_height = std::min<long long>(grid_height, height - cell_height);
  }
  if (grid_height <= 0) return false;
  setup.columns = columns;
  setup.rows = rows;
  setup.cell_width = cell_width;
  setup.cell_height = cell_height;
  setup.width = static_cast<int>(std::min<long long>(grid_width, largest_grid));
  setup.height = static_cast<int>(std::min<long long>(grid_height, largest_grid));
  return true;
}

std::unique_ptr<Screen> open_graphics_terminal_screen(const TerminalNeeds& needs, bool& entered) {
  Detection d = detect(needs.settings, needs.typed, entered);
  if (!d.found) return nullptr;
  // The explorer inside tmux draws in half blocks, on the pane itself.
  d.setup.explore = needs.settings.explore;
  if (d.setup.explore && d.setup.passthrough) return nullptr;
  // The grid of --size, whatever the terminal's: what does not fit is left out.
  size_asked(needs.settings, d.setup.width, d.setup.height);
  d.setup.png = needs.png;
  d.setup.typed = &needs.typed;
  return std::make_unique<GraphicsTerminalScreen>(d.setup);
}

int probe_graphics_terminal(const Settings& settings, std::FILE* report) {
  install_terminal_guard();
  if (!input_is_terminal()) {
    std::fprintf(stderr, "expiter: --graphics probe needs the terminal on standard input\n");
    return 1;
  }
  // With the report going to a file, the questions still go to the
  // terminal, as the picture's would.
  int report_fd = -1;
  if (!::isatty(STDOUT_FILENO)) {
    std::fflush(report);
    int tty = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
    if (tty < 0) {
      std::fprintf(stderr, "expiter: --graphics probe: cannot open the terminal: %s\n", std::strerror(errno));
      return 1;
    }
    report_fd = ::dup(STDOUT_FILENO);
    ::dup2(tty, STDOUT_FILENO);
    ::close(tty);
  }
  bool entered = false;
  Detection d;
  {
    HeldStops hold;
    KeyQueue typed;  // nothing reads them: the probe draws nothing
    d = detect(settings, typed, entered);
    if (entered) write_all(STDOUT_FILENO, leave_codes);
    clear_screen_restore();
    set_input_mode(InputMode::original);
  }
  if (report_fd >= 0) {
    ::dup2(report_fd, STDOUT_FILENO);
    ::close(report_fd);
  }
  auto line = [&](const std::string& text) { std::fprintf(report, "%s\n", text.c_str()); };
  const TerminalAnswers& a = d.answers;
  line("expiter " EXPITER_VERSION " --graphics probe");
  std::string env = "environment:";
  for (const char* name : {"TERM", "TERM_PROGRAM", "LC_TERMINAL", "COLORTERM", "TMUX", "EXPITER_GRAPHICS"}) {
    const char* v = std::getenv(name);
    env += std::string(" ") + name + "=" + (v ? shown(v) : "(unset)");
  }
  line(env);
  line("asked for: " + std::string(graphics_choice_name(d.choice)));
  if (d.asked) {
    Questions q = terminal_queries(d.tmux);
    line("asked" + std::string(d.tmux ? " (inside tmux, the terminal outside through its passthrough)" : "") +
         ": " + shown(q.first + q.then));
    line("answers (" + std::to_string(a.replies.size()) + ", within " + std::to_string(d.took.count()) + " ms):");
    for (const std::string& r : a.replies) line("  " + shown(r));
    if (!a.multiplexer.empty()) line("multiplexer: " + shown(a.multiplexer));
    line("terminal: " + (a.name.empty() ? std::string("(no name)") : shown(a.name)));
    line(std::string("kitty graphics: ") + (a.kitty ? "yes" : "no") + "; sixel: " + (a.sixel ? "yes" : "no") +
         (a.sixel_width > 0 ? " (largest image " + std::to_string(a.sixel_width) + "x" +
                                  std::to_string(a.sixel_height) + ")"
                            : ""));
    int row, column;
    if (d.tmux)
      line(a.pane_origin(row, column) ? "pane at row " + std::to_string(row) + ", column " + std::to_string(column) +
                                            " of the terminal outside"
                                      : std::string("pane's place on the terminal outside: not known"));
  } else {
    line("asked: nothing");
  }
  auto pixels = [](int w, int h) {
    return w > 0 && h > 0 ? std::to_string(w) + "x" + std::to_string(h) + " pixels" : std::string("not known");
  };
  line("text area: " + (a.text_width > 0 ? pixels(a.text_width, a.text_height) : std::string("not answered")) +
       (d.kernel_known ? "; the kernel's: " + std::to_string(d.kernel.ws_col) + "x" + std::to_string(d.kernel.ws_row) +
                             " cells, " + pixels(d.kernel.ws_xpixel, d.kernel.ws_ypixel)
                       : std::string("; not known to the kernel")));
  line("cell: " + (a.cell_width > 0 ? pixels(a.cell_width, a.cell_height) : std::string("not answered")) +
       (d.found ? "; taken as " + pixels(d.setup.cell_width, d.setup.cell_height) : std::string()));
  if (d.found)
    line("choice: " + std::string(protocol_name(d.setup.protocol)) + (d.setup.passthrough ? " through tmux" : "") +
         ", a grid of " + std::to_string(d.setup.width) + "x" + std::to_string(d.setup.height) + " (" + d.why + ")");
  else
    line("choice: blocks (" + d.why + ")");
  return 0;
}

GraphicsTerminalScreen::GraphicsTerminalScreen(const GraphicsSetup& setup)
    : setup_(setup),
      pixels_(grid_bytes(static_cast<size_t>(setup.width) * setup.height, 0, setup.width, setup.height)),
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
void GraphicsTerminalScreen::send_sixel(const PixelGrid& grid, int x0, int x1, int height) {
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
  PixelGrid grid{pixels_, setup_.width, setup_.height};
  if (setup_.protocol == GraphicsProtocol::sixel) {
    int x0 = first * unit_;
    int x1 = std::min((last + 1) * unit_, visible_width);
    if (x0 >= x1) return x0;
    send_sixel(grid, x0, x1, visible_height);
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
      if (append_iterm2(out, grid, x0, x1, visible_height, setup_.png))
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
    append_kitty(out, grid, x0, x1, visible_height, id);
    if (old) append_kitty_delete(out, old);
    commit_picture_bytes();
  }
  // A band cut at the right edge is sent whole again with the next redraw.
  return band * unit_;
}

void GraphicsTerminalScreen::status(std::string_view text) {
  status_columns_ = session_.columns();
  if (text == status_) return;
  status_ = text;
  status_dirty_ = true;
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
    status_dirty_ = !status_.empty();
  }
  // The status line, cut to the terminal's width, on its last row.
  if (status_dirty_) {
    std::string& out = session_.out();
    out += "\x1b[0m" + cursor_to(session_.rows() - 1, 0);
    out += status_.substr(0, static_cast<size_t>(session_.columns()));
    out += "\x1b[K";
    status_dirty_ = false;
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
