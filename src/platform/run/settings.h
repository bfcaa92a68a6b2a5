// The run's settings: what the command line asks of the screen, the file
// and the work, beyond the picture itself. Given once, to the run that main
// makes before any picture is drawn; read where a screen is opened, a file
// written and the columns shared out.
#pragma once

#include <string>
#include <string_view>

#include "platform/run/picture.h"
#include "platform/terminal/description.h"

namespace platform {

enum class ScreenKind { automatic, window, terminal, none };

struct Settings {
  ScreenKind screen = ScreenKind::automatic;
  int width = 0, height = 0;  // the grid asked for; 0: the screen's own
  std::string size_from;      // the file of --from whose size the grid is; empty: --size
  int first = 0, last = -1;   // the columns drawn; last < 0: to the last one
  std::string output;         // the PNG file, or empty
  std::string raw;            // the raw file of every pixel's readings (OpenEXR), or empty
  GraphicsChoice graphics = GraphicsChoice::automatic;  // automatic: EXPITER_GRAPHICS, else ask
  int threads = 0;            // workers; 0: one a processor
  bool explore = false;       // --explore: the screen stays open over many views, with the mouse
  Colours colours = Colours::classic;  // --colour, else that of --from: how the pixels are coloured
  Escape escape = Escape::disc;        // --escape, else that of --from: when an orbit has left
};

// The workers that the settings ask for: the processors the program may run
// on when they ask for none.
int worker_count(const Settings& settings);

// The grid that --size asks for (not that of a --from file, which only the
// window and the file take): false where none was given.
bool size_asked(const Settings& settings, int& width, int& height);

// The settings' choice, else that of EXPITER_GRAPHICS (an unknown value
// counts as not set), else automatic.
GraphicsChoice graphics_choice(const Settings& settings);

}  // namespace platform
