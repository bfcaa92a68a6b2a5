// The command line: options first, then the mode and the eight values.
// With no arguments at all the program is as it always was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/image_detect.h"
#include "platform/files/output.h"

struct Options {
  bool help = false;
  bool version = false;
  platform::ScreenKind screen = platform::ScreenKind::automatic;
  platform::GraphicsChoice graphics = platform::GraphicsChoice::automatic;
  bool probe = false;  // --graphics probe: ask the terminal, tell, and end
  int width = 0, height = 0;  // --size, or the size of --from; 0: the screen's own
  bool size_given = false;
  bool columns = false;
  int first = 0, last = -1;
  bool threads_given = false;
  int threads = 0;
  std::string output;
  std::string from;

  // The mode and the values, from the command line or from --from.
  bool values = false;
  char mode = 's';
  double xs = 0, ys = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0, rmax = 0;
  int16_t nmax = 0;
};

// Reads the command line; false with the one-line reason in error (without
// the program's name) when it cannot be used.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

// "MODE XS YS XMIN XMAX YMIN YMAX RMAX NMAX", word by word, each value read
// whole by the dialogue's rules.
bool parse_values(const std::vector<std::string_view>& words, Options& options, std::string& error);

// "WxH", each from 1 to 32767.
bool parse_size(std::string_view text, int& width, int& height);

// The mode, the values and the size from the text chunks of a PNG that the
// program wrote; the size only where none was given. The file may be
// anything: false with the reason for whatever is not such a PNG.
bool read_picture_file(std::FILE* file, Options& options, std::string& error, bool check_crc = true);

// What --help prints.
extern const char help_text[];
