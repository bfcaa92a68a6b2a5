// The one description of the terminal: from its environment and its
// answers to the fields the screens take, and the reason for the images
// chosen or refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/terminal/description.h"
#include "platform/terminal/image_detect.h"

namespace {

using namespace platform;

// A terminal of 25 x 13 cells of 8 x 10 pixels, and its answers.
constexpr std::string_view sizes = "\x1b[4;130;200t\x1b[6;10;8t";
// Parameter 4 in the device attributes is what announces sixel; plain_da1 lacks it.
constexpr std::string_view sixel_da1 = "\x1b[?63;1;2;4;6;9;15;22c";
constexpr std::string_view plain_da1 = "\x1b[?62;1;2;6;9;15;22c";
// In the kitty protocol a reply repeats the id of its query, and OK means that the query was
// accepted.
constexpr std::string_view kitty_ok = "\x1b_Gi=4578;OK\x1b\\";
// The text after the bar comes back word for word in the reason expected of the case that sends
// it.
constexpr std::string_view iterm2_name = "\x1bP>|iTerm2 3.5.0\x1b\\";
// tmux's own answers, then through the passthrough the terminal outside,
// whose cursor puts the pane at row 2 and column 10.
constexpr std::string_view tmux_own = "\x1b[5;1R\x1bP>|tmux 3.3a\x1b\\";
// The pane's origin is the difference between this cursor report and tmux's own: 7 - 5 gives row 2
// and 11 - 1 gives column 10. Without tmux_own's report the place stays unknown, as the last case
// expects.
constexpr std::string_view outside = "\x1b[?7;11;1R\x1b[6;10;8t\x1b[?63;4c";

// A null argument leaves its field as TerminalEnvironment makes it, which is how a case leaves a
// variable unset. utf8 is set for all cases, and the check in the loop relies on that.
TerminalEnvironment environment(const char* term, const char* colorterm = nullptr, const char* tmux = nullptr) {
  TerminalEnvironment e;
  if (term) e.term = term;
  if (colorterm) e.colorterm = colorterm;
  if (tmux) e.tmux = tmux;
  e.utf8 = true;
  return e;
}

// Takes each case through the stages in order: the environment and the choice first, then the
// answers if the terminal was asked, then the size, and last the decision on images. The reason is
// compared as exact text, so rewording a message in the program means changing it here too.
TEST(TerminalDescription, FromTheEnvironmentAndTheAnswers) {
  // This case's answers hold no name of the terminal, so term_program alone must lead to the
  // iTerm2 protocol.
  TerminalEnvironment wezterm = environment("xterm-256color", "truecolor");
  wezterm.term_program = "WezTerm";
  // Here lc_terminal names iTerm2, yet the case expects sixel: within tmux the environment does
  // not speak for the terminal outside, and the attributes that came through decide.
  TerminalEnvironment iterm2_in_tmux = environment("tmux-256color", nullptr, "/tmp/tmux-1000/default,1,0");
  iterm2_in_tmux.lc_terminal = "iTerm2";
  constexpr bool asked = true, not_asked = false;
  struct Case {
    const char* name;
    TerminalEnvironment env;
    GraphicsChoice choice;
    bool asked;
    std::string answers;
    // Zeros mean that the kernel tells no pixels, so a size has to come from the answers. The
    // silent terminal with sixel asked for has only these to go by.
    int pixel_width = 0, pixel_height = 0;  // the kernel's, of 25 x 13 cells
    // When false, the loop leaves columns, rows and pixels unset, and images are refused although
    // the attributes list sixel.
    bool size_known = true;
    // what it describes
    TerminalColours colours;
    // sought and images differ on purpose: a silent terminal has images sought but not shown,
    // while with blocks asked for they are not even sought.
    bool alternate_screen, tmux, sought, images;
    // Compared only where images are expected; in the other cases it merely fills the place before
    // why.
    GraphicsProtocol protocol;
    std::string why;
    // The cells make 25 * 8 = 200 by 13 * 10 = 130 pixels, and the expected grid is one row of
    // cells lower, 120. A largest sixel image of 120 x 50 caps both sides. Refused cases leave
    // these at zero.
    int width = 0, height = 0, origin_row = 0, origin_column = 0;
  } cases[] = {
      {"kitty's answer", environment("xterm-kitty", "truecolor"), GraphicsChoice::automatic, asked,
       std::string(kitty_ok) + std::string(sizes) + std::string(sixel_da1), 0, 0, true, TerminalColours::direct,
       true, false, true, true, GraphicsProtocol::kitty, "the terminal answered the kitty graphics query", 200, 120},
      {"sixel in the attributes, capped at its largest image", environment("xterm-256color", "24bit"),
       GraphicsChoice::automatic, asked, std::string(sizes) + "\x1b[?2;0;120;50S" + std::string(sixel_da1), 0, 0, true,
       TerminalColours::direct, true, false, true, true, GraphicsProtocol::sixel, "the device attributes list sixel",
       120, 50},
      {"its name first", environment("xterm-256color"), GraphicsChoice::automatic, asked,
       std::string(kitty_ok) + std::string(iterm2_name) + std::string(sizes) + std::string(sixel_da1), 0, 0, true,
       TerminalColours::palette256, true, false, true, true, GraphicsProtocol::iterm2,
       "the terminal names itself iTerm2 3.5.0", 200, 120},
      {"the environment's name where it answers none", wezterm, GraphicsChoice::automatic, asked,
       std::string(sizes) + std::string(plain_da1), 0, 0, true, TerminalColours::direct, true, false, true, true,
       GraphicsProtocol::iterm2, "the environment names iTerm2 or WezTerm", 200, 120},
      {"no images", environment("xterm"), GraphicsChoice::automatic, asked,
       std::string(sizes) + std::string(plain_da1), 0, 0, true, TerminalColours::ansi16, true, false, true, false,
       GraphicsProtocol::sixel, "the terminal shows no images"},
      {"silent", environment("xterm-256color"), GraphicsChoice::automatic, asked, "", 200, 130, true,
       TerminalColours::palette256, true, false, true, false, GraphicsProtocol::sixel, "the terminal did not answer"},
      {"asked for, of a silent terminal: the kernel's pixels", environment("xterm-256color"), GraphicsChoice::sixel,
       asked, "", 200, 130, true, TerminalColours::palette256, true, false, true, true, GraphicsProtocol::sixel,
       "sixel asked for", 200, 120},
      {"asked for, without pixels", environment("xterm-256color"), GraphicsChoice::kitty, not_asked, "", 0, 0, true,
       TerminalColours::palette256, true, false, true, false, GraphicsProtocol::kitty,
       "kitty asked for; but its size in pixels cannot be learnt"},
      {"no size from the kernel", environment("xterm-256color"), GraphicsChoice::automatic, asked,
       std::string(sizes) + std::string(sixel_da1), 0, 0, false, TerminalColours::palette256, true, false, true, false,
       GraphicsProtocol::sixel, "the device attributes list sixel; but the terminal's size is not known"},
      {"no answers to read", environment("xterm-256color"), GraphicsChoice::automatic, not_asked, "", 200, 130, true,
       TerminalColours::palette256, true, false, true, false, GraphicsProtocol::sixel,
       "standard input is not a terminal: no answers can be read"},
      {"blocks asked for", environment("xterm-256color"), GraphicsChoice::blocks, not_asked, "", 200, 130, true,
       TerminalColours::palette256, true, false, false, false, GraphicsProtocol::sixel, "blocks asked for"},
      {"the Linux console", environment("linux"), GraphicsChoice::automatic, not_asked, "", 0, 0, true,
       TerminalColours::ansi16, false, false, false, false, GraphicsProtocol::sixel,
       "TERM names a terminal that is not asked (linux)"},
      {"a console of more colours", environment("linux-16color"), GraphicsChoice::sixel, not_asked, "", 200, 130,
       true, TerminalColours::ansi16, false, false, true, true, GraphicsProtocol::sixel, "sixel asked for", 200, 120},
      {"GNU screen", environment("screen-256color"), GraphicsChoice::automatic, not_asked, "", 0, 0, true,
       TerminalColours::palette256, true, false, false, false, GraphicsProtocol::sixel,
       "TERM names a terminal that is not asked (screen-256color)"},
      {"no TERM", environment(nullptr, "truecolor"), GraphicsChoice::automatic, not_asked, "", 0, 0, true,
       TerminalColours::direct, true, false, false, false, GraphicsProtocol::sixel,
       "TERM names a terminal that is not asked ()"},
      {"an empty TMUX is no tmux", environment("tmux-256color", nullptr, ""), GraphicsChoice::automatic, not_asked,
       "", 0, 0, true, TerminalColours::palette256, true, false, false, false, GraphicsProtocol::sixel,
       "TERM names a terminal that is not asked (tmux-256color)"},
      {"tmux passing nothing", environment("tmux-256color", nullptr, "/tmp/tmux-1000/default,1,0"),
       GraphicsChoice::automatic, asked, std::string(tmux_own), 0, 0, true, TerminalColours::palette256, true, true,
       true, false, GraphicsProtocol::sixel, "nothing came through tmux (allow-passthrough off?)"},
      {"through tmux, its environment not the terminal's", iterm2_in_tmux, GraphicsChoice::automatic, asked,
       std::string(tmux_own) + std::string(outside), 0, 0, true, TerminalColours::palette256, true, true, true, true,
       GraphicsProtocol::sixel, "the device attributes list sixel", 200, 120, 2, 10},
      {"through tmux, the pane's place not known", environment("tmux-256color", nullptr, "/tmp/tmux-1000/default,1,0"),
       GraphicsChoice::automatic, asked, "\x1bP>|tmux 3.3a\x1b\\" + std::string(outside), 0, 0, true,
       TerminalColours::palette256, true, true, true, false, GraphicsProtocol::sixel,
       "the device attributes list sixel; but where the pane stands on the terminal outside is not known"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below, since all cases share the same checks.
    SCOPED_TRACE(c.name);
    TerminalDescription d = describe_environment(c.env, c.choice);
    if (c.asked) {
      // d.tmux comes from describe_environment, so that step has to be done first; under tmux one
      // stream carries both tmux's own answers and those from outside.
      AnswerReader reader(d.tmux);
      reader.feed({reinterpret_cast<const uint8_t*>(c.answers.data()), c.answers.size()});
      // Needed for the silent terminal too, which feeds no bytes at all.
      reader.finish();
      d.answers = reader.answers();
      // Tells a silent terminal from one never asked: with the same environment, pixels and empty
      // answers, the reason is "the terminal did not answer" in one case and "no answers can be
      // read" in the other.
      d.asked = true;
    }
    d.size_known = c.size_known;
    if (c.size_known) d.columns = 25, d.rows = 13, d.pixel_width = c.pixel_width, d.pixel_height = c.pixel_height;
    // Has to follow the answers and the size, because it weighs both: a protocol that was found is
    // still refused when the pixels, the size or the pane's place is missing, and the reason then
    // gains a "but".
    choose_images(d);
    EXPECT_EQ(d.colours, c.colours);
    EXPECT_TRUE(d.utf8);
    EXPECT_EQ(d.alternate_screen, c.alternate_screen);
    EXPECT_EQ(d.tmux, c.tmux);
    EXPECT_EQ(d.images_sought, c.sought);
    EXPECT_EQ(d.why, c.why);
    // A wrong decision ends the whole test here, so later cases do not run; the protocol and grid
    // checks below would mean nothing after it.
    ASSERT_EQ(d.images, c.images);
    if (!c.images) continue;
    EXPECT_EQ(d.protocol, c.protocol);
    EXPECT_EQ(d.grid.width, c.width);
    EXPECT_EQ(d.grid.height, c.height);
    // Zero except for the case through tmux that knows its pane's place, with row 2 and column 10.
    EXPECT_EQ(d.origin_row, c.origin_row);
    EXPECT_EQ(d.origin_column, c.origin_column);
  }
}

}  // namespace
