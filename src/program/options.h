// The program's room: main with the menu (main.cpp) and the command line
// (this header). It may include every room: the explorer (explore/), the
// renderers (invar/), the study (study/: parameters found by Newton's
// method), the platform, the engine (render/) and the maths.
//
// The command line: options first, then the mode and the eight values.
// With no arguments at all the program is as it always was.
#pragma once

#include <string>

#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "study/find.h"

struct Options {
  bool help = false;
  bool version = false;
  // The screen, its size (--size, or the size of --from), the columns, the
  // file, the graphics and the threads.
  platform::Settings settings;
  bool probe = false;  // --graphics probe: ask the terminal, tell, and end
  bool size_given = false;
  bool columns = false;
  std::string from;
  bool orbit = false;  // --orbit X,Y: tell what the orbit of the point does, and end
  double orbit_x = 0, orbit_y = 0;
  bool find = false;  // --find KIND X,Y: find the parameter of KIND from the seed (X, Y), tell it, and end
  study::Goal goal;
  double find_x = 0, find_y = 0;

  // The mode, the values and the plane, from the command line or from
  // --from; the plane (--dynamic) also for the values of the dialogue.
  bool values = false;
  platform::Picture picture;
};

// Reads the command line; false with the one-line reason in error (without
// the program's name) when it cannot be used.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

// What --help prints.
extern const char help_text[];
