// What a run is asked for beyond the original program, set once by main
// from the command line: which screen, at what size, which columns, and the
// file that the complete picture is written to. And what came of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/png.h"
#include "platform/files/printable.h"

namespace platform {

enum class ScreenKind { automatic, window, terminal, none };

struct PictureRequest {
  ScreenKind screen = ScreenKind::automatic;
  int width = 0, height = 0;  // the grid; 0: the screen's own
  std::string size_from;      // the file of --from whose size the grid is; empty: --size
  int first = 0, last = -1;   // the columns drawn; last < 0: to the last one
  std::string output;         // the PNG file, or empty
};

void request_picture(const PictureRequest& request);
const PictureRequest& picture_request();

// The mode and the values the picture is drawn with, for the file's text:
// given on the command line, or as the dialogue reads them.
void note_mode(char mode);
// read: the dialogue's read stored it (a value it could not read is 0).
void note_value(double value, bool read = true);
void note_value(int16_t value, bool read = true);

// The text of the chunk "expiter": the mode and the eight values as the
// command line takes them, each double so that it reads back bit for bit;
// empty until the mode and eight values are known.
std::string values_text();

// Writes the picture to path by the rule of platform/files/target.h: a
// regular file (or none) whole or not at all, into a temporary file of its
// folder renamed over it once complete, with the permissions, and where
// the program may the owner and group, of the file it replaces, or those
// of a new file; a device or FIFO as it stands. False, with the reason in
// error, when it could not be written; a file replaced is then as it was.
bool save_png(const std::string& path, const PackedPicture& picture, const PngTexts& texts,
              std::string& error);

// The exit status the run has earned: 0, or 1 with the reason on standard
// error (a file asked for and not written, a screen asked for and not had).
int picture_outcome();

// For the graphics services: a screen was opened (or not, with the reason),
// the picture completed, the file written (or not, with the reason).
void note_open(bool opened, const std::string& failure = {});
void note_complete();
void note_written(bool written, const std::string& failure = {});

}  // namespace platform
