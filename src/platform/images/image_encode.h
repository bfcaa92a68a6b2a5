// The images' room: the 16 colours of every screen and file (palette.h),
// and the pictures a graphics terminal takes, as bytes (this header). It
// includes no other room.
//
// The three ways a graphics terminal takes pixels, as pure functions from a
// band of columns of a grid of colour indices to the bytes that show it
// with its top left corner at the cursor.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/images/palette.h"

namespace platform {

// Colour indices, one byte a pixel, row after row of width pixels.
struct PixelGrid {
  std::span<const uint8_t> pixels;
  int width = 0;
  int height = 0;

  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Sixel colours are given in whole percent of each channel: the nearest one.
inline constexpr int sixel_percent(uint8_t channel) { return (200 * channel + 255) / 510; }

// Appends one sixel image of the columns x0 to x1 - 1 and the rows 0 to
// height - 1 of the grid: one pixel a screen pixel (aspect 1:1), the VGA
// colours in the registers of their indices, every pixel painted.
void append_sixel(std::string& out, const PixelGrid& grid, int x0, int x1, int height);

// Appends the kitty graphics commands that show the same band as image id
// (placement 1), exact in 24-bit RGB, without a reply and without moving
// the cursor.
void append_kitty(std::string& out, const PixelGrid& grid, int x0, int x1, int height, uint32_t id);

// Deletes image id and frees its data, without a reply.
void append_kitty_delete(std::string& out, uint32_t id);

// What writes a band of a grid as the bytes of a PNG file: the files' room
// has the writer of the picture's files (write_png_band), and the screens
// stand below it, so the run hands it to the terminal's screens it opens.
using PngBandWriter = bool (*)(const PixelGrid& grid, int x0, int x1, int height, std::string& png);

// Appends one iTerm2 inline image (OSC 1337 File) of the same band: a PNG
// of it by png, in base64, shown at its size in pixels without moving the
// cursor. False, with nothing appended, where the PNG cannot be had (no
// memory, or no writer).
bool append_iterm2(std::string& out, const PixelGrid& grid, int x0, int x1, int height, PngBandWriter png);

// Standard base64, with padding.
void append_base64(std::string& out, const uint8_t* data, size_t n);

}  // namespace platform
