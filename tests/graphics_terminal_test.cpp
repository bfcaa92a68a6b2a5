// The graphics terminal: its three encoders decoded again, the reading of a
// terminal's answers among typed keys (also inside tmux), the grid it
// chooses, and what the screen sends, directly and through tmux.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/run/settings.h"
#include "platform/files/png.h"
#include "platform/terminal/image_detect.h"
#include "platform/images/image_encode.h"
#include "platform/images/palette.h"
#include "platform/screens/screen_graphics_terminal.h"
#include "support/decoded_png.h"
#include "support/terminal_pipe.h"

namespace {

using namespace platform;

// The generator is seeded, so a given seed yields the same picture on every run. The default of 16
// colours keeps each value a valid index into vga_palette, which the tests look up with it.
std::vector<uint8_t> random_pixels(int width, int height, unsigned seed, int colours = 16) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(width) * height);
  // runs of one colour, as in a picture, and single pixels
  for (size_t i = 0; i < p.size();) {
    uint8_t c = static_cast<uint8_t>(rng() % colours);
    // A third of the draws give a single pixel, the others a length from 0 to 11. A length of 0
    // writes nothing and leaves i where it is, and the outer loop simply draws again.
    size_t run = rng() % 3 == 0 ? 1 : rng() % 12;
    // The second bound cuts the last run short at the end of the buffer.
    for (size_t k = 0; k < run && i < p.size(); k++) p[i++] = c;
  }
  return p;
}

// A sixel image as a terminal reads it: the registers set, then the pixels.
struct Sixel {
  int width = 0, height = 0;       // from the raster attributes
  std::map<int, Rgb> registers;    // in percent
  // The value -1 equals no colour index, so a pixel the encoder left out fails a comparison with
  // the grid instead of passing as black.
  std::vector<int> pixels;         // register per pixel, -1 where none painted
  // There is no check of the range: x must lie below width and y below height, both counted from
  // the image's own corner and not the grid's.
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Walks the string once with a single index i that the lambdas share and advance. The string must
// be exactly one image, from ESC P to the closing ESC \, so callers cut off a cursor move in front
// and whatever follows. The checks are EXPECT and not ASSERT because a fatal assertion can stand
// only in a function returning void.
Sixel decode_sixel(const std::string& s) {
  Sixel img;
  // With the position 0, rfind tries only the start of the string, so this is a test for a prefix.
  EXPECT_EQ(s.rfind("\x1bP0;1;0q\"1;1;", 0), 0u) << "not background mode 1 with square pixels";
  EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
  size_t i = s.find('q') + 1;
  // Reads decimal digits from i and stops on the first other character. With no digit there the
  // result is 0 and i stays.
  auto number = [&] {
    int n = 0;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
    return n;
  };
  // Reads one number and then one more for every semicolon: "5" gives one value, "5;2;0;0;67"
  // gives five. The colour command below tells its two forms apart by this count.
  auto params = [&] {
    std::vector<int> v{number()};
    while (i < s.size() && s[i] == ';') i++, v.push_back(number());
    return v;
  };
  // Here i stands on the quote mark that opens the raster attributes, just after the q. It must be
  // passed before the numbers can be read.
  i++;  // "
  auto raster = params();
  EXPECT_EQ(raster.size(), 4u);
  // The attributes are the two parts of the pixel's aspect, then width and height: in "1;1;600;60"
  // the size sits at 2 and 3.
  img.width = raster[2];
  img.height = raster[3];
  img.pixels.assign(static_cast<size_t>(img.width) * img.height, -1);
  // The pen: the register selected, the column reached, and the first row of the current band of
  // six.
  int colour = 0, x = 0, top = 0;
  // Paints one sixel count times. Bit r stands for row top + r, so '~' - '?' = 63 fills all six
  // rows and '?' gives 0, which only moves x on. In a picture of 29 rows the last band starts at
  // top = 24, and bit 5 would hit row 29, below the image.
  auto paint = [&](int bits, int count) {
    for (int k = 0; k < count; k++, x++)
      for (int r = 0; r < 6; r++)
        if (bits & (1 << r)) {
          EXPECT_LT(x, img.width);
          EXPECT_LT(top + r, img.height) << "painted below the image";
          // The two expectations above only report and then go on, so this condition is what keeps
          // a stray pixel from being written outside the vector.
          if (x < img.width && top + r < img.height) img.pixels[static_cast<size_t>(top + r) * img.width + x] = colour;
        }
  };
  while (i < s.size() - 2) {
    char c = s[i];
    if (c == '#') {
      i++;
      auto v = params();
      // Both forms select the register: a definition with five values also makes it the current
      // colour, and a lone number only switches to it.
      colour = v[0];
      if (v.size() == 5) {
        EXPECT_EQ(v[1], 2) << "colours in RGB";
        img.registers[colour] = {static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3]), static_cast<uint8_t>(v[4])};
      } else {
        // An image has to define the registers it uses within itself, since those left over from
        // an earlier image are not something it can count on.
        EXPECT_TRUE(img.registers.count(colour)) << "register " << colour << " used before it is set";
      }
    } else if (c == '!') {
      i++;
      // In "!600~" the count comes before the sixel. It is read into a variable first because the
      // order in which function arguments are evaluated is not fixed, and both readings advance i.
      int count = number();
      paint(s[i++] - '?', count);
    } else if (c == '$') {
      // Back to the left edge of the same band, so that the next colour can be laid over the same
      // six rows.
      i++, x = 0;
    } else if (c == '-') {
      // On to the next band: six rows down, and from the left edge again.
      i++, x = 0, top += 6;
    } else {
      // The characters from '?' (63) to '~' (126) carry the values 0 to 63, one bit for each of
      // six rows.
      EXPECT_TRUE(c >= '?' && c <= '~') << "byte " << int(c);
      paint(c - '?', 1);
      i++;
    }
  }
  return img;
}

// Encodes a random picture and decodes it again. Pixels are compared by register number, so the
// encoder must use the palette index as the register. The crops cover the whole grid, a strip from
// its middle, its last column alone, two full bands (12 rows) and a single row.
TEST(SixelEncoder, DecodesToTheBandOfTheGridInTheNearestPercent) {
  const int width = 37, height = 29;  // a last band of six that is short
  auto pixels = random_pixels(width, height, 1);
  PixelGrid grid{pixels, width, height};
  struct Case { int x0, x1, rows; } cases[] = {{0, 37, 29}, {8, 16, 29}, {36, 37, 29}, {5, 30, 12}, {0, 37, 1}};
  for (auto [x0, x1, rows] : cases) {
    SCOPED_TRACE(testing::Message() << "columns " << x0 << " to " << x1 << ", rows " << rows);
    std::string out;
    append_sixel(out, grid, x0, x1, rows);
    Sixel img = decode_sixel(out);
    ASSERT_EQ(img.width, x1 - x0);
    ASSERT_EQ(img.height, rows);
    // The decoded image counts columns from the crop's left edge, hence x - x0 on its side and
    // plain x on the grid's.
    for (int y = 0; y < rows; y++)
      for (int x = x0; x < x1; x++) ASSERT_EQ(img.at(x - x0, y), grid.at(x, y)) << x << "," << y;
    // Only the registers the image defined are in the map, so a crop lacking some colours is not
    // asked for them.
    for (auto [reg, pct] : img.registers) {
      Rgb c = vga_palette[static_cast<size_t>(reg)];
      EXPECT_EQ(pct.r, sixel_percent(c.r)) << "register " << reg;
      EXPECT_EQ(pct.g, sixel_percent(c.g)) << "register " << reg;
      EXPECT_EQ(pct.b, sixel_percent(c.b)) << "register " << reg;
    }
  }
}

TEST(SixelEncoder, PercentOfTheVgaLevels) {
  // what xterm shows of them: 0xAA as 171, 0x55 as 84
  EXPECT_EQ(sixel_percent(0x00), 0);
  // 85 of 255 is 33.3 percent and 170 of 255 is 66.7, so the result is rounded to the nearest
  // percent. Cutting off the fraction would give 66 for 0xAA.
  EXPECT_EQ(sixel_percent(0x55), 33);
  EXPECT_EQ(sixel_percent(0xAA), 67);
  EXPECT_EQ(sixel_percent(0xFF), 100);
}

// Compares the bytes themselves, not a decoded picture, because a decoder would accept a wasteful
// encoding just as well. The register is selected again in every band, though it does not change.
TEST(SixelEncoder, RunsOfOneColourAreShort) {
  std::vector<uint8_t> pixels(600 * 60, 0);
  PixelGrid grid{pixels, 600, 60};
  std::string out;
  append_sixel(out, grid, 0, 600, 60);
  // A black grid of ten bands: register 0 set once, then each band one run
  // of 600 full sixels in it.
  std::string band = "#0!600~";
  std::string expected = "\x1bP0;1;0q\"1;1;600;60#0;2;0;0;0" + band;
  // The '-' stands between bands only: nine of them for 60 / 6 = 10 bands, and none before the
  // terminator.
  for (int b = 1; b < 10; b++) expected += "-" + band;
  expected += "\x1b\\";
  EXPECT_EQ(out, expected);
}

// Gathers six bits a character and gives out a byte whenever eight or more are waiting. For
// "QUJD", Q = 16 and U = 20 make 16 * 64 + 20 = 1044 in twelve bits, and 1044 >> 4 = 65 is the
// 'A', with four bits left for the next byte. It stops at the first '=', and bits left over then
// are dropped.
std::string base64_decode(const std::string& in) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    size_t v = digits.find(c);
    EXPECT_NE(v, std::string::npos);
    // Old bits are shifted out at the top, which does no harm: acc is unsigned, and at most its
    // lowest twelve bits are still wanted.
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  return out;
}

// The commands of one kitty transmission: their keys, and the data joined.
struct Kitty {
  // A later command carries only m, so what describes the whole image has to come from the first.
  std::map<std::string, std::string> keys;  // of the first command
  std::string data;
  size_t commands = 0;
};

// Reads command after command for as long as m is 1. The string must start at the first ESC _ G
// and end with the last command, since trailing bytes fail the check at the end. Callers therefore
// cut out the cursor move in front and any deletion behind.
Kitty decode_kitty(const std::string& s) {
  Kitty k;
  size_t at = 0;
  bool more = true;
  while (more) {
    EXPECT_EQ(s.compare(at, 3, "\x1b_G"), 0) << "at " << at;
    // Both are sought from the start of this command. The first semicolon ends the keys, and the
    // base64 alphabet holds neither a semicolon nor ESC, so neither search can stop inside the
    // payload.
    size_t semi = s.find(';', at), end = s.find("\x1b\\", at);
    std::string keys = s.substr(at + 3, semi - at - 3);
    std::string payload = s.substr(semi + 1, end - semi - 1);
    // What the protocol asks of a chunk: at most 4096 bytes, and a multiple
    // of four in all but the last (a bound, not a size: how the data is cut
    // is the encoder's choice).
    EXPECT_LE(payload.size(), 4096u);
    // Splits "a=T,f=24" at the commas, and each item at its first equals sign. The last item has
    // no comma after it, so the end of the text takes its place.
    std::map<std::string, std::string> kv;
    for (size_t p = 0; p < keys.size();) {
      size_t comma = keys.find(',', p);
      if (comma == std::string::npos) comma = keys.size();
      std::string item = keys.substr(p, comma - p);
      kv[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
      p = comma + 1;
    }
    if (k.commands == 0) k.keys = kv;
    else EXPECT_EQ(kv.size(), 1u) << "a later chunk carries only m";
    // A missing m reads as an empty string, so a transmission of one command without it ends here
    // too. This must follow the check of the number of keys, because operator[] inserts the key it
    // looks for and would raise that number.
    more = kv["m"] == "1";
    if (more) {
      EXPECT_EQ(payload.size() % 4, 0u) << "a chunk that is not the last";
    }
    // A chunk can be decoded by itself because four characters make exactly three bytes: with a
    // multiple of four, no bits are carried over into the next chunk.
    k.data += base64_decode(payload);
    k.commands++;
    at = end + 2;
  }
  EXPECT_EQ(at, s.size());
  return k;
}

// The transmission names an id, 4242, and the pixels must come back as plain RGB bytes, row after
// row without padding.
TEST(KittyEncoder, DecodesToTheBandInExactColours) {
  const int width = 70, height = 50;
  auto pixels = random_pixels(width, height, 2);
  PixelGrid grid{pixels, width, height};
  // The full picture is 70 * 50 * 3 = 10500 bytes, or 14000 base64 characters. That needs at least
  // four chunks of 4096, so the first case tests the chunking and the last one, of nine bytes, a
  // transmission that fits into one.
  struct Case { int x0, x1, rows; } cases[] = {{0, 70, 50}, {16, 24, 50}, {69, 70, 3}};
  for (auto [x0, x1, rows] : cases) {
    SCOPED_TRACE(testing::Message() << "columns " << x0 << " to " << x1);
    std::string out;
    append_kitty(out, grid, x0, x1, rows, 4242);
    Kitty k = decode_kitty(out);
    EXPECT_EQ(k.keys["a"], "T");
    EXPECT_EQ(k.keys["f"], "24");
    // q=2 silences both success and failure, and C=1 below leaves the cursor where it is after the
    // image is shown.
    EXPECT_EQ(k.keys["q"], "2") << "a reply would come as keys";
    EXPECT_EQ(k.keys["C"], "1");
    EXPECT_EQ(k.keys["i"], "4242");
    EXPECT_EQ(k.keys["s"], std::to_string(x1 - x0));
    EXPECT_EQ(k.keys["v"], std::to_string(rows));
    ASSERT_EQ(k.data.size(), static_cast<size_t>(x1 - x0) * rows * 3);
    for (int y = 0; y < rows; y++)
      for (int x = x0; x < x1; x++) {
        // The offset runs within the crop: for x0 = 16, x1 = 24, the pixel x = 18, y = 2 starts at
        // (2 * 8 + 2) * 3 = 54.
        size_t o = (static_cast<size_t>(y) * (x1 - x0) + (x - x0)) * 3;
        Rgb c = vga_palette[grid.at(x, y)];
        // A plain char may be signed, and 0xAA would then compare as a negative number with the
        // colour's value, hence the cast.
        ASSERT_EQ(uint8_t(k.data[o]), c.r);
        ASSERT_EQ(uint8_t(k.data[o + 1]), c.g);
        ASSERT_EQ(uint8_t(k.data[o + 2]), c.b);
      }
  }
}

// An iTerm2 inline image: its arguments, and the PNG decoded by libpng.
struct Iterm2 : DecodedPng {
  std::map<std::string, std::string> args;
};

// Splits at the first colon, arguments before it and base64 after. The string must start at the
// escape sequence and end with the BEL, with nothing following. What libpng reads goes into the
// DecodedPng part of the result.
Iterm2 decode_iterm2(const std::string& s) {
  Iterm2 img;
  const std::string head = "\x1b]1337;File=";
  EXPECT_EQ(s.rfind(head, 0), 0u);
  EXPECT_EQ(s.back(), '\x07');
  size_t colon = s.find(':');
  std::string args = s.substr(head.size(), colon - head.size());
  for (size_t p = 0; p < args.size();) {
    size_t semi = args.find(';', p);
    if (semi == std::string::npos) semi = args.size();
    std::string item = args.substr(p, semi - p);
    img.args[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
    p = semi + 1;
  }
  // The length leaves out everything up to the colon and the BEL at the end: size - (colon + 1) -
  // 1.
  std::string png = base64_decode(s.substr(colon + 1, s.size() - colon - 2));
  // The size argument counts the bytes of the PNG itself, not the longer base64 text.
  EXPECT_EQ(img.args["size"], std::to_string(png.size()));
  EXPECT_TRUE(decode_png(png, &img));
  return img;
}

TEST(Iterm2Encoder, DecodesToTheBandAsAPngOfThePicturesOwnFormat) {
  const int width = 70, height = 50;
  auto pixels = random_pixels(width, height, 3);
  PixelGrid grid{pixels, width, height};
  // With four bits a pixel, two pixels share a byte. The crop from column 3 to 68 starts in the
  // middle of a pair and is 65 pixels wide, so its rows also end on half a byte.
  struct Case { int x0, x1, rows; } cases[] = {{0, 70, 50}, {16, 24, 50}, {69, 70, 3}, {3, 68, 1}};
  for (auto [x0, x1, rows] : cases) {
    SCOPED_TRACE(testing::Message() << "columns " << x0 << " to " << x1 << ", rows " << rows);
    std::string out;
    // The encoder is handed the function that writes the PNG. Its result is asserted because
    // without a PNG there is nothing to decode.
    ASSERT_TRUE(append_iterm2(out, grid, x0, x1, rows, write_png_band));
    Iterm2 img = decode_iterm2(out);
    EXPECT_EQ(img.args["inline"], "1");
    // Without the px the protocol takes the number as character cells, and the band would be shown
    // many times too large.
    EXPECT_EQ(img.args["width"], std::to_string(x1 - x0) + "px");
    EXPECT_EQ(img.args["height"], std::to_string(rows) + "px");
    EXPECT_EQ(img.args["preserveAspectRatio"], "0");
    EXPECT_EQ(img.args["doNotMoveCursor"], "1");
    // 4-bit indexed in the VGA colours, as the files are
    EXPECT_EQ(img.depth, 4);
    EXPECT_EQ(img.colour_type, PNG_COLOR_TYPE_PALETTE);
    // Fatal if wrong, because the loop below reads sixteen entries without looking at the size
    // again.
    ASSERT_EQ(img.palette.size(), 16u);
    for (size_t c = 0; c < 16; c++) {
      EXPECT_EQ(img.palette[c].r, vga_palette[c].r);
      EXPECT_EQ(img.palette[c].g, vga_palette[c].g);
      EXPECT_EQ(img.palette[c].b, vga_palette[c].b);
    }
    ASSERT_EQ(img.width, x1 - x0);
    ASSERT_EQ(img.height, rows);
    for (int y = 0; y < rows; y++)
      for (int x = x0; x < x1; x++) ASSERT_EQ(img.rows[static_cast<size_t>(y)][static_cast<size_t>(x - x0)], grid.at(x, y));
  }
}

// -- tmux's passthrough ---------------------------------------------------------

// The bytes inside each passthrough of s, joined; anything outside them is
// returned in outside.
std::string unwrap(const std::string& s, std::string* outside = nullptr, std::vector<size_t>* sizes = nullptr) {
  // A passthrough runs from ESC P tmux; to ESC \, with each ESC of its content doubled. This
  // undoes the doubling, joins the contents in order, and notes in sizes how many bytes each gave
  // once undoubled. Text outside is appended to outside, so a caller that uses the same string
  // twice must clear it in between.
  const std::string head = "\x1bPtmux;";
  std::string in;
  size_t at = 0;
  while (at < s.size()) {
    size_t start = s.find(head, at);
    // When no further passthrough begins, the count npos takes all that is left of s.
    if (outside) outside->append(s, at, start == std::string::npos ? std::string::npos : start - at);
    if (start == std::string::npos) break;
    size_t i = start + head.size();
    size_t before = in.size();
    for (;; i++) {
      // The tests below look at two bytes, so the scan stops before the last one. Getting here
      // means that no terminator came.
      if (i + 1 >= s.size()) {
        ADD_FAILURE() << "a passthrough not ended";
        return in;
      }
      if (s[i] == '\x1b' && s[i + 1] == '\x1b') {
        in += '\x1b';
        i++;
      } else if (s[i] == '\x1b' && s[i + 1] == '\\') {
        break;
      } else {
        EXPECT_NE(s[i], '\x1b') << "a lone ESC inside a passthrough";
        in += s[i];
      }
    }
    if (sizes) sizes->push_back(in.size() - before);
    // The loop broke off on the ESC of the terminator, which is two bytes long.
    at = i + 2;
  }
  return in;
}

// A picture's data is cut into pieces for tmux. Undoing the wrapping must give back the data byte
// for byte, with nothing between the pieces.
TEST(Passthrough, EachEscIsDoubledAndThePiecesEndWhereSequencesEnd) {
  std::string data;
  // One round, a cursor move with its chunk, has about 915 bytes. Four of them fit into 4096 and
  // five do not, so the forty need at least ten pieces.
  for (int i = 0; i < 40; i++) data += "\x1b[1;" + std::to_string(i) + "H\x1b_Gm=1;" + std::string(900, 'A') + "\x1b\\";
  data += "\x1b]1337;File=inline=1:" + std::string(5000, 'B') + "\x07";  // one longer than a piece
  data += "\x1b_Gm=0;AAAA\x1b\\";
  std::string out;
  append_passthrough_pieces(out, data, 4096);
  std::vector<size_t> sizes;
  std::string outside;
  EXPECT_EQ(unwrap(out, &outside, &sizes), data);
  EXPECT_EQ(outside, "");
  ASSERT_GT(sizes.size(), 9u);
  size_t at = 0;
  // The sizes are those of the unwrapped pieces, so stepping through data by them shows where each
  // cut fell.
  for (size_t n : sizes) {
    std::string piece = data.substr(at, n);
    at += n;
    // Only the sequence that is itself longer than the limit may exceed it, and then it has to
    // stand at the start of its piece.
    EXPECT_TRUE(n <= 4096 || piece.find("\x1b]1337") == 0) << "a piece of " << n;
    EXPECT_TRUE(piece.ends_with("\x1b\\") || piece.ends_with("\x07")) << "cut inside a sequence";
  }
}

TEST(Passthrough, TheQuestionsForTheTerminalOutsideAreWrappedAndComeSecond) {
  Questions q = terminal_queries(true);
  // first tmux, for its cursor and its name
  EXPECT_EQ(q.first, "\x1b[6n\x1b[>0q");
  std::string outside;
  std::string inside = unwrap(q.then, &outside);
  EXPECT_EQ(outside, "");
  // the terminal outside for its cursor first, before anything can move it
  EXPECT_EQ(inside.rfind("\x1b[?6n", 0), 0u);
  // Among these are the graphics question with the id 4578 and the size of a cell in pixels. The
  // question for the size of the text area is ruled out below.
  for (std::string_view part : {"\x1b_Gi=4578,", "\x1b[>0q", "\x1b[16t", "\x1b[?2;1;0S"})
    EXPECT_NE(inside.find(part), std::string::npos) << testing::PrintToString(std::string(part));
  EXPECT_EQ(inside.find("\x1b[14t"), std::string::npos) << "the text area outside is not the pane's";
  // The question for the device attributes comes last: the reader takes its answer as the end of
  // the answers, and whatever comes after it is too late.
  EXPECT_TRUE(inside.ends_with("\x1b[c"));
  EXPECT_EQ(origin_queries().first, "\x1b[6n");
  EXPECT_EQ(unwrap(origin_queries().then, &outside), "\x1b[?6n");
  EXPECT_EQ(terminal_queries(false).then, "") << "outside tmux, one round";
}

// A thread at the other end of a socket plays tmux and the terminal around it. It checks that the
// second round is held back until the first is answered, and that the two cursor reports together
// give the pane's place.
TEST(AskTerminal, InsideTmuxTheSecondRoundWaitsForTmuxsCursor) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Questions q = terminal_queries(true);
  std::string first, then;
  std::thread tmux([&] {
    auto read_some = [&](std::string& into) {
      char b[512];
      ssize_t n = ::read(fds[1], b, sizeof b);
      if (n > 0) into.assign(b, static_cast<size_t>(n));
    };
    read_some(first);
    // Time for a second round sent too early to arrive. The poll after it waits for nothing, so it
    // sees only what is already there.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // nothing more until tmux has answered
    pollfd p{fds[1], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the second round came before tmux's answer";
    // tmux reports its cursor at row 3, column 4, and then its name.
    std::string own = "\x1b[3;4R\x1bP>|tmux 3.3a\x1b\\";
    [[maybe_unused]] ssize_t w = ::write(fds[1], own.data(), own.size());
    read_some(then);
    // The terminal outside reports its cursor with a '?', which tells it from tmux's report. The 4
    // in the list of attributes stands for sixel.
    std::string outer = "\x1b[?4;45R\x1b[?63;1;2;4;6;9;15;16;22;28;29c";
    w = ::write(fds[1], outer.data(), outer.size());
  });
  AnswerReader reader(true);
  std::vector<uint8_t> typed;
  TerminalAnswers a = ask_terminal(fds[0], fds[0], q, reader, std::chrono::milliseconds(1000),
                                   std::chrono::milliseconds(0), typed);
  // The thread fills first and then and still uses the socket, so it must have ended before the
  // strings are read and the descriptors closed.
  tmux.join();
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(first, q.first);
  EXPECT_EQ(then, q.then);
  EXPECT_TRUE(a.attributes);
  EXPECT_TRUE(a.sixel);
  EXPECT_EQ(a.multiplexer, "tmux 3.3a");
  int row, column;
  ASSERT_TRUE(a.pane_origin(row, column));
  // The same cursor is at (3, 4) in the pane and at (4, 45) outside, so the pane begins 4 - 3 = 1
  // row down and 45 - 4 = 41 columns to the right.
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 41);
}

// -- answers ------------------------------------------------------------------

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Feeds the input as a whole or as one byte at a time, which stands for reads that split a
// sequence anywhere. The call to finish settles what is still open: a lone ESC, which might have
// begun an answer, becomes a typed key.
AnswerReader read_all(std::string_view input, bool byte_by_byte) {
  AnswerReader r;
  auto b = bytes(input);
  if (byte_by_byte)
    for (uint8_t c : b) r.feed({&c, 1});
  else
    r.feed(b);
  r.finish();
  return r;
}

// The id must be the one the question carried. In the cases below 45781 begins with the same
// digits and still must not count.
constexpr std::string_view kitty_ok = "\x1b_Gi=4578;OK\x1b\\";
constexpr std::string_view xterm_da1 = "\x1b[?63;1;2;4;6;9;15;16;22;28;29c";
// The list has no 4, so this terminal does not offer sixel.
constexpr std::string_view vt220_da1 = "\x1b[?62;1;2;6;9;15;22c";

// Answers and keys come in one stream, and the reader has to part them. Replies it does not know
// are dropped and do not turn up as keys, and so is a known answer cut off in the middle. Key and
// mouse sequences such as ESC [ A and ESC [ < stay among the keys.
TEST(AnswerReader, TakesTheAnswersAndKeepsTheKeysInOrder) {
  struct Case {
    const char* name;
    std::string input;
    // The input is complete once the attributes have been answered. A kitty reply that comes after
    // them no longer sets the flag, but it is still not passed on as keys.
    bool complete, kitty, sixel;
    std::string typed;
  } cases[] = {
      {"kitty", std::string(kitty_ok) + "\x1b[4;600;800t\x1b[6;20;10t" + std::string(xterm_da1), true, true, true, ""},
      {"sixel only", "\x1b[4;312;480t" + std::string(xterm_da1), true, false, true, ""},
      {"neither", std::string(vt220_da1), true, false, false, ""},
      {"kitty after the attributes", std::string(vt220_da1) + std::string(kitty_ok), true, false, false, ""},
      {"another image's reply", "\x1b_Gi=45781;OK\x1b\\" + std::string(vt220_da1), true, false, false, ""},
      {"kitty refuses", "\x1b_Gi=4578;ENOTSUPPORTED:no\x1b\\" + std::string(vt220_da1), true, false, false, ""},
      {"silent", "", false, false, false, ""},
      {"keys among the answers", std::string("a").append(kitty_ok) + "\x1b[Ab\x03" + std::string(xterm_da1) + "c\x1b[15~",
       true, true, true, "a\x1b[Ab\x03" "c\x1b[15~"},
      {"a lone Escape typed", "\x1b", false, false, false, "\x1b"},
      {"garbage", "\x1b_Gi=9;OK\x1b\\\x1b[>1;2;3c\x1bP1$r0m\x1b\\\x1b]11;rgb:0/0/0\x07zz\x1b[?62;x", false, false,
       false, "zz"},
      {"an answer cut off", std::string(kitty_ok) + "\x1b[?63;4", false, true, false, ""},
      {"mouse reports among the answers", std::string(kitty_ok) + "\x1b[<0;5;5M" + std::string(xterm_da1) + "\x1b[M !!",
       true, true, true, "\x1b[<0;5;5M\x1b[M !!"},
  };
  for (const auto& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (byte_by_byte ? ", byte by byte" : ""));
      AnswerReader r = read_all(c.input, byte_by_byte);
      EXPECT_EQ(r.complete(), c.complete);
      EXPECT_EQ(r.answers().kitty, c.kitty);
      EXPECT_EQ(r.answers().sixel, c.sixel);
      EXPECT_EQ(std::string(r.typed().begin(), r.typed().end()), c.typed);
    }
  }
}

TEST(AnswerReader, NamesAndCursorsInsideTmuxAndOut) {
  struct Case {
    const char* name;
    // Decides how ESC [ 1 ; 2 R is read: inside tmux the first such report is the answer about the
    // cursor, and outside it is a key.
    bool passthrough;
    std::string input;
    std::string terminal, multiplexer;
    // Cursor positions count from 1, so 0 stands for one that was not reported.
    int pane_row, pane_column, outer_row, outer_column;
    std::string typed;
    bool iterm2;
  } cases[] = {
      {"xterm", false, "\x1bP>|XTerm(379)\x1b\\" + std::string(xterm_da1), "XTerm(379)", "", 0, 0, 0, 0, "", false},
      {"iTerm2", false, "\x1bP>|iTerm2 3.5.0\x1b\\" + std::string(vt220_da1), "iTerm2 3.5.0", "", 0, 0, 0, 0, "", true},
      {"WezTerm", false, "\x1bP>|WezTerm 20240203-110809-5046fc22\x1b\\" + std::string(xterm_da1),
       "WezTerm 20240203-110809-5046fc22", "", 0, 0, 0, 0, "", true},
      // outside tmux no cursor is asked: a report of one is a key (F3)
      {"a cursor report outside tmux", false, "\x1b[1;2R" + std::string(vt220_da1), "", "", 0, 0, 0, 0, "\x1b[1;2R", false},
      {"tmux and xterm", true,
       "\x1b[3;4R\x1bP>|tmux 3.3a\x1b\\\x1b[?4;45;1R\x1bP>|XTerm(379)\x1b\\" + std::string(xterm_da1), "XTerm(379)",
       "tmux 3.3a", 3, 4, 4, 45, "", false},
      // tmux's cursor first; a key typed after it stays a key
      {"tmux, a key after", true, "\x1b[1;1R\x1b[1;2R\x1bP>|tmux 3.4\x1b\\", "", "tmux 3.4", 1, 1, 0, 0, "\x1b[1;2R",
       false},
      {"tmux and iTerm2", true, "\x1b[1;1R\x1bP>|tmux 3.3a\x1b\\\x1b[?1;1R\x1bP>|iTerm2 3.4.19\x1b\\" + std::string(xterm_da1),
       "iTerm2 3.4.19", "tmux 3.3a", 1, 1, 1, 1, "", true},
  };
  for (const auto& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (byte_by_byte ? ", byte by byte" : ""));
      AnswerReader r(c.passthrough);
      auto b = bytes(c.input);
      if (byte_by_byte)
        for (uint8_t x : b) r.feed({&x, 1});
      else
        r.feed(b);
      r.finish();
      const TerminalAnswers& a = r.answers();
      EXPECT_EQ(a.name, c.terminal);
      EXPECT_EQ(a.multiplexer, c.multiplexer);
      EXPECT_EQ(a.pane_row, c.pane_row);
      EXPECT_EQ(a.pane_column, c.pane_column);
      EXPECT_EQ(a.outer_row, c.outer_row);
      EXPECT_EQ(a.outer_column, c.outer_column);
      // Derived from the terminal's name, not from a reply of its own: the names of iTerm2 and of
      // WezTerm both give true, that of XTerm does not.
      EXPECT_EQ(a.iterm2(), c.iterm2);
      EXPECT_EQ(std::string(r.typed().begin(), r.typed().end()), c.typed);
    }
  }
}

// The origin is the outer cursor less the pane's, and needs both. The fields are set by hand here,
// without a reader.
TEST(AnswerReader, ThePanesOriginFromTheTwoCursors) {
  TerminalAnswers a;
  int row = -1, column = -1;
  EXPECT_FALSE(a.pane_origin(row, column)) << "nothing answered";
  a.pane_row = 3, a.pane_column = 4;
  EXPECT_FALSE(a.pane_origin(row, column)) << "only tmux answered";
  a.outer_row = 4, a.outer_column = 45;
  ASSERT_TRUE(a.pane_origin(row, column));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 41);
  // 2 - 4 = -2 would place the pane to the left of the terminal's edge, so the two reports cannot
  // belong together.
  a.outer_column = 2;
  EXPECT_FALSE(a.pane_origin(row, column)) << "outside the terminal";
}

// The replies are recorded with their escape sequences, in the order they came, including the
// answer about the background colour, which was not asked for. The typed k is not among them.
TEST(AnswerReader, EveryReplyIsKeptAsItCame) {
  std::string input = "k";
  input += kitty_ok;
  input += "\x1bP>|kitty(0.26.5)\x1b\\\x1b[4;600;800t\x1b]11;rgb:0/0/0\x07";
  input += xterm_da1;
  AnswerReader r = read_all(input, true);
  std::vector<std::string> want = {std::string(kitty_ok), "\x1bP>|kitty(0.26.5)\x1b\\", "\x1b[4;600;800t",
                                   "\x1b]11;rgb:0/0/0\x07", std::string(xterm_da1)};
  EXPECT_EQ(r.answers().replies, want);
}

TEST(AnswerReader, ReadsTheSizes) {
  // The two reports ending in t give the height before the width, the sixel report ending in S the
  // width first: 600;800 means 800 wide, and 1000;900 means 1000 wide.
  AnswerReader r = read_all("\x1b[4;600;800t\x1b[6;20;10t\x1b[?2;0;1000;900S" + std::string(xterm_da1), false);
  EXPECT_EQ(r.answers().text_width, 800);
  EXPECT_EQ(r.answers().text_height, 600);
  EXPECT_EQ(r.answers().cell_width, 10);
  EXPECT_EQ(r.answers().cell_height, 20);
  EXPECT_EQ(r.answers().sixel_width, 1000);
  EXPECT_EQ(r.answers().sixel_height, 900);
}

// A terminal on the other end of a socket that answers after a while.
class SlowTerminal {
 public:
  // The script is a list of pauses in milliseconds and the data sent after each. The pauses add
  // up: 50 and then 150 means that the second answer leaves 200 ms after the questions came.
  explicit SlowTerminal(std::vector<std::pair<int, std::string>> script) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // The thread gets a copy of the script, since the constructor's argument is gone once it
    // returns. It starts after the socket pair exists, because it reads from that at once.
    thread_ = std::thread([this, script] {
      char query[256];
      [[maybe_unused]] ssize_t n = ::read(fds_[1], query, sizeof query);  // the questions
      for (auto& [ms, data] : script) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        [[maybe_unused]] ssize_t w = ::write(fds_[1], data.data(), data.size());
      }
    });
  }
  ~SlowTerminal() {
    // The thread still writes to the socket, so it is joined before the descriptors are closed.
    thread_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2];
  std::thread thread_;
};

TEST(AskTerminal, WaitsForAnAnswerBegunBeforeTheDeadline) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> script;
    bool complete, kitty;
    std::string typed;
  } cases[] = {
      {"at once", {{0, std::string(kitty_ok) + std::string(xterm_da1)}}, true, true, ""},
      {"begun in time, ended in the grace", {{50, std::string("k").append(kitty_ok)}, {150, std::string(xterm_da1)}},
       true, true, "k"},
      {"silent", {}, false, false, ""},
      {"only keys", {{20, "ab"}}, false, false, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlowTerminal terminal(c.script);
    std::vector<uint8_t> typed;
    // The deadline is 100 ms and the grace 1000 ms. In the second case the kitty reply leaves at
    // 50 ms, in time, and the attributes at 200 ms, after the deadline but within the grace, so
    // both must be taken.
    TerminalAnswers a = ask_terminal(terminal.fd(), terminal.fd(), "", milliseconds(100), milliseconds(1000), typed);
    EXPECT_EQ(a.attributes, c.complete);
    EXPECT_EQ(a.kitty, c.kitty);
    EXPECT_EQ(std::string(typed.begin(), typed.end()), c.typed);
  }
}

TEST(AskTerminal, InsideTmuxOnlyTheTerminalOutsideEarnsTheGrace) {
  // allow-passthrough off: tmux answers its round, nothing comes from
  // outside, and the deadline is not drawn out by tmux's answers
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread tmux([&] {
    char b[512];
    [[maybe_unused]] ssize_t n = ::read(fds[1], b, sizeof b);
    std::string own = "\x1b[3;4R\x1bP>|tmux 3.3a\x1b\\";
    [[maybe_unused]] ssize_t w = ::write(fds[1], own.data(), own.size());
  });
  AnswerReader reader(true);
  std::vector<uint8_t> typed;
  auto start = std::chrono::steady_clock::now();
  // The deadline is 100 ms and the grace 5000 ms, far enough apart that the time taken shows
  // whether the grace was given: the check below allows 4000 ms and so leaves room for a slow
  // machine.
  TerminalAnswers a = ask_terminal(fds[0], fds[0], terminal_queries(true), reader, std::chrono::milliseconds(100),
                                   std::chrono::milliseconds(5000), typed);
  auto took = std::chrono::steady_clock::now() - start;
  tmux.join();
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(a.attributes);
  EXPECT_EQ(a.multiplexer, "tmux 3.3a");
  // The reader did take tmux's name, yet by its own account no answer has begun, because only
  // replies from outside tmux count for that.
  EXPECT_FALSE(reader.answering());
  EXPECT_LT(took, std::chrono::milliseconds(4000)) << "the grace was given for tmux's answers";
}

TEST(GraphicsChoice, Names) {
  GraphicsChoice c = GraphicsChoice::automatic;
  EXPECT_TRUE(parse_graphics_choice("kitty", c));
  EXPECT_EQ(c, GraphicsChoice::kitty);
  EXPECT_TRUE(parse_graphics_choice("sixel", c));
  EXPECT_EQ(c, GraphicsChoice::sixel);
  EXPECT_TRUE(parse_graphics_choice("iterm2", c));
  EXPECT_EQ(c, GraphicsChoice::iterm2);
  EXPECT_TRUE(parse_graphics_choice("blocks", c));
  EXPECT_EQ(c, GraphicsChoice::blocks);
  EXPECT_FALSE(parse_graphics_choice("probe", c)) << "the probe draws nothing";
  EXPECT_FALSE(parse_graphics_choice("Sixel", c));
  EXPECT_FALSE(parse_graphics_choice("", c));
  // The three refused names leave the variable as the last accepted one set it.
  EXPECT_EQ(c, GraphicsChoice::blocks);
}

// -- the grid -------------------------------------------------------------------

TEST(GraphicsGrid, TheCellsLessOneRow) {
  // The grid is the cell's size times the columns, and times the rows less one. Reported as 800 x
  // 480 for 80 x 24, a cell is 10 x 20 and the grid 800 x 23 * 20 = 460. With xterm's border, 1004
  // / 100 still gives 10, as the division drops the rest.
  struct Case {
    const char* name;
    int columns, rows;
    int text_w, text_h, cell_w, cell_h;  // answers
    int px_w, px_h;                      // the kernel's
    bool known;
    // Cells of 11 x 21 would need 880 x 483 pixels in a window of 800 x 480, so the grid keeps to
    // 800 and 480 - 21 = 459. When capped, the cell is still 40000 / 80 = 500 wide, and only the
    // grid's sides are cut to 32767.
    int width, height, cell_width, cell_height;
  } cases[] = {
      {"reported", 80, 24, 800, 480, 0, 0, 0, 0, true, 800, 460, 10, 20},
      {"reported and the cells", 80, 24, 800, 480, 10, 20, 800, 480, true, 800, 460, 10, 20},
      {"the kernel's", 80, 24, 0, 0, 0, 0, 640, 384, true, 640, 368, 8, 16},
      {"disagree: the cells", 80, 24, 800, 480, 9, 18, 640, 384, true, 720, 414, 9, 18},
      {"only the cells", 80, 24, 0, 0, 9, 18, 0, 0, true, 720, 414, 9, 18},
      // xterm counts its border of 2 pixels about the cells, to the
      // terminal's answer and the kernel's alike
      {"xterm's window and cells", 100, 30, 1004, 604, 10, 20, 1004, 604, true, 1000, 580, 10, 20},
      {"xterm's window", 100, 30, 1004, 604, 0, 0, 1004, 604, true, 1000, 580, 10, 20},
      {"xterm's window to the kernel", 100, 30, 0, 0, 0, 0, 1004, 604, true, 1000, 580, 10, 20},
      {"cells larger than the window's share", 80, 24, 800, 480, 11, 21, 0, 0, true, 800, 459, 11, 21},
      {"nothing", 80, 24, 0, 0, 0, 0, 0, 0, false, 0, 0, 0, 0},
      {"capped", 80, 24, 40000, 40000, 0, 0, 0, 0, true, 32767, 32767, 500, 1666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalAnswers a;
    a.text_width = c.text_w, a.text_height = c.text_h, a.cell_width = c.cell_w, a.cell_height = c.cell_h;
    ImageGrid s;
    ASSERT_EQ(graphics_grid(a, c.columns, c.rows, c.px_w, c.px_h, s), c.known);
    // With no size known, the grid holds nothing to compare.
    if (!c.known) continue;
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.cell_width, c.cell_width);
    EXPECT_EQ(s.cell_height, c.cell_height);
  }
}

// -- the screen -------------------------------------------------------------------

GraphicsSetup setup(int fd, GraphicsProtocol protocol) {
  GraphicsSetup s;
  s.fd = fd;
  s.protocol = protocol;
  // The numbers belong together: 20 columns of 8 pixels make the width of 160, and 5 of the 6 rows
  // of 10 pixels the height of 50. The expected cursor positions in the tests below follow from
  // them.
  s.columns = 20, s.rows = 6, s.cell_width = 8, s.cell_height = 10;
  s.width = 160, s.height = 50;
  s.png = write_png_band;
  return s;
}

TEST(GraphicsTerminalScreen, SixelSendsTheCellsOfTheChangedColumns) {
  Pipe pipe;
  GraphicsTerminalScreen screen(setup(pipe.fd(), GraphicsProtocol::sixel));
  EXPECT_EQ(screen.maxx(), 159);
  EXPECT_EQ(screen.maxy(), 49);
  std::string opened = pipe.take();
  // The screen switches to the alternate buffer, hides the cursor and turns off wrapping before it
  // sends any picture.
  EXPECT_EQ(opened.rfind("\x1b[?1049h\x1b[?25l\x1b[?7l", 0), 0u);
  size_t image = opened.find("\x1b[1;1H\x1bP");
  ASSERT_NE(image, std::string::npos) << "the black grid";
  // The cursor move ESC [ 1 ; 1 H is six bytes long, and the image starts behind it. The same 6 is
  // skipped in the tests below.
  Sixel black = decode_sixel(opened.substr(image + 6));
  EXPECT_EQ(black.width, 160);
  EXPECT_EQ(black.height, 50);
  for (int p : black.pixels) ASSERT_EQ(p, 0);

  // Pixels 20 and 17 both lie in the cell column of pixels 16 to 23, so one image 8 pixels wide
  // must hold both, at 20 - 16 = 4 and 17 - 16 = 1. The put at 200 must not widen it.
  screen.put(20, 3, 5);
  screen.put(17, 49, 12);
  screen.put(200, 3, 5);  // off the grid
  screen.flush();
  std::string frame = pipe.take();
  ASSERT_EQ(frame.rfind("\x1b[1;3H\x1bP", 0), 0u) << "the cell column of pixel 16";
  Sixel band = decode_sixel(frame.substr(6));
  EXPECT_EQ(band.width, 8);
  EXPECT_EQ(band.at(4, 3), 5);
  EXPECT_EQ(band.at(1, 49), 12);
  // A second flush must be silent, which shows that the first one cleared the record of what had
  // changed.
  screen.flush();
  EXPECT_EQ(pipe.take(), "") << "nothing changed";
}

TEST(GraphicsTerminalScreen, KittyReplacesBandsAndDeletesThemAtTheClose) {
  Pipe pipe;
  std::string frame1, frame2, closed;
  {
    GraphicsTerminalScreen screen(setup(pipe.fd(), GraphicsProtocol::kitty));
    std::string opened = pipe.take();
    EXPECT_EQ(opened.find("\x1b_G"), std::string::npos) << "black comes from the cells' background";
    // Kitty images are bands of 64 pixels: 70 / 64 = 1, and band 1 starts at cell 64 / 8 = 8,
    // which the cursor move counts from 1 as column 9.
    screen.put(70, 0, 9);
    screen.flush();
    frame1 = pipe.take();
    // A pixel in the same band, so the whole band is sent again as a new image.
    screen.put(71, 0, 9);
    screen.flush();
    frame2 = pipe.take();
  }
  // Taken after the block has ended, because the screen's destructor writes the deletions and
  // restores the terminal.
  closed = pipe.take();
  // band 1 (pixels 64 to 127) at cell column 8
  ASSERT_EQ(frame1.rfind("\x1b[1;9H\x1b_G", 0), 0u);
  Kitty k1 = decode_kitty(frame1.substr(6));
  EXPECT_EQ(k1.keys["s"], "64");
  EXPECT_EQ(k1.keys["v"], "50");
  // Pixel 70 is the seventh of its band: 6 * 3 bytes come before it, and + 2 picks the blue
  // channel.
  EXPECT_EQ(uint8_t(k1.data[6 * 3 + 2]), 0xFF) << "pixel 70 light blue";
  // the new image goes up, then the old one is deleted
  size_t del = frame2.find("\x1b_Ga=d,d=I,i=" + k1.keys["i"] + ",q=2\x1b\\");
  ASSERT_NE(del, std::string::npos);
  Kitty k2 = decode_kitty(frame2.substr(6, del - 6));
  // The ids have to differ: the deletion is sent after the new image, and with the same id it
  // would take that one away.
  EXPECT_NE(k2.keys["i"], k1.keys["i"]);
  EXPECT_NE(closed.find("\x1b_Ga=d,d=I,i=" + k2.keys["i"] + ",q=2\x1b\\"), std::string::npos);
  const std::string leave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
  EXPECT_EQ(closed.substr(closed.size() - leave.size()), leave);
}

TEST(GraphicsTerminalScreen, Iterm2SendsTheChangedBandsOverBlackCells) {
  Pipe pipe;
  std::string opened, frame, redrawn;
  {
    GraphicsTerminalScreen screen(setup(pipe.fd(), GraphicsProtocol::iterm2));
    opened = pipe.take();
    screen.put(70, 49, 14);
    screen.flush();
    frame = pipe.take();
    // The arguments are columns and rows of the terminal, here the same as before, so the whole
    // grid is sent again.
    screen.redraw(20, 6, false);
    redrawn = pipe.take();
  }
  std::string closed = pipe.take();
  EXPECT_EQ(opened.find("\x1b]1337"), std::string::npos) << "black comes from the cells' background";
  // The background is set to black and 20 cells, the full width, are erased with it. That paints
  // the grid without sending an image.
  EXPECT_NE(opened.find("\x1b[48;2;0;0;0m\x1b[1;1H\x1b[20X"), std::string::npos);
  // band 1 (pixels 64 to 127) at cell column 8, and nothing else
  ASSERT_EQ(frame.rfind("\x1b[1;9H\x1b]1337;", 0), 0u);
  Iterm2 band = decode_iterm2(frame.substr(6));
  EXPECT_EQ(band.width, 64);
  EXPECT_EQ(band.height, 50);
  EXPECT_EQ(band.rows[49][6], 14);
  // The image itself begins at 6, so a search from 7 finds only a second one.
  EXPECT_EQ(frame.find("\x1b]1337", 7), std::string::npos);
  // a redraw clears, then sends the painted band again
  size_t image = redrawn.find("\x1b[1;9H\x1b]1337;");
  ASSERT_NE(image, std::string::npos);
  // If no clear were sent, find would return npos, the largest value, and the comparison would
  // fail as well.
  EXPECT_LT(redrawn.find("\x1b[2J"), image);
  EXPECT_EQ(redrawn.find("\x1b]1337", image + 7), std::string::npos);
  EXPECT_EQ(closed.find("\x1b_G"), std::string::npos) << "no kitty commands";
}

TEST(GraphicsTerminalScreen, InsideTmuxThePictureGoesThroughThePassthroughAtThePanesPlace) {
  for (auto protocol : {GraphicsProtocol::sixel, GraphicsProtocol::kitty, GraphicsProtocol::iterm2}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    Pipe pipe;
    GraphicsSetup s = setup(pipe.fd(), protocol);
    s.passthrough = true;
    // The origin counts from 0, cursor moves from 1. Pixel 70 lies in cell 8, so its image goes to
    // row 2 + 1 = 3 and column 10 + 8 + 1 = 19, whether it is sent as a band or as a single cell.
    s.origin_row = 2, s.origin_column = 10;
    std::string opened, frame, redrawn, closed;
    {
      GraphicsTerminalScreen screen(s);
      opened = pipe.take();
      screen.put(70, 3, 9);
      screen.flush();
      frame = pipe.take();
      screen.redraw(20, 6, false);
      redrawn = pipe.take();
    }
    closed = pipe.take();
    std::string outside;
    // tmux itself gets the picture's modes and the reports of focus, and
    // nothing of the picture: no clear, no cursor moved, no image
    std::string inside = unwrap(opened, &outside);
    EXPECT_EQ(outside, "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1004h");
    // unwrap appends to this string, so what the opening left there must go before the frame is
    // checked.
    outside.clear();
    std::string frame_inside = unwrap(frame, &outside);
    EXPECT_EQ(outside, "");
    // every cursor put on the terminal outside, from row 3 and column 11 on
    // (a band of 8 cells for kitty and iTerm2, the cell of pixel 70 for sixel)
    std::string cup = protocol == GraphicsProtocol::sixel ? "\x1b[3;19H" : "\x1b[3;19H";
    EXPECT_EQ(frame_inside.rfind(cup, 0), 0u) << testing::PrintToString(frame_inside.substr(0, 12));
    if (protocol != GraphicsProtocol::sixel) {
      // the black cells of the grid, row by row on the terminal outside
      for (int row = 3; row <= 7; row++)
        EXPECT_NE(inside.find("\x1b[" + std::to_string(row) + ";11H\x1b[20X"), std::string::npos) << row;
    }
    if (protocol == GraphicsProtocol::kitty) {
      // a redraw deletes the images itself (no clear of the whole terminal outside)
      Kitty k = decode_kitty(frame_inside.substr(cup.size()));
      std::string redrawn_inside = unwrap(redrawn, &outside);
      EXPECT_NE(redrawn_inside.find("\x1b_Ga=d,d=I,i=" + k.keys["i"] + ",q=2\x1b\\"), std::string::npos);
    } else if (protocol == GraphicsProtocol::sixel) {
      // The image starts at pixel 64 with this protocol too, which puts pixel 70 at 6.
      EXPECT_EQ(decode_sixel(frame_inside.substr(cup.size())).at(6, 3), 9);
    } else {
      EXPECT_EQ(decode_iterm2(frame_inside.substr(cup.size())).rows[3][6], 9);
    }
    // Searched in the raw bytes, which covers both sides: a clear meant for tmux would stand there
    // as it is, and one inside a passthrough would still contain ESC [ 2 J after its doubled ESC.
    EXPECT_EQ(redrawn.find("\x1b[2J"), std::string::npos);
    outside.clear();
    // Only what tmux itself receives matters here: the modes set at the opening are undone, first
    // the reports of focus and last the alternate buffer.
    unwrap(closed, &outside);
    EXPECT_EQ(outside, "\x1b[?1004l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
  }
}

TEST(GraphicsTerminalScreen, RedrawOnASmallerTerminalSendsWhatFits) {
  Pipe pipe;
  GraphicsTerminalScreen screen(setup(pipe.fd(), GraphicsProtocol::sixel));
  pipe.take();
  screen.put(150, 10, 3);
  // 10 columns of 8 pixels and 3 of the 4 rows of 10 remain. The pixel drawn at 150 lies beyond
  // them and must not widen the image.
  screen.redraw(10, 4, false);  // 80 x 30 pixels above the last row
  std::string out = pipe.take();
  size_t image = out.find("\x1bP");
  ASSERT_NE(image, std::string::npos);
  Sixel img = decode_sixel(out.substr(image));
  EXPECT_EQ(img.width, 80);
  EXPECT_EQ(img.height, 30);
}

TEST(GraphicsTerminalScreen, ColumnsDrawnBeyondTheEdgeAreSentOnceTheyFit) {
  // Drawn while the terminal was too narrow for them: nothing sent then,
  // and the whole band once the terminal is wide enough again.
  for (GraphicsProtocol protocol : {GraphicsProtocol::kitty, GraphicsProtocol::sixel}) {
    SCOPED_TRACE(protocol == GraphicsProtocol::kitty ? "kitty" : "sixel");
    Pipe pipe;
    GraphicsTerminalScreen screen(setup(pipe.fd(), protocol));
    screen.redraw(10, 6, false);  // 80 pixels wide
    pipe.take();
    // Pixel 150 lies in cell 18, beyond the 10 columns the terminal has at this point.
    screen.put(150, 10, 3);
    screen.flush();
    screen.service();
    // Neither flush nor service may send it, but the change must not be forgotten either, as the
    // redraw below shows.
    EXPECT_EQ(pipe.take(), "") << "something sent beyond the terminal's edge";
    screen.redraw(20, 6, false);
    std::string out = pipe.take();
    // kitty: band 2 (pixels 128 to 159) at cell column 16; sixel: the grid
    std::string cursor = protocol == GraphicsProtocol::kitty ? "\x1b[1;17H" : "\x1b[1;1H";
    size_t image = out.find(cursor + "\x1b" + (protocol == GraphicsProtocol::kitty ? "_G" : "P"));
    ASSERT_NE(image, std::string::npos);
    image += cursor.size();
    if (protocol == GraphicsProtocol::kitty) {
      Kitty k = decode_kitty(out.substr(image));
      // The grid ends at pixel 159, so the third band, from 128 on, is only 32 pixels wide.
      ASSERT_EQ(k.keys["s"], "32");
      // 150 - 128 = 22 in row 10, at three bytes a pixel; + 1 picks the green channel, which is
      // 0xAA in cyan.
      EXPECT_EQ(uint8_t(k.data[(10 * 32 + 22) * 3 + 1]), 0xAA) << "pixel 150,10 cyan";
    } else {
      // Cut right behind the image's own terminator, because the decoder takes the last two bytes
      // for it and more output may follow.
      Sixel img = decode_sixel(out.substr(image, out.find("\x1b\\", image) + 2 - image));
      ASSERT_EQ(img.width, 160);
      EXPECT_EQ(img.at(150, 10), 3);
    }
  }
}

}  // namespace

namespace {

// -- pictures in 24-bit colour ----------------------------------------------------

// Colours of 24-bit in runs, as in a picture: at most colours distinct.
std::vector<uint32_t> random_colours(int width, int height, unsigned seed, int colours) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> set(static_cast<size_t>(colours));
  // The same colour may be drawn twice, so the number asked for is an upper limit and not an exact
  // count.
  for (uint32_t& c : set) c = rng() & 0xffffff;
  std::vector<uint32_t> p(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < p.size();) {
    uint32_t c = set[rng() % set.size()];
    size_t run = rng() % 3 == 0 ? 1 : rng() % 12;
    for (size_t k = 0; k < run && i < p.size(); k++) p[i++] = c;
  }
  return p;
}

// A smooth picture of thousands of colours, as the smooth colouring has.
std::vector<uint32_t> gradient(int width, int height) {
  // Red grows from left to right, green from top to bottom, and blue along the diagonal up to less
  // than 127. In a picture 160 wide, x = 80 gives a red of 80 * 255 / 159 = 128. Both sides must
  // be at least 2, as the divisors are width - 1 and height - 1.
  std::vector<uint32_t> p(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      p[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(x * 255 / (width - 1)) << 16 |
                                              static_cast<uint32_t>(y * 255 / (height - 1)) << 8 |
                                              static_cast<uint32_t>((x + y) * 127 / (width + height));
  return p;
}

TEST(SixelEncoder, AtMost256ColoursEachInARegisterOfItsOwn) {
  const int width = 41, height = 23;
  // 255 and 256 stand at the limit: up to there every colour can have its own register, and
  // nothing may be approximated.
  for (int colours : {1, 2, 17, 255, 256}) {
    SCOPED_TRACE(testing::Message() << colours << " colours");
    auto pixels = random_colours(width, height, static_cast<unsigned>(colours), colours);
    RgbGrid grid{pixels, width, height};
    for (auto [x0, x1, rows] : {std::tuple{0, 41, 23}, {7, 30, 13}, {40, 41, 1}}) {
      FittedPalette f = fit_palette(grid, x0, x1, rows);
      ASSERT_LE(f.colours.size(), 256u);
      ASSERT_EQ(f.indices.size(), static_cast<size_t>(x1 - x0) * rows);
      // The indices are laid out by the crop, row after row, while the grid is read at its own
      // coordinates. Looking a pixel's index up in the palette must give back its exact colour.
      for (int y = 0; y < rows; y++)
        for (int x = x0; x < x1; x++)
          ASSERT_EQ(rgb_value(f.colours[f.indices[static_cast<size_t>(y) * (x1 - x0) + (x - x0)]]), grid.at(x, y));
      std::string out;
      append_sixel(out, grid, x0, x1, rows);
      Sixel img = decode_sixel(out);
      ASSERT_EQ(img.width, x1 - x0);
      ASSERT_EQ(img.height, rows);
      for (int y = 0; y < rows; y++)
        for (int x = x0; x < x1; x++) {
          int reg = img.at(x - x0, y);
          ASSERT_GE(reg, 0) << "a pixel not painted";
          // Registers hold percents, so the exact colour cannot be recovered from the image. The
          // grid's colour is turned into percents as well, and those must agree.
          Rgb c = rgb_of(grid.at(x, y)), pct = img.registers[reg];
          ASSERT_EQ(pct.r, sixel_percent(c.r)) << x << "," << y;
          ASSERT_EQ(pct.g, sixel_percent(c.g)) << x << "," << y;
          ASSERT_EQ(pct.b, sixel_percent(c.b)) << x << "," << y;
        }
    }
  }
}

TEST(SixelEncoder, MoreColoursAreFittedInto256Registers) {
  struct Case {
    const char* name;
    std::vector<uint32_t> pixels;
    // The limits are looser where the colours are harder to share out: 257 random colours exceed
    // the registers by one, while 4000 have to be merged into 256.
    double mean, worst;  // the largest mean and worst error of a channel, in percent
  };
  const int width = 160, height = 90;
  const Case cases[] = {
      {"a gradient", gradient(width, height), 2, 8},
      {"257 colours at random", random_colours(width, height, 7, 257), 1, 4},
      {"4000 colours at random", random_colours(width, height, 8, 4000), 5, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbGrid grid{c.pixels, width, height};
    std::string out;
    append_sixel(out, grid, 0, width, height);
    Sixel img = decode_sixel(out);
    ASSERT_LE(img.registers.size(), 256u);
    for (auto& [reg, pct] : img.registers) ASSERT_LT(reg, 256);
    double sum = 0, worst = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        int reg = img.at(x, y);
        ASSERT_GE(reg, 0) << "a pixel not painted";
        Rgb c0 = rgb_of(grid.at(x, y)), pct = img.registers[reg];
        for (auto [want, got] : {std::pair{c0.r, pct.r}, {c0.g, pct.g}, {c0.b, pct.b}}) {
          // The wanted channel runs from 0 to 255 and the register from 0 to 100, so the first is
          // scaled. Whole percents alone can cost up to half a percent, and even a perfect palette
          // would not give 0.
          double e = std::abs(want * 100.0 / 255 - got);
          sum += e;
          worst = std::max(worst, e);
        }
      }
    double mean = sum / (3.0 * width * height);
    EXPECT_LT(mean, c.mean);
    EXPECT_LT(worst, c.worst);
    // Printed for whoever runs the test; the expectations above alone decide whether it passes.
    std::printf("%s: %zu registers, mean error %.2f%%, worst %.2f%%\n", c.name, img.registers.size(), mean, worst);
  }
}

TEST(KittyEncoder, APictureInColourInItsOwnColours) {
  const int width = 70, height = 50;
  auto pixels = random_colours(width, height, 4, 5000);
  RgbGrid grid{pixels, width, height};
  for (auto [x0, x1, rows] : {std::tuple{0, 70, 50}, {16, 24, 50}, {69, 70, 3}}) {
    SCOPED_TRACE(testing::Message() << "columns " << x0 << " to " << x1);
    std::string out;
    append_kitty(out, grid, x0, x1, rows, 77);
    Kitty k = decode_kitty(out);
    EXPECT_EQ(k.keys["f"], "24");
    EXPECT_EQ(k.keys["i"], "77");
    EXPECT_EQ(k.keys["s"], std::to_string(x1 - x0));
    EXPECT_EQ(k.keys["v"], std::to_string(rows));
    ASSERT_EQ(k.data.size(), static_cast<size_t>(x1 - x0) * rows * 3);
    for (int y = 0; y < rows; y++)
      for (int x = x0; x < x1; x++) {
        size_t o = (static_cast<size_t>(y) * (x1 - x0) + (x - x0)) * 3;
        // The bytes go through uint8_t before they are widened, since a negative char would fill
        // the higher bits with ones and spoil the other channels.
        uint32_t got = uint32_t{uint8_t(k.data[o])} << 16 | uint32_t{uint8_t(k.data[o + 1])} << 8 | uint8_t(k.data[o + 2]);
        ASSERT_EQ(got, grid.at(x, y)) << x << "," << y;
      }
  }
}

TEST(Iterm2Encoder, APictureInColourAsAnRgbPng) {
  const int width = 70, height = 50;
  // With up to 5000 colours to draw from, the picture is beyond any palette of 256, so only an RGB
  // file can hold it exactly.
  auto pixels = random_colours(width, height, 5, 5000);
  RgbGrid grid{pixels, width, height};
  for (auto [x0, x1, rows] : {std::tuple{0, 70, 50}, {16, 24, 50}, {3, 68, 1}}) {
    SCOPED_TRACE(testing::Message() << "columns " << x0 << " to " << x1);
    std::string out;
    ASSERT_TRUE(append_iterm2(out, grid, x0, x1, rows, write_png_band_rgb));
    Iterm2 img = decode_iterm2(out);
    EXPECT_EQ(img.args["width"], std::to_string(x1 - x0) + "px");
    EXPECT_EQ(img.depth, 8);
    EXPECT_EQ(img.colour_type, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(img.width, x1 - x0);
    ASSERT_EQ(img.height, rows);
    for (int y = 0; y < rows; y++)
      for (int x = x0; x < x1; x++) ASSERT_EQ(img.rgb(x - x0, y), grid.at(x, y)) << x << "," << y;
  }
}

// The screen opened for a picture in 24-bit colour sends its pixels so, by
// each protocol; a colour index put shows its VGA colour.
TEST(GraphicsTerminalScreen, APictureInColourIsSentInItsColours) {
  for (auto protocol : {GraphicsProtocol::sixel, GraphicsProtocol::kitty, GraphicsProtocol::iterm2}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    Pipe pipe;
    GraphicsSetup s = setup(pipe.fd(), protocol);
    // This switches the screen to 24-bit pixels, and png_rgb is the matching writer for them,
    // which the iTerm2 protocol needs.
    s.rgb = true;
    s.png_rgb = write_png_band_rgb;
    GraphicsTerminalScreen screen(s);
    pipe.take();
    EXPECT_EQ(screen.at(70, 3), 0);
    screen.put_rgb(70, 3, 0x123456);
    screen.put_rgb(71, 3, 0xfedcba);
    // An index put into a coloured picture is turned into its palette colour, so this one must
    // arrive as the value of vga_palette[14].
    screen.put(72, 3, 14);
    screen.put_rgb(400, 3, 0x111111);  // off the grid
    screen.flush();
    std::string frame = pipe.take();
    // sixel: the cell column of pixel 64; kitty and iTerm2: band 1 there
    ASSERT_EQ(frame.rfind("\x1b[1;9H", 0), 0u);
    // The values for pixels 70 to 73. The last was not drawn and must have stayed black.
    std::vector<uint32_t> want{0x123456, 0xfedcba, rgb_value(vga_palette[14]), 0};
    for (int x = 70; x < 74; x++) {
      uint32_t got = 0;
      if (protocol == GraphicsProtocol::sixel) {
        Sixel img = decode_sixel(frame.substr(6));
        Rgb pct = img.registers[img.at(x - 64, 3)];
        Rgb c = rgb_of(want[static_cast<size_t>(x - 70)]);
        EXPECT_EQ(pct.r, sixel_percent(c.r));
        EXPECT_EQ(pct.g, sixel_percent(c.g));
        EXPECT_EQ(pct.b, sixel_percent(c.b));
        // Sixel is done at this point: its registers give only percents, so there is no exact
        // colour for the comparison below.
        continue;
      }
      if (protocol == GraphicsProtocol::kitty) {
        Kitty k = decode_kitty(frame.substr(6));
        // Row 3 of a band 64 pixels wide, and the column counted from the band's first pixel, 64.
        size_t o = (3 * 64 + static_cast<size_t>(x - 64)) * 3;
        got = uint32_t{uint8_t(k.data[o])} << 16 | uint32_t{uint8_t(k.data[o + 1])} << 8 | uint8_t(k.data[o + 2]);
      } else {
        Iterm2 img = decode_iterm2(frame.substr(6));
        EXPECT_EQ(img.colour_type, PNG_COLOR_TYPE_RGB);
        got = img.rgb(x - 64, 3);
      }
      EXPECT_EQ(got, want[static_cast<size_t>(x - 70)]) << x;
    }
  }
}

}  // namespace
