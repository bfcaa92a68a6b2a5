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
  int first = 0, last = -1;   // the columns drawn; last < 0: to the last one
  std::string output;         // the PNG file, or empty
};

void request_picture(const PictureRequest& request);
const PictureRequest& picture_request();

// The mode and the values the picture is drawn with, for the file's text:
// given on the command line, or as the dialogue reads them.
void note_mode(char mode);
void note_value(double value);
void note_value(int16_t value);

// The text of the chunk "expiter": the mode and the eight values as the
// command line takes them, each double so that it reads back bit for bit;
// empty until the mode and eight values are known.
std::string values_text();

// The folder that path names a file in: "." for a bare name.
std::string folder_of(const std::string& path);

// Writes the picture to path as a whole or not at all: into a temporary
// file of the same folder, renamed over path once complete. The file gets
// the permissions of the file it replaces, or those of a new file. False,
// with the reason in error, when it could not be written; path is then as
// it was.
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
