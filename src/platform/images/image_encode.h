// The images' room: the 16 colours of every screen and file (palette.h),
// and the pictures a graphics terminal takes, as bytes (this header). It
// includes no other room.
//
// The three ways a graphics terminal takes pixels, as pure functions from a
// band of columns of a grid of colour indices, or of 24-bit colours, to the
// bytes that show it with its top left corner at the cursor.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/images/palette.h"

namespace platform {

// Colour indices, one byte a pixel, row after row of width pixels.
struct PixelGrid {
  std::span<const uint8_t> pixels;
  int width = 0;
  int height = 0;

  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Colours in 24-bit, 0xRRGGBB, one a pixel, row after row of width pixels:
// a picture of a colouring other than the classic ones.
struct RgbGrid {
  std::span<const uint32_t> pixels;
  int width = 0;
  int height = 0;

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline constexpr Rgb rgb_of(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}
inline constexpr uint32_t rgb_value(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// The most registers a sixel image of a picture in 24-bit colour sets.
inline constexpr int sixel_registers = 256;

// The colours of one band of such a grid, fitted into at most 256 (the
// sixel registers): each distinct colour its own where there are no more
// than that, else the boxes of a median cut of the colours (at 5 bits a
// channel, each box its colours' mean, weighted by their pixels). Every
// pixel of the band, row after row, its colour's entry.
struct FittedPalette {
  std::vector<Rgb> colours;
  std::vector<uint8_t> indices;  // (x1 - x0) * height, row after row
};
FittedPalette fit_palette(const RgbGrid& grid, int x0, int x1, int height);

// Sixel colours are given in whole percent of each channel: the nearest one.
inline constexpr int sixel_percent(uint8_t channel) { return (200 * channel + 255) / 510; }

// Appends one sixel image of the columns x0 to x1 - 1 and the rows 0 to
// height - 1 of the grid: one pixel a screen pixel (aspect 1:1), the VGA
// colours in the registers of their indices, every pixel painted.
void append_sixel(std::string& out, const PixelGrid& grid, int x0, int x1, int height);

// The same of a grid in 24-bit colour: the registers those of the palette
// fitted to the band (fit_palette), numbered from 0.
void append_sixel(std::string& out, const RgbGrid& grid, int x0, int x1, int height);

// Appends the kitty graphics commands that show the same band as image id
// (placement 1), exact in 24-bit RGB, without a reply and without moving
// the cursor.
void append_kitty(std::string& out, const PixelGrid& grid, int x0, int x1, int height, uint32_t id);

void append_kitty(std::string& out, const RgbGrid& grid, int x0, int x1, int height, uint32_t id);

// Deletes image id and frees its data, without a reply.
void append_kitty_delete(std::string& out, uint32_t id);

// What writes a band of a grid as the bytes of a PNG file: the files' room
// has the writer of the picture's files (write_png_band), and the screens
// stand below it, so the run hands it to the terminal's screens it opens.
using PngBandWriter = bool (*)(const PixelGrid& grid, int x0, int x1, int height, std::string& png);
// The same of a grid in 24-bit colour, as an 8-bit RGB PNG.
using PngRgbBandWriter = bool (*)(const RgbGrid& grid, int x0, int x1, int height, std::string& png);

// Appends one iTerm2 inline image (OSC 1337 File) of the same band: a PNG
// of it by png, in base64, shown at its size in pixels without moving the
// cursor. False, with nothing appended, where the PNG cannot be had (no
// memory, or no writer).
bool append_iterm2(std::string& out, const PixelGrid& grid, int x0, int x1, int height, PngBandWriter png);
bool append_iterm2(std::string& out, const RgbGrid& grid, int x0, int x1, int height, PngRgbBandWriter png);

// Standard base64, with padding.
void append_base64(std::string& out, const uint8_t* data, size_t n);

}  // namespace platform
