#include "platform/images/image_encode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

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

namespace {

// One sixel image of a band of width x height pixels, each the register of
// its colour (row y at first + y * stride), the registers used set to
// their colours first.
void append_sixel_registers(std::string& out, const uint8_t* first, size_t stride, int width, int height,
                            std::span<const Rgb> colours) {
  // Background mode 1: what is not painted stays (the rows of the last band
  // of six below the grid); raster attributes: square pixels, the size.
  out += "\x1bP0;1;0q\"1;1;";
  append_number(out, width);
  out += ';';
  append_number(out, height);

  const int registers = static_cast<int>(colours.size());
  std::array<bool, sixel_registers> used{};
  for (int y = 0; y < height; y++) {
    const uint8_t* line = first + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; x++) used[line[x]] = true;
  }
  for (int c = 0; c < registers; c++) {
    if (!used[static_cast<size_t>(c)]) continue;
    Rgb rgb = colours[static_cast<size_t>(c)];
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
  std::vector<std::basic_string<uint8_t>> bits(static_cast<size_t>(registers));
  for (int c = 0; c < registers; c++)
    if (used[static_cast<size_t>(c)]) bits[static_cast<size_t>(c)].assign(static_cast<size_t>(width), 0);
  for (int top = 0; top < height; top += 6) {
    const int rows = std::min(6, height - top);
    std::array<bool, sixel_registers> present{};
    for (int r = 0; r < rows; r++) {
      const uint8_t* line = first + static_cast<size_t>(top + r) * stride;
      for (int x = 0; x < width; x++) {
        bits[line[x]][static_cast<size_t>(x)] |= static_cast<uint8_t>(1u << r);
        present[line[x]] = true;
      }
    }
    if (top > 0) out += '-';
    bool first_colour = true;
    for (int c = 0; c < registers; c++) {
      if (!present[static_cast<size_t>(c)]) continue;
      if (!first_colour) out += '$';
      first_colour = false;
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

// The median cut's bins: 5 bits a channel.
constexpr int cut_bits = 5;
constexpr uint32_t cut_bins = 1u << (3 * cut_bits);
constexpr uint32_t bin_of(uint32_t rgb) {
  return (rgb >> (24 - cut_bits) & 31) << (2 * cut_bits) | (rgb >> (16 - cut_bits) & 31) << cut_bits |
         (rgb >> (8 - cut_bits) & 31);
}
constexpr uint32_t bin_level(uint32_t bin, int axis) { return bin >> (cut_bits * (2 - axis)) & 31; }

// The colours fitted by a median cut of the band's bins.
void cut_palette(const RgbGrid& grid, int x0, int x1, int height, FittedPalette& f) {
  struct Bin {
    uint64_t count = 0, r = 0, g = 0, b = 0;
  };
  std::vector<Bin> bins(cut_bins);
  for (int y = 0; y < height; y++)
    for (int x = x0; x < x1; x++) {
      uint32_t c = grid.at(x, y);
      Bin& bin = bins[bin_of(c)];
      bin.count++;
      bin.r += c >> 16 & 255, bin.g += c >> 8 & 255, bin.b += c & 255;
    }
  std::vector<uint32_t> ids;
  for (uint32_t k = 0; k < cut_bins; k++)
    if (bins[k].count) ids.push_back(k);

  // A box: a range of ids, its pixels, and its longest side.
  struct Box {
    size_t begin, end;
    uint64_t count = 0;
    int axis = 0;
    uint32_t extent = 0;
  };
  auto measured = [&](size_t begin, size_t end) {
    Box box{begin, end};
    uint32_t low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
    for (size_t i = begin; i < end; i++) {
      box.count += bins[ids[i]].count;
      for (int a = 0; a < 3; a++) {
        low[a] = std::min(low[a], bin_level(ids[i], a));
        high[a] = std::max(high[a], bin_level(ids[i], a));
      }
    }
    for (int a = 0; a < 3; a++)
      if (high[a] - low[a] > box.extent) box.extent = high[a] - low[a], box.axis = a;
    return box;
  };
  std::vector<Box> boxes{measured(0, ids.size())};
  while (boxes.size() < static_cast<size_t>(sixel_registers)) {
    // The box of the most pixels spread the widest is cut at its median.
    Box* widest = nullptr;
    for (Box& box : boxes)
      if (box.extent > 0 && (!widest || box.count * box.extent > widest->count * widest->extent)) widest = &box;
    if (!widest) break;
    Box box = *widest;
    std::sort(ids.begin() + static_cast<std::ptrdiff_t>(box.begin), ids.begin() + static_cast<std::ptrdiff_t>(box.end),
              [axis = box.axis](uint32_t a, uint32_t b) {
                uint32_t la = bin_level(a, axis), lb = bin_level(b, axis);
                return la != lb ? la < lb : a < b;
              });
    size_t middle = box.begin + 1;
    for (uint64_t below = bins[ids[box.begin]].count; middle + 1 < box.end && 2 * below < box.count; middle++)
      below += bins[ids[middle]].count;
    *widest = measured(box.begin, middle);
    boxes.push_back(measured(middle, box.end));
  }

  std::vector<uint8_t> register_of(cut_bins, 0);
  for (size_t k = 0; k < boxes.size(); k++) {
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (size_t i = boxes[k].begin; i < boxes[k].end; i++) {
      const Bin& bin = bins[ids[i]];
      r += bin.r, g += bin.g, b += bin.b, n += bin.count;
      register_of[ids[i]] = static_cast<uint8_t>(k);
    }
    f.colours.push_back({static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                         static_cast<uint8_t>((b + n / 2) / n)});
  }
  size_t i = 0;
  for (int y = 0; y < height; y++)
    for (int x = x0; x < x1; x++) f.indices[i++] = register_of[bin_of(grid.at(x, y))];
}

}  // namespace

FittedPalette fit_palette(const RgbGrid& grid, int x0, int x1, int height) {
  FittedPalette f;
  const int width = x1 - x0;
  if (width <= 0 || height <= 0) return f;
  f.indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Each distinct colour its own entry, in the order they come, while there
  // are no more than the registers: a table of four times as many slots.
  constexpr size_t slots = 4 * sixel_registers;
  constexpr uint32_t none = 0xffffffffu;
  std::array<uint32_t, slots> keys;
  keys.fill(none);
  std::array<uint8_t, slots> entry{};
  size_t i = 0;
  for (int y = 0; y < height; y++)
    for (int x = x0; x < x1; x++) {
      uint32_t c = grid.at(x, y) & 0xffffffu;
      size_t h = (c * 0x9e3779b1u) >> 22;
      while (keys[h] != none && keys[h] != c) h = (h + 1) % slots;
      if (keys[h] == none) {
        if (f.colours.size() == static_cast<size_t>(sixel_registers)) {
          f.colours.clear();
          cut_palette(grid, x0, x1, height, f);
          return f;
        }
        keys[h] = c;
        entry[h] = static_cast<uint8_t>(f.colours.size());
        f.colours.push_back(rgb_of(c));
      }
      f.indices[i++] = entry[h];
    }
  return f;
}

void append_sixel(std::string& out, const PixelGrid& grid, int x0, int x1, int height) {
  const int width = x1 - x0;
  if (width <= 0 || height <= 0) return;
  append_sixel_registers(out, grid.pixels.data() + x0, static_cast<size_t>(grid.width), width, height, vga_palette);
}

void append_sixel(std::string& out, const RgbGrid& grid, int x0, int x1, int height) {
  const int width = x1 - x0;
  if (width <= 0 || height <= 0) return;
  FittedPalette f = fit_palette(grid, x0, x1, height);
  append_sixel_registers(out, f.indices.data(), static_cast<size_t>(width), width, height, f.colours);
}

namespace {

// The kitty commands of a band of width x height pixels, each pixel's three
// bytes of RGB as their four base64 digits by digits(out, x, y).
template <class Digits>
void append_kitty_of(std::string& out, int x0, int x1, int height, uint32_t id, Digits digits) {
  const int width = x1 - x0;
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
      digits(out, x, y);
      if (++x == x1) x = x0, y++;
    }
    out += "\x1b\\";
    sent += n;
  }
}

}  // namespace

void append_kitty(std::string& out, const PixelGrid& grid, int x0, int x1, int height, uint32_t id) {
  if (x1 - x0 <= 0 || height <= 0) return;
  // Three bytes of RGB are four base64 digits: each colour has its own four.
  static constexpr auto digits = [] {
    std::array<std::array<char, 4>, 16> d{};
    for (size_t c = 0; c < 16; c++) {
      uint32_t v = rgb_value(vga_palette[c]);
      d[c] = {base64_digits[v >> 18], base64_digits[v >> 12 & 63], base64_digits[v >> 6 & 63], base64_digits[v & 63]};
    }
    return d;
  }();
  append_kitty_of(out, x0, x1, height, id, [&](std::string& o, int x, int y) {
    const auto& d = digits[grid.at(x, y)];
    o.append(d.data(), 4);
  });
}

void append_kitty(std::string& out, const RgbGrid& grid, int x0, int x1, int height, uint32_t id) {
  if (x1 - x0 <= 0 || height <= 0) return;
  append_kitty_of(out, x0, x1, height, id, [&](std::string& o, int x, int y) {
    uint32_t v = grid.at(x, y);
    const char d[4] = {base64_digits[v >> 18 & 63], base64_digits[v >> 12 & 63], base64_digits[v >> 6 & 63],
                       base64_digits[v & 63]};
    o.append(d, 4);
  });
}

void append_kitty_delete(std::string& out, uint32_t id) {
  out += "\x1b_Ga=d,d=I,i=";
  append_number(out, id);
  out += ",q=2\x1b\\";
}

namespace {

// The image of a PNG of width x height pixels.
void append_iterm2_png(std::string& out, const std::string& png, int width, int height) {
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
}

// A band's image as iTerm2's, its PNG made by writer; false where it
// cannot be had.
template <class Grid, class Writer>
bool append_iterm2_band(std::string& out, const Grid& grid, int x0, int x1, int height, Writer writer) {
  const int width = x1 - x0;
  if (width <= 0 || height <= 0) return true;
  std::string png;
  if (!writer || !writer(grid, x0, x1, height, png)) return false;
  append_iterm2_png(out, png, width, height);
  return true;
}

}  // namespace

bool append_iterm2(std::string& out, const PixelGrid& grid, int x0, int x1, int height, PngBandWriter writer) {
  return append_iterm2_band(out, grid, x0, x1, height, writer);
}

bool append_iterm2(std::string& out, const RgbGrid& grid, int x0, int x1, int height, PngRgbBandWriter writer) {
  return append_iterm2_band(out, grid, x0, x1, height, writer);
}

}  // namespace platform
