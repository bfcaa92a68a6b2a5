// A picture's raw file: the readings of every pixel (render::Reading: the
// steps, the escape's fraction, the period and the multiplier of its
// cycle) as an OpenEXR file, for other programs to colour as they will.
// Written with the OpenEXR library's core (its C interface, openexr.h)
// where the program is built with it (raw_files_built), replaced whole or
// not at all by the rule of target.h. The core, not the C++ classes: it
// writes through a function of ours, each piece at its offset, and tells
// every error by its result (the C++ file writes its table of offsets in
// a destructor that keeps an error there to itself), and its headers make
// no object at file scope (the C++ ones bring in the streams' <iostream>).
//
//   channels     N (UINT), NF (FLOAT), P (UINT), MR and MT (FLOAT), ZIP
//                compressed, in rows of the grid from the top
//   windows      the display window the whole grid, the data window the
//                columns drawn (all, or the stripe of --columns)
//   attributes   as the PNG's record says them (raw_record_of, record.h):
//                "expiter", "expiter size", and "expiter plane" and
//                "expiter escape" where not the default
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/files/png.h"
#include "render/fate.h"

namespace platform {

// Whether the raw file can be written: the program is built with the
// OpenEXR library (Debian: libopenexr-dev).
bool raw_files_built();

// The readings of the columns first to last of a grid of height rows,
// column after column, as the renderer puts them; the file takes them row
// by row through the strides of its slices. 20 bytes a pixel: an
// 8192 x 8192 picture in 1.25 GiB.
class RawPicture {
 public:
  // Throws std::bad_alloc where the memory cannot be had.
  RawPicture(int first, int last, int height);

  int first() const { return first_; }
  int last() const { return last_; }
  int height() const { return height_; }

  // Pixel (x, y) of the grid; pixels outside the columns held are left out.
  void put(int x, int y, const render::Reading& reading) {
    if (x < first_ || x > last_ || y < 0 || y >= height_) return;
    readings_[index(x, y)] = reading;
  }
  const render::Reading& at(int x, int y) const { return readings_[index(x, y)]; }
  // The reading of the first column's top pixel; pixel (x, y) lies
  // (x - first) * column_bytes() + y * sizeof(Reading) bytes after it.
  const render::Reading* data() const { return readings_.data(); }
  size_t column_bytes() const { return static_cast<size_t>(height_) * sizeof(render::Reading); }

 private:
  size_t index(int x, int y) const {
    return static_cast<size_t>(x - first_) * static_cast<size_t>(height_) + static_cast<size_t>(y);
  }

  int first_, last_, height_;
  std::vector<render::Reading> readings_;
};

// Writes the readings of a grid of width columns as a raw file to path, with
// the attributes (keyword and text, in order), by the rule of target.h:
// replaced whole, or a device or FIFO written as it stands, as save_png.
// False, with the one-line reason in error, when it could not be written
// (or the program is built without the library); a file replaced is then
// as it was.
bool save_exr(const std::string& path, const RawPicture& raw, int width, const PngTexts& attributes,
              mode_t new_file_mode, std::string& error);

}  // namespace platform
