#include "platform/images/image_encode.h"

#include <array>
#include <charconv>

namespace platform {
namespace {

void append_number(std::string& out, long n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// A run of one sixel character: repeated with ! where that is shorter.
void append_run(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!';
    append_number(out, count);
    out += sixel;
  } else {
    out.append(static_cast<size_t>(count), sixel);
  }
}

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void append_base64(std::string& out, const uint8_t* data, size_t n) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    out += base64_digits[v >> 18];
    out += base64_digits[v >> 12 & 63];
    out += base64_digits[v >> 6 & 63];
    out += base64_digits[v & 63];
  }
  if (i < n) {
    uint32_t v = uint32_t{data[i]} << 16 | (i + 1 < n ? uint32_t{data[i + 1]} << 8 : 0);
    out += base64_digits[v >> 18];
    out += base64_digits[v >> 12 & 63];
    out += i + 1 < n ? base64_digits[v >> 6 & 63] : '=';
    out += '=';
  }
}

namespace {

// Pixels a kitty command carries at most: 4096 base64 digits.
constexpr long kitty_chunk_pixels = 1024;

}  // namespace

void append_sixel(std::string& out, const PixelGrid& grid, int x0, int x1, int height) {
  const int width = x1 - x0;
  if (width <= 0 || height <= 0) return;
  // Background mode 1: what is not painted stays (the rows of the last band
  // of six below the grid); raster attributes: square pixels, the size.
  out += "\x1bP0;1;0q\"1;1;";
  append_number(out, width);
  out += ';';
  append_number(out, height);

  unsigned used = 0;
  for (int y = 0; y < height; y++)
    for (int x = x0; x < x1; x++) used |= 1u << grid.at(x, y);
  for (int c = 0; c < 16; c++) {
    if (!(used & (1u << c))) continue;
    Rgb rgb = vga_palette[static_cast<size_t>(c)];
    out += '#';
    append_number(out, c);
    out += ";2;";
    append_number(out, sixel_percent(rgb.r));
    out += ';';
    append_number(out, sixel_percent(rgb.g));
    out += ';';
    append_number(out, sixel_percent(rgb.b));
  }

  // One band of six rows at a time: for each colour in it, the six bits of
  // every column, sent as one line of sixels back to the band's start ($).
  std::array<std::basic_string<uint8_t>, 16> bits;
  for (auto& b : bits) b.assign(static_cast<size_t>(width), 0);
  for (int top = 0; top < height; top += 6) {
    const int rows = std::min(6, height - top);
    unsigned present = 0;
    for (int r = 0; r < rows; r++) {
      const uint8_t* line = &grid.pixels[static_cast<size_t>(top + r) * grid.width + x0];
      for (int x = 0; x < width; x++) {
        bits[line[x]][static_cast<size_t>(x)] |= static_cast<uint8_t>(1u << r);
        present |= 1u << line[x];
      }
    }
    if (top > 0) out += '-';
    bool first = true;
    for (int c = 0; c < 16; c++) {
      if (!(present & (1u << c))) continue;
      if (!first) out += '$';
      first = false;
      out += '#';
      append_number(out, c);
      auto& b = bits[static_cast<size_t>(c)];
      int end = width;
      while (end > 0 && b[static_cast<size_t>(end - 1)] == 0) end--;  // nothing to paint after
      for (int x = 0; x < end;) {
        uint8_t v = b[static_cast<size_t>(x)];
        int run = 1;
        while (x + run < end && b[static_cast<size_t>(x + run)] == v) run++;
        append_run(out, static_cast<char>('?' + v), run);
        x += run;
      }
      std::fill(b.begin(), b.end(), uint8_t{0});
    }
  }
  out += "\x1b\\";
}

void append_kitty(std::string& out, const PixelGrid& grid, int x0, int x1, int height, uint32_t id) {
  const int width = x1 - x0;
  if (width <= 0 || height <= 0) return;
  // Three bytes of RGB are four base64 digits: each colour has its own four.
  static constexpr auto digits = [] {
    std::array<std::array<char, 4>, 16> d{};
    for (size_t c = 0; c < 16; c++) {
      uint32_t v = uint32_t{vga_palette[c].r} << 16 | uint32_t{vga_palette[c].g} << 8 | vga_palette[c].b;
      d[c] = {base64_digits[v >> 18], base64_digits[v >> 12 & 63], base64_digits[v >> 6 & 63], base64_digits[v & 63]};
    }
    return d;
  }();
  const long pixels = static_cast<long>(width) * height;
  out.reserve(out.size() + static_cast<size_t>(pixels) * 4 + static_cast<size_t>(pixels / kitty_chunk_pixels + 1) * 16 + 64);
  long sent = 0;
  int x = x0, y = 0;
  while (sent < pixels) {
    long n = std::min(kitty_chunk_pixels, pixels - sent);
    bool more = sent + n < pixels;
    out += "\x1b_G";
    if (sent == 0) {
      out += "a=T,f=24,s=";
      append_number(out, width);
      out += ",v=";
      append_number(out, height);
      out += ",i=";
      append_number(out, id);
      out += ",p=1,q=2,C=1,";
    }
    out += more ? "m=1;" : "m=0;";
    for (long k = 0; k < n; k++) {
      const auto& d = digits[grid.at(x, y)];
      out.append(d.data(), 4);
      if (++x == x1) x = x0, y++;
    }
    out += "\x1b\\";
    sent += n;
  }
}

void append_kitty_delete(std::string& out, uint32_t id) {
  out += "\x1b_Ga=d,d=I,i=";
  append_number(out, id);
  out += ",q=2\x1b\\";
}

bool append_iterm2(std::string& out, const PixelGrid& grid, int x0, int x1, int height, PngBandWriter writer) {
  const int width = x1 - x0;
  if (width <= 0 || height <= 0) return true;
  std::string png;
  if (!writer || !writer(grid, x0, x1, height, png)) return false;
  // Its size in pixels, never scaled; the cursor stays where it is (older
  // versions of iTerm2 move it below the image, which the last text row
  // kept free allows).
  out += "\x1b]1337;File=inline=1;size=";
  append_number(out, static_cast<long>(png.size()));
  out += ";width=";
  append_number(out, width);
  out += "px;height=";
  append_number(out, height);
  out += "px;preserveAspectRatio=0;doNotMoveCursor=1:";
  append_base64(out, reinterpret_cast<const uint8_t*>(png.data()), png.size());
  out += '\x07';
  return true;
}

}  // namespace platform
