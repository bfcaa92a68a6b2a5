// A PNG as libpng reads it whole, for the tests of what the program writes
// as files and sends to terminals: one palette index a pixel, the palette
// and the text chunks.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/images/palette.h"

struct DecodedPng {
  int width = 0, height = 0, depth = 0, colour_type = 0;
  std::vector<platform::Rgb> palette;
  std::vector<std::vector<uint8_t>> rows;
  std::map<std::string, std::string> texts;
  // The colour of a pixel of an 8-bit RGB image, 0xRRGGBB.
  uint32_t rgb(int x, int y) const {
    const uint8_t* p = &rows[static_cast<size_t>(y)][3 * static_cast<size_t>(x)];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

namespace decoded_png {

struct Bytes {
  const std::string* data;
  size_t at = 0;
};

inline void read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* in = static_cast<Bytes*>(png_get_io_ptr(png));
  if (in->at + n > in->data->size()) png_error(png, "short");
  std::memcpy(out, in->data->data() + in->at, n);
  in->at += n;
}

inline bool decode(png_structp png, png_infop info, Bytes* in, DecodedPng* d) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, in, read_bytes);
  png_read_info(png, info);
  d->width = static_cast<int>(png_get_image_width(png, info));
  d->height = static_cast<int>(png_get_image_height(png, info));
  d->depth = png_get_bit_depth(png, info);
  d->colour_type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int colours = 0;
  png_get_PLTE(png, info, &palette, &colours);
  for (int i = 0; i < colours; i++) d->palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  png_set_packing(png);  // a byte a pixel
  png_read_update_info(png, info);
  // a byte a pixel of a palette, three of RGB
  d->rows.assign(static_cast<size_t>(d->height), std::vector<uint8_t>(png_get_rowbytes(png, info)));
  for (auto& row : d->rows) png_read_row(png, row.data(), nullptr);
  png_read_end(png, info);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; i++) d->texts[texts[i].key] = texts[i].text;
  return true;
}

}  // namespace decoded_png

// The PNG of these bytes into d; false where libpng cannot read it whole.
inline bool decode_png(const std::string& bytes, DecodedPng* d) {
  decoded_png::Bytes in{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool read = decoded_png::decode(png, info, &in, d);
  png_destroy_read_struct(&png, &info, nullptr);
  return read;
}
