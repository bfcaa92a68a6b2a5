#include "platform/terminal/description.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/keys/key_queue.h"
#include "platform/terminal/session.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Set, and not empty.
bool named(const std::optional<std::string>& v) { return v && !v->empty(); }

std::string_view value(const std::optional<std::string>& v) { return v ? std::string_view(*v) : ""; }

bool terminal_shows_no_graphics(const TerminalDescription& d) {
  // Inside tmux the terminal outside is asked through tmux.
  if (d.tmux) return false;
  std::string_view t = value(d.environment.term);
  // GNU screen passes neither the questions nor the images faithfully.
  if (t.starts_with("screen") || t.starts_with("tmux")) return true;
  return t.empty() || t == "dumb" || t == "linux";
}

// The protocol the choice and the answers lead to; false for none.
bool protocol_of(const TerminalDescription& d, GraphicsProtocol& protocol, std::string& why) {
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
  } else if (a.name.empty() && !d.tmux && d.iterm2_named) {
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

// Asks the terminal, in the picture's modes, set on the way; keys typed
// meanwhile go into typed_keys.
void ask(TerminalDescription& d, KeyQueue& typed_keys) {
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
  d.answers = ask_terminal(STDIN_FILENO, d.fd, questions, reader, answer_deadline, answer_grace, typed);
  d.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  d.asked = true;
  d.entered = true;
  if (take_terminal_events() & terminal_resumed) {
    // stopped while asking: the terminal was given back meanwhile
    take_terminal_for_picture(leave_codes);
    write_all(d.fd, enter_codes);
  }
  // Keys typed meanwhile, Ctrl-C among them, count as typed now.
  if (!typed.empty()) typed_keys.add_bytes(typed);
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

// What the probe writes of the description.
void write_report(std::FILE* report, const TerminalDescription& d) {
  auto line = [&](const std::string& text) { std::fprintf(report, "%s\n", text.c_str()); };
  const TerminalAnswers& a = d.answers;
  const TerminalEnvironment& e = d.environment;
  line("expiter " EXPITER_VERSION " --graphics probe");
  std::string env = "environment:";
  for (auto [name, v] : {std::pair<const char*, const std::optional<std::string>*>{"TERM", &e.term},
                         {"TERM_PROGRAM", &e.term_program}, {"LC_TERMINAL", &e.lc_terminal},
                         {"COLORTERM", &e.colorterm}, {"TMUX", &e.tmux}, {"EXPITER_GRAPHICS", &e.graphics}})
    env += std::string(" ") + name + "=" + (*v ? shown(**v) : "(unset)");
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
  // The kernel's size, where it counted for the images.
  bool kernel = d.images_sought && d.size_known;
  line("text area: " + (a.text_width > 0 ? pixels(a.text_width, a.text_height) : std::string("not answered")) +
       (kernel ? "; the kernel's: " + std::to_string(d.columns) + "x" + std::to_string(d.rows) + " cells, " +
                     pixels(d.pixel_width, d.pixel_height)
               : std::string("; not known to the kernel")));
  line("cell: " + (a.cell_width > 0 ? pixels(a.cell_width, a.cell_height) : std::string("not answered")) +
       (d.images ? "; taken as " + pixels(d.grid.cell_width, d.grid.cell_height) : std::string()));
  if (d.images)
    line("choice: " + std::string(protocol_name(d.protocol)) + (d.tmux ? " through tmux" : "") + ", a grid of " +
         std::to_string(d.grid.width) + "x" + std::to_string(d.grid.height) + " (" + d.why + ")");
  else
    line("choice: blocks (" + d.why + ")");
}

}  // namespace

bool parse_graphics_choice(std::string_view text, GraphicsChoice& choice) {
  if (text == "kitty") choice = GraphicsChoice::kitty;
  else if (text == "sixel") choice = GraphicsChoice::sixel;
  else if (text == "iterm2") choice = GraphicsChoice::iterm2;
  else if (text == "blocks") choice = GraphicsChoice::blocks;
  else if (text == "auto") choice = GraphicsChoice::automatic;
  else return false;
  return true;
}

std::string_view graphics_choice_name(GraphicsChoice choice) {
  switch (choice) {
    case GraphicsChoice::kitty: return "kitty";
    case GraphicsChoice::sixel: return "sixel";
    case GraphicsChoice::iterm2: return "iterm2";
    case GraphicsChoice::blocks: return "blocks";
    case GraphicsChoice::automatic: break;
  }
  return "auto";
}

std::string_view protocol_name(GraphicsProtocol p) {
  switch (p) {
    case GraphicsProtocol::kitty: return "kitty";
    case GraphicsProtocol::iterm2: return "iterm2";
    case GraphicsProtocol::sixel: break;
  }
  return "sixel";
}

TerminalEnvironment terminal_environment() {
  TerminalEnvironment e;
  e.term = variable("TERM");
  e.term_program = variable("TERM_PROGRAM");
  e.lc_terminal = variable("LC_TERMINAL");
  e.colorterm = variable("COLORTERM");
  e.tmux = variable("TMUX");
  e.graphics = variable("EXPITER_GRAPHICS");
  e.utf8 = locale_is_utf8();
  return e;
}

GraphicsChoice graphics_choice_of_environment() {
  GraphicsChoice choice = GraphicsChoice::automatic;
  if (auto env = variable("EXPITER_GRAPHICS")) parse_graphics_choice(*env, choice);
  return choice;
}

bool locale_is_utf8() {
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

bool graphics_grid(const TerminalAnswers& answers, int columns, int rows, int pixel_width,
                   int pixel_height, ImageGrid& grid) {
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
  grid.columns = columns;
  grid.rows = rows;
  grid.cell_width = cell_width;
  grid.cell_height = cell_height;
  grid.width = static_cast<int>(std::min<long long>(grid_width, largest_image));
  grid.height = static_cast<int>(std::min<long long>(grid_height, largest_image));
  return true;
}

TerminalDescription describe_environment(const TerminalEnvironment& environment, GraphicsChoice choice) {
  TerminalDescription d;
  d.environment = environment;
  d.choice = choice;
  const TerminalEnvironment& e = d.environment;
  d.tmux = named(e.tmux);
  std::string_view term = value(e.term);
  if (e.colorterm && (*e.colorterm == "truecolor" || *e.colorterm == "24bit"))
    d.colours = TerminalColours::direct;
  else if (term.find("256") != std::string_view::npos)
    d.colours = TerminalColours::palette256;
  else
    d.colours = TerminalColours::ansi16;
  d.utf8 = e.utf8;
  d.alternate_screen = !(term == "linux" || term.starts_with("linux-"));
  // iTerm2 says so where its environment comes along (LC_TERMINAL over
  // SSH), WezTerm at home.
  d.iterm2_named = !d.tmux && (value(e.lc_terminal) == "iTerm2" || value(e.term_program) == "iTerm.app" ||
                               value(e.term_program) == "WezTerm");
  if (d.choice == GraphicsChoice::blocks) {
    d.why = "blocks asked for";
    return d;
  }
  if (d.choice == GraphicsChoice::automatic && terminal_shows_no_graphics(d)) {
    d.why = "TERM names a terminal that is not asked (" + std::string(term) + ")";
    return d;
  }
  d.images_sought = true;
  return d;
}

void choose_images(TerminalDescription& d) {
  if (!d.images_sought) return;
  if (!d.asked && d.choice == GraphicsChoice::automatic) {
    d.why = "standard input is not a terminal: no answers can be read";
    return;
  }
  if (!protocol_of(d, d.protocol, d.why)) return;
  if (!d.size_known) {
    d.why += "; but the terminal's size is not known";
    return;
  }
  // Inside tmux the text area answered is that of the whole terminal
  // outside, not the pane's: the pane's comes from tmux.
  TerminalAnswers sizes = d.answers;
  if (d.tmux) sizes.text_width = sizes.text_height = 0;
  if (!graphics_grid(sizes, d.columns, d.rows, d.pixel_width, d.pixel_height, d.grid)) {
    d.why += "; but its size in pixels cannot be learnt";
    return;
  }
  if (d.protocol == GraphicsProtocol::sixel && d.answers.sixel_width > 0 && d.answers.sixel_height > 0) {
    d.grid.width = std::min(d.grid.width, d.answers.sixel_width);
    d.grid.height = std::min(d.grid.height, d.answers.sixel_height);
  }
  if (d.tmux && !d.answers.pane_origin(d.origin_row, d.origin_column)) {
    d.why += "; but where the pane stands on the terminal outside is not known";
    return;
  }
  d.images = true;
}

TerminalDescription describe_terminal(GraphicsChoice choice, KeyQueue& typed) {
  TerminalDescription d = describe_environment(terminal_environment(), choice);
  d.fd = picture_terminal();
  if (d.images_sought && input_is_terminal()) ask(d, typed);
  winsize kernel{};
  d.size_known = ::ioctl(d.fd, TIOCGWINSZ, &kernel) == 0;
  if (d.size_known) {
    d.columns = kernel.ws_col, d.rows = kernel.ws_row;
    d.pixel_width = kernel.ws_xpixel, d.pixel_height = kernel.ws_ypixel;
  }
  choose_images(d);
  return d;
}

int probe_terminal(std::FILE* report, GraphicsChoice choice) {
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
  TerminalDescription d;
  {
    HeldStops hold;
    KeyQueue typed;  // nothing reads them: the probe draws nothing
    d = describe_terminal(choice, typed);
    if (d.entered) write_all(STDOUT_FILENO, leave_codes);
    clear_screen_restore();
    set_input_mode(InputMode::original);
  }
  if (report_fd >= 0) {
    ::dup2(report_fd, STDOUT_FILENO);
    ::close(report_fd);
  }
  write_report(report, d);
  return 0;
}

}  // namespace platform
