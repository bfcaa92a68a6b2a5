// Which screen the terminal gets: the images where the terminal shows them
// (or the choice forces them), else the half blocks; on the picture's
// terminal (standard output's, or for the explorer the controlling one),
// described once, at the grid of --size where one is asked for, else at
// the terminal's.
#include <new>

#include "platform/run/settings.h"
#include "platform/screens/screen.h"
#include "platform/screens/screen_graphics_terminal.h"
#include "platform/screens/screen_terminal.h"
#include "platform/terminal/description.h"
#include "platform/terminal/session.h"
#include "platform/terminal/terminal.h"

namespace platform {

std::unique_ptr<Screen> open_terminal_screen(const TerminalNeeds& needs) {
  bool explore = needs.settings.explore;
  if (open_picture_terminal(explore) < 0) return nullptr;
  // The terminal as it is after the questions (it may have been resized
  // while they were asked).
  TerminalDescription terminal = describe_terminal(graphics_choice(needs.settings), needs.typed);
  try {
    if (auto graphics = open_graphics_terminal_screen(needs, terminal)) return graphics;
    TerminalSetup setup = terminal_setup(terminal);
    setup.explore = explore;
    setup.rgb = needs.rgb;
    size_asked(needs.settings, setup.width, setup.height);
    return std::make_unique<TerminalScreen>(setup);
  } catch (const std::bad_alloc&) {
    // The questions set the terminal up for a picture that cannot be had:
    // it is given back as it was found.
    if (terminal.entered) {
      HeldStops hold;
      write_all(picture_terminal(), leave_codes);
      clear_screen_restore();
      set_input_mode(InputMode::original);
    }
    throw;
  }
}

}  // namespace platform
