// The terminal the picture is drawn on, described once: what the
// environment says of it, what the kernel and the terminal itself answered,
// and what follows for the screens (its colours, its characters, whether
// and how it shows images), each field beside the reason it holds what it
// holds. One interrogation fills it (describe_terminal), with the questions
// and their deadlines of image_detect.h; the screens take their setups from
// it. The environment is read here and nowhere else (but for the window's
// desktop, in its screen); --graphics probe writes the description out.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys/key_queue.h"
#include "platform/terminal/image_detect.h"

namespace platform {

// How the terminal is to show the picture: as it says, as kitty, sixel or
// iTerm2's images, or in blocks of two pixels a character.
enum class GraphicsChoice { automatic, kitty, sixel, iterm2, blocks };

// "kitty", "sixel", "iterm2", "blocks" (and "auto"); false for anything else.
bool parse_graphics_choice(std::string_view text, GraphicsChoice& choice);
// The name parse_graphics_choice takes.
std::string_view graphics_choice_name(GraphicsChoice choice);

enum class GraphicsProtocol { sixel, kitty, iterm2 };
std::string_view protocol_name(GraphicsProtocol protocol);

enum class TerminalColours { direct, palette256, ansi16 };

// The variables of the environment that tell of the terminal, as found
// (nullopt: not set), and the locale they make.
struct TerminalEnvironment {
  std::optional<std::string> term;          // TERM
  std::optional<std::string> term_program;  // TERM_PROGRAM
  std::optional<std::string> lc_terminal;   // LC_TERMINAL (iTerm2's, over SSH too)
  std::optional<std::string> colorterm;     // COLORTERM
  std::optional<std::string> tmux;          // TMUX
  std::optional<std::string> graphics;      // EXPITER_GRAPHICS, the choice where no option gives one
  bool utf8 = false;                        // locale_is_utf8()
};

// The environment now.
TerminalEnvironment terminal_environment();

// Whether the locale's characters are UTF-8 (LC_ALL, LC_CTYPE, LANG): what
// the terminal is taken to speak, for its keys as for its screen.
bool locale_is_utf8();

// The choice of EXPITER_GRAPHICS (an unknown value counts as not set), else
// automatic.
GraphicsChoice graphics_choice_of_environment();

// No image is larger than a grid can be: its coordinates are 16 bits (the
// largest grid of the run's picture).
inline constexpr int largest_image = 32767;

// The grid of pixels images cover on a terminal of columns x rows cells.
struct ImageGrid {
  int columns = 80, rows = 24;          // the text cells
  int cell_width = 1, cell_height = 1;  // one cell in pixels
  int width = 0, height = 0;            // the grid
};

// The grid for a terminal of columns x rows cells whose window in pixels
// the terminal reported (answers) and the kernel knows (pixel_width x
// pixel_height, 0 where unknown): the cells less one text row, each cell as
// the terminal reported it, else the window's share rounded down (a window
// may count a border around the cells), within the window and capped at
// largest_image. The same for the picture and the explorer. False where no
// size in pixels can be learnt.
bool graphics_grid(const TerminalAnswers& answers, int columns, int rows, int pixel_width,
                   int pixel_height, ImageGrid& grid);

struct TerminalDescription {
  TerminalEnvironment environment;  // as found when the terminal was described
  GraphicsChoice choice = GraphicsChoice::automatic;  // what was asked for: the option, else EXPITER_GRAPHICS
  int fd = 1;                       // the picture's terminal, described

  // Of the environment alone.
  bool tmux = false;  // TMUX set: inside tmux, whose passthrough takes the questions and the images
  TerminalColours colours = TerminalColours::ansi16;  // COLORTERM truecolor or 24bit: direct;
                                                      // else TERM naming 256 colours: palette256
  bool utf8 = false;  // the locale's characters are UTF-8: the half blocks can be shown
  bool alternate_screen = true;  // TERM names no Linux console (linux, linux-*), which has one screen
  bool iterm2_named = false;     // LC_TERMINAL or TERM_PROGRAM name iTerm2 or WezTerm; never inside
                                 // tmux, where they tell of the terminal it was started in

  // The questions.
  bool images_sought = false;  // neither the choice (blocks) nor TERM (a terminal not asked) rules images out
  bool asked = false;          // the terminal was asked: standard input is a terminal to read answers from
  bool entered = false;        // the picture's modes were set on the way, with the questions
  std::chrono::milliseconds took{0};  // until the answers were complete or the deadline passed
  TerminalAnswers answers;            // what came

  // The kernel's size of the terminal (TIOCGWINSZ), once the questions are
  // answered (the terminal may have been resized meanwhile).
  bool size_known = false;                // the kernel told it
  int columns = 0, rows = 0;              // cells (0 where the kernel says none)
  int pixel_width = 0, pixel_height = 0;  // its window (0 where the kernel does not know)

  // The images, where the terminal shows them.
  bool images = false;  // protocol, grid and origin hold a graphics screen
  GraphicsProtocol protocol = GraphicsProtocol::sixel;
  std::string why;       // why the images are shown so, or not at all
  ImageGrid grid;        // for sixel, within the largest image the terminal answered
  int origin_row = 0, origin_column = 0;  // inside tmux, where the pane stands on the terminal outside
};

// The first step, before anything is asked: what the environment tells,
// and whether images are to be looked for at all (where not, why says why).
TerminalDescription describe_environment(const TerminalEnvironment& environment, GraphicsChoice choice);

// The last step, once the answers (where asked) and the kernel's size are
// in: whether the terminal shows images, as what, on what grid, and why.
void choose_images(TerminalDescription& d);

// Both steps on the picture's terminal, with the questions between them
// where images are sought and standard input is a terminal: the picture's
// modes are then set on the way (entered), and keys typed meanwhile go into
// typed (the run's queue).
TerminalDescription describe_terminal(GraphicsChoice choice, KeyQueue& typed);

// --graphics probe: describes the terminal as the picture would, and writes
// to report what it answered, the sizes, and the choice it leads to. The
// exit status: 0, or 1 where standard input is no terminal to ask.
int probe_terminal(std::FILE* report, GraphicsChoice choice);

}  // namespace platform
