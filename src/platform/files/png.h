// The files' room: a picture as a PNG file (this header), its record, the
// text that says how to draw it again (record.h), and the file replaced
// whole (output.h). It may include the screens' palette and grid, the run, the
// terminal (a signal removes the temporary file) and the reads.
//
// Pictures as PNG files: 4-bit indexed in the 16 VGA colours, with text
// chunks that say how to draw them again; and those chunks read back from a
// file that may be anything at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/images/image_encode.h"

namespace platform {

// The columns first to last of a grid of height rows, two pixels a byte
// (the left one in the high half), as the rows of the PNG hold them: half a
// byte a pixel, a 16384 x 16384 picture in 128 MiB.
//
// The renderer puts the pixels column by column, the PNG takes them row by
// row. Kept row after row, a column would touch a page of memory for every
// pixel; so the columns are kept in bands of 64, each band row after row:
// a column runs through its band's memory in order, and a row is gathered
// from one piece of each band when the file is written.
class PackedPicture {
 public:
  // Throws std::bad_alloc where the memory cannot be had.
  PackedPicture(int first, int last, int height);

  int width() const { return last_ - first_ + 1; }
  int height() const { return height_; }
  size_t stride() const { return (static_cast<size_t>(width()) + 1) / 2; }

  // Column x of the grid; pixels outside the columns held are left out.
  void put(int x, int y, int color) {
    if (x < first_ || x > last_ || y < 0 || y >= height_) return;
    unsigned c = static_cast<unsigned>(x - first_);
    uint8_t& b = bytes_[byte_of(c, y)];
    uint8_t nibble = static_cast<uint8_t>(color & 15);
    b = c % 2 ? static_cast<uint8_t>((b & 0xf0) | nibble) : static_cast<uint8_t>((b & 0x0f) | nibble << 4);
  }
  int at(int x, int y) const {
    unsigned c = static_cast<unsigned>(x - first_);
    uint8_t b = bytes_[byte_of(c, y)];
    return c % 2 ? b & 15 : b >> 4;
  }
  // Row y as the PNG holds it: stride() bytes.
  void row(int y, uint8_t* out) const;

 private:
  static constexpr unsigned band_bytes = 32;  // 64 columns
  size_t byte_of(unsigned c, int y) const {
    return (static_cast<size_t>(c / (2 * band_bytes)) * static_cast<size_t>(height_) + static_cast<size_t>(y)) *
               band_bytes +
           c % (2 * band_bytes) / 2;
  }

  int first_, last_, height_;
  std::vector<uint8_t> bytes_;
};

// Keyword and text of each tEXt chunk, in the order written.
using PngTexts = std::vector<std::pair<std::string, std::string>>;

// How hard zlib works: as libpng chooses, for the picture's files; or as
// fast as it can, for small pictures sent many times (a band of the picture
// on a terminal).
enum class PngCompression { file, fast };

// Writes the picture to an open file, the texts before the pixels. False,
// with the reason in error, when libpng or the file fails.
bool write_png(std::FILE* file, const PackedPicture& picture, const PngTexts& texts,
               std::string& error, PngCompression compression = PngCompression::file);

// The columns x0 to x1 - 1 and the rows 0 to height - 1 of a grid as the
// bytes of a PNG file, written as the picture's files are but as fast as
// zlib goes: iTerm2's images, lent to the screens (see image_encode.h).
// False where the memory cannot be had.
bool write_png_band(const PixelGrid& grid, int x0, int x1, int height, std::string& png);

// Reads the text chunks of a PNG, before the pixels and after them, in the
// order they stand, through to the end chunk: everything up to the pixels
// is checked, and after them every text chunk; the pixels are passed over
// unread. Hostile input is expected: the grid is limited to
// 32767 x 32767, a chunk to 64 KiB, the chunks to a few dozen, a text to
// 1000 bytes. False, with the reason in error, for anything that is not
// such a PNG. With check_crc false, bad checksums pass (for the fuzzer, to
// get past them).
bool read_png_texts(std::FILE* file, PngTexts& texts, std::string& error, bool check_crc = true);

}  // namespace platform
