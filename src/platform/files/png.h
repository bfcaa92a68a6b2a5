// The files' room: a picture as a PNG file (this header), its record, the
// text that says how to draw it again (record.h), and the file replaced
// whole (output.h). It may include the screens' palette and grid, the run, the
// terminal (a signal removes the temporary file) and the reads.
//
// Pictures as PNG files: 4-bit indexed in the 16 VGA colours, or 8-bit RGB
// for a picture in 24-bit colour, with text
// chunks that say how to draw them again; and those chunks read back from a
// file that may be anything at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/images/image_encode.h"
#include "platform/images/palette.h"

namespace platform {

// The columns first to last of a grid of height rows, as the rows of the
// PNG hold them: two pixels a byte (the left one in the high half), half a
// byte a pixel, a 16384 x 16384 picture in 128 MiB; or, for a picture in
// 24-bit colour (rgb), three bytes a pixel, red, green, blue, the same
// picture in 768 MiB.
//
// The renderer puts the pixels column by column, the PNG takes them row by
// row. Kept row after row, a column would touch a page of memory for every
// pixel; so the columns are kept in bands of 64, each band row after row:
// a column runs through its band's memory in order, and a row is gathered
// from one piece of each band when the file is written.
class PackedPicture {
 public:
  // Throws std::bad_alloc where the memory cannot be had.
  PackedPicture(int first, int last, int height, bool rgb = false);

  int width() const { return last_ - first_ + 1; }
  int height() const { return height_; }
  bool rgb() const { return rgb_; }
  size_t stride() const { return rgb_ ? 3 * static_cast<size_t>(width()) : (static_cast<size_t>(width()) + 1) / 2; }

  // Column x of the grid; pixels outside the columns held are left out. A
  // picture in 24-bit colour keeps a colour index as its VGA colour.
  void put(int x, int y, int color) {
    if (x < first_ || x > last_ || y < 0 || y >= height_) return;
    unsigned c = static_cast<unsigned>(x - first_);
    if (rgb_) {
      const Rgb& v = vga_palette[static_cast<size_t>(palette_index(static_cast<int16_t>(color)))];
      set_rgb(c, y, uint32_t{v.r} << 16 | uint32_t{v.g} << 8 | v.b);
      return;
    }
    uint8_t& b = bytes_[byte_of(c, y)];
    uint8_t nibble = static_cast<uint8_t>(color & 15);
    b = c % 2 ? static_cast<uint8_t>((b & 0xf0) | nibble) : static_cast<uint8_t>((b & 0x0f) | nibble << 4);
  }
  // The same in 24-bit colour, 0xRRGGBB; left out of a picture of colour
  // indices.
  void put_rgb(int x, int y, uint32_t rgb) {
    if (!rgb_ || x < first_ || x > last_ || y < 0 || y >= height_) return;
    set_rgb(static_cast<unsigned>(x - first_), y, rgb);
  }
  // The colour index of a pixel, of a picture of colour indices.
  int at(int x, int y) const {
    unsigned c = static_cast<unsigned>(x - first_);
    uint8_t b = bytes_[byte_of(c, y)];
    return c % 2 ? b & 15 : b >> 4;
  }
  // The colour of a pixel of a picture in 24-bit colour, 0xRRGGBB.
  uint32_t rgb_at(int x, int y) const {
    const uint8_t* p = &bytes_[rgb_byte_of(static_cast<unsigned>(x - first_), y)];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  // Row y as the PNG holds it: stride() bytes.
  void row(int y, uint8_t* out) const;

 private:
  static constexpr unsigned band_columns = 64;
  static constexpr unsigned band_bytes = band_columns / 2;
  static constexpr unsigned rgb_band_bytes = 3 * band_columns;
  size_t piece_bytes() const { return rgb_ ? rgb_band_bytes : band_bytes; }
  size_t byte_of(unsigned c, int y) const {
    return (static_cast<size_t>(c / band_columns) * static_cast<size_t>(height_) + static_cast<size_t>(y)) *
               band_bytes +
           c % band_columns / 2;
  }
  size_t rgb_byte_of(unsigned c, int y) const {
    return (static_cast<size_t>(c / band_columns) * static_cast<size_t>(height_) + static_cast<size_t>(y)) *
               rgb_band_bytes +
           3 * (c % band_columns);
  }
  void set_rgb(unsigned c, int y, uint32_t rgb) {
    uint8_t* p = &bytes_[rgb_byte_of(c, y)];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
  }

  int first_, last_, height_;
  bool rgb_;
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
// The same of a grid in 24-bit colour, in 8-bit RGB.
bool write_png_band_rgb(const RgbGrid& grid, int x0, int x1, int height, std::string& png);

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
