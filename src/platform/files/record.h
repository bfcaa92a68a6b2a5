// A picture's record in its PNG file: the text chunks that say what the
// picture is, so that it can be drawn again. Written and read here only.
//
//   "Software"         "expiter" and the version
//   "expiter"          the mode and the eight values, as the command line
//                      takes them (where the mode is known)
//   "expiter size"     the grid, "WxH"
//   "expiter plane"    "dynamic", for the dynamic plane only: a file
//                      without it is of the parameter plane
//   "expiter columns"  "FIRST:LAST", for a stripe of the grid only
//   "expiter colour"   the colouring ("period", "multiplier", "smooth"),
//                      for a picture in 24-bit colour only: a file without
//                      it holds the classic picture of its mode
//   "expiter escape"   "real", for the exponential's escape test only: a
//                      file without it is of the disc's
#pragma once

#include <cstdio>
#include <string>

#include "platform/files/png.h"
#include "platform/run/picture.h"

namespace platform {

// The record of picture p, in the order written.
PngTexts record_of(const Picture& p);

// The mode, the values, the plane, the grid, the colouring and the escape
// test of the picture whose file this is, into p. The file may be anything: false, with the one-line reason in
// error, for whatever is not a PNG of this program's, and p is then as it
// was. With check_crc false, bad checksums pass (for the fuzzer).
bool read_record(std::FILE* file, Picture& p, std::string& error, bool check_crc = true);

// The attributes of picture p's raw file (exr.h), in the order written:
// "expiter", "expiter size" and "expiter plane" as the PNG's record has
// them, and "expiter escape" ("real") where the escape test is not the
// disc's. The columns of a stripe are the file's data window.
PngTexts raw_record_of(const Picture& p);

}  // namespace platform
