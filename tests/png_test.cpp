// Pictures kept as PNG files: what the renderer drew on a memory screen,
// written through the graphics services and decoded again with libpng,
// pixel for pixel; the text chunks and the values in them, read back bit
// for bit; files that are not such pictures; and the file replaced whole,
// with the permissions it had.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "invar/invar.h"
#include "platform/files/output.h"
#include "platform/files/png.h"
#include "platform/files/record.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "platform/images/palette.h"
#include "program/options.h"
#include "support/bits.h"
#include "support/decoded_png.h"
#include "support/drawing.h"
#include "support/run.h"
#include "support/screen_memory.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The PNG at path, as libpng reads it whole.
DecodedPng decode(const fs::path& path) {
  DecodedPng d;
  EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(decode_png(contents(path), &d)) << path;
  return d;
}

class PngTest : public DrawingTest {
 protected:
  PngTest() : DrawingTest("png", &platform::Settings::output) {}
};

struct Picture {
  char mode;
  int width, height;
  std::vector<double> values;
  int16_t nmax;
};

void PrintTo(const Picture& p, std::ostream* os) {
  *os << p.mode << " " << p.width << "x" << p.height;
}

const Picture pictures[] = {
      {'s', 1, 1, {0, 0, -4, 4, -3, 3, 50}, 100},
      {'p', 1, 1, {0, 0, -1, 1, -1, 1, 50}, 30},
      {'s', 7, 3, {0.5, -0.25, -1, 3, -1.5, 1.5, 20}, 25},
      {'p', 7, 3, {0, 0, -4, 4, -3, 3, 30}, 20},
      {'s', 640, 480, {0, 0, -4, 4, -3, 3, 50}, 20},
      {'p', 640, 480, {0, 0, -1, 1, -0.75, 0.75, 50}, 24},
      // large, and fast: most orbits leave the disc at their first step
      {'s', 4000, 3000, {0, 0, -8, 8, -6, 6, 3}, 3},
      {'p', 4000, 3000, {0, 0, -8, 8, -6, 6, 3}, 3},
};

class PngPictureTest : public PngTest, public ::testing::WithParamInterface<Picture> {};

TEST_P(PngPictureTest, TheFileHoldsThePictureTheRendererDrew) {
  const Picture& p = GetParam();
  fs::path file = dir / "picture.png";
  auto canvas = draw(p.mode, p.width, p.height, p.values, p.nmax, file);
  DecodedPng d = decode(file);
  ASSERT_EQ(d.width, p.width);
  ASSERT_EQ(d.height, p.height);
  EXPECT_EQ(d.depth, 4);
  EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(d.palette.size(), 16u);
  for (size_t i = 0; i < 16; i++) {
    EXPECT_EQ(d.palette[i].r, platform::vga_palette[i].r);
    EXPECT_EQ(d.palette[i].g, platform::vga_palette[i].g);
    EXPECT_EQ(d.palette[i].b, platform::vga_palette[i].b);
  }
  std::set<int> colours;
  long differences = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      colours.insert(d.rows[y][x]);
      differences += d.rows[y][x] != (canvas->at(x, y) & 15);
    }
  EXPECT_EQ(differences, 0);
  if (p.width > 1) {
    EXPECT_GE(colours.size(), 2u) << "a picture worth comparing";
  }
  EXPECT_EQ(d.texts["Software"], "expiter " EXPITER_VERSION);
  EXPECT_EQ(d.texts["expiter size"], std::to_string(p.width) + "x" + std::to_string(p.height));
  EXPECT_EQ(d.texts.count("expiter columns"), 0u);
  EXPECT_EQ(d.texts.count("expiter plane"), 0u) << "a file of the parameter plane as it always was";
  platform::Picture drawn{p.mode, p.values[0], p.values[1], p.values[2], p.values[3],
                          p.values[4], p.values[5], p.values[6], p.nmax};
  EXPECT_EQ(d.texts["expiter"], platform::values_text(drawn));
  EXPECT_EQ(run->exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngPictureTest, ::testing::ValuesIn(pictures),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                           const Picture& p = info.param;
                           return std::string(1, p.mode) + "_" + std::to_string(p.width) + "x" +
                                  std::to_string(p.height);
                         });

TEST_F(PngTest, AStripeHoldsItsColumnsOfTheWholePicture) {
  std::vector<double> v{0, 0, -4, 4, -3, 3, 30};
  auto whole = draw('s', 31, 9, v, 20, dir / "whole.png");
  for (auto [first, last] : {std::pair{0, 0}, {3, 17}, {30, 30}, {0, 30}}) {
    SCOPED_TRACE(std::to_string(first) + ":" + std::to_string(last));
    draw('s', 31, 9, v, 20, dir / "stripe.png", first, last);
    DecodedPng d = decode(dir / "stripe.png");
    ASSERT_EQ(d.width, last - first + 1);
    ASSERT_EQ(d.height, 9);
    for (int y = 0; y < 9; y++)
      for (int x = first; x <= last; x++) ASSERT_EQ(d.rows[y][x - first], whole->at(x, y)) << x << "," << y;
    EXPECT_EQ(d.texts["expiter size"], "31x9");
    if (first == 0 && last == 30)
      EXPECT_EQ(d.texts.count("expiter columns"), 0u);
    else
      EXPECT_EQ(d.texts["expiter columns"], std::to_string(first) + ":" + std::to_string(last));
  }
}

// Each value printed into the file reads back bit for bit.
TEST_F(PngTest, TheValuesInTheFileReadBackBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> sets = {
      {0, -0.0, 0.1, 1.0 / 3, -2.9, 2.7, 50},
      {DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324, -1e-310, 1e300, 123456789.123456789},
      {inf, -inf, 0, 1, 0, 1, -5},
  };
  for (const auto& v : sets) {
    for (int16_t nmax : {int16_t{100}, int16_t{-32768}, int16_t{32767}}) {
      platform::Picture p{'p', v[0], v[1], v[2], v[3], v[4], v[5], v[6], nmax};
      std::string text = platform::values_text(p);
      SCOPED_TRACE(text);
      std::vector<std::string_view> words;
      for (size_t at = 0, end; at <= text.size(); at = end + 1) {
        end = std::min(text.find(' ', at), text.size());
        words.push_back(std::string_view(text).substr(at, end - at));
      }
      platform::Picture o;
      std::string error;
      ASSERT_TRUE(platform::parse_values(words, o, error)) << error;
      EXPECT_EQ(o.mode, 'p');
      double got[] = {o.xs, o.ys, o.xmin, o.xmax, o.ymin, o.ymax, o.rmax};
      for (size_t i = 0; i < 7; i++) EXPECT_TRUE(same_bits(got[i], v[i])) << i;
      EXPECT_EQ(o.nmax, nmax);
    }
  }
}

// The seeds of the fuzzer of --from: pictures of this program, and files
// damaged or made up to harm the reader.
TEST_F(PngTest, OnlyPicturesOfThisProgramAreReadBack) {
  const std::map<std::string, bool> files = {
      {"one-pixel", true},        {"stripe", true},           {"cut-short", false},
      {"bad-crc", false},         {"huge-dimensions", false}, {"chunk-of-2-gib", false},
      {"junk-values", false},     {"no-values", false},       {"compressed-text-bomb", false},
      {"line-end-in-values", false}, {"joined-by-imagemagick", true},
      {"dynamic", true},          {"unknown-plane", false},
  };
  for (const auto& [name, readable] : files) {
    SCOPED_TRACE(name);
    FILE* file = std::fopen((fs::path(PNG_CORPUS) / name).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    platform::Picture o;
    std::string error;
    bool ok = platform::read_record(file, o, error);
    std::fclose(file);
    EXPECT_EQ(ok, readable) << error;
    if (ok) {
      EXPECT_TRUE(o.mode == 's' || o.mode == 'p');
      EXPECT_GE(o.width, 1);
    } else {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
  }
  // The stripe's file gives the whole picture's size and its values.
  FILE* file = std::fopen((fs::path(PNG_CORPUS) / "stripe").c_str(), "rb");
  platform::Picture o;
  std::string error;
  ASSERT_TRUE(platform::read_record(file, o, error));
  std::fclose(file);
  EXPECT_EQ(o.mode, 'p');
  EXPECT_EQ(o.width, 7);
  EXPECT_EQ(o.height, 3);
  EXPECT_EQ(o.xs, 0.5);
  EXPECT_EQ(o.ys, -0.25);
  EXPECT_EQ(o.nmax, 25);
  EXPECT_EQ(o.plane, platform::Plane::parameter);
  // The dynamic plane's file says so.
  file = std::fopen((fs::path(PNG_CORPUS) / "dynamic").c_str(), "rb");
  ASSERT_TRUE(platform::read_record(file, o, error));
  std::fclose(file);
  EXPECT_EQ(o.plane, platform::Plane::dynamic);
  EXPECT_EQ(o.xs, -2.8);
  EXPECT_EQ(o.ys, 1.5);
}

// A PNG chunk by chunk, and put together again with the checksums.
struct Chunk {
  std::string type, body;
};

std::vector<Chunk> chunks_of(const std::string& png) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(png[at + i])); };
    size_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

uint32_t crc_of(const std::string& data) {
  uint32_t crc = 0xffffffff;
  for (char c : data) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ crc >> 1 : crc >> 1;
  }
  return ~crc;
}

std::string png_of(const std::vector<Chunk>& chunks) {
  std::string png = "\x89PNG\r\n\x1a\n";
  auto word = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(v >> shift & 0xff));
  };
  for (const Chunk& c : chunks) {
    word(static_cast<uint32_t>(c.body.size()));
    png += c.type + c.body;
    word(crc_of(c.type + c.body));
  }
  return png;
}

bool read_made(const std::string& png, platform::Picture& o, std::string& error) {
  FILE* file = ::fmemopen(const_cast<char*>(png.data()), png.size(), "rb");
  EXPECT_NE(file, nullptr);
  if (!file) return false;
  bool ok = platform::read_record(file, o, error);
  std::fclose(file);
  return ok;
}

bool read_file(const fs::path& path, platform::Picture& o, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return false;
  bool ok = platform::read_record(file, o, error);
  std::fclose(file);
  return ok;
}

// The dynamic plane: its file says so, and --from draws it again; a file
// without the chunk, as all files written before it, is of the parameter
// plane.
TEST_F(PngTest, TheDynamicPlaneIsRecordedAndDrawnAgainFromItsFile) {
  const std::vector<double> v{-2.8, 1.5, -4, 4, -3, 3, 50};
  for (char mode : {'s', 'p'}) {
    SCOPED_TRACE(mode);
    fs::path file = dir / "dynamic.png", again = dir / "again.png", parameter = dir / "parameter.png";
    auto canvas = draw(mode, 40, 30, v, 200, file, 0, -1, true);
    DecodedPng d = decode(file);
    EXPECT_EQ(d.texts["expiter plane"], "dynamic");
    platform::Picture drawn{mode, v[0], v[1], v[2], v[3], v[4], v[5], v[6], 200};
    EXPECT_EQ(d.texts["expiter"], platform::values_text(drawn));
    EXPECT_EQ(d.texts["expiter size"], "40x30");
    auto other = draw(mode, 40, 30, v, 200, parameter);
    EXPECT_NE(canvas->pixels, other->pixels) << "the planes' pictures alike";
    EXPECT_EQ(decode(parameter).texts.count("expiter plane"), 0u);

    platform::Picture o;
    std::string error;
    ASSERT_TRUE(read_file(file, o, error)) << error;
    EXPECT_EQ(o.plane, platform::Plane::dynamic);
    EXPECT_EQ(o.mode, mode);
    EXPECT_EQ(platform::values_text(o), platform::values_text(drawn));
    o.plane = platform::Plane::dynamic;
    ASSERT_TRUE(read_file(parameter, o, error)) << error;
    EXPECT_EQ(o.plane, platform::Plane::parameter);

    // --from: the picture, its plane among it, drawn again
    std::string from = file.string(), out = again.string();
    const char* args[] = {"expiter", "--screen", "none", "--from", from.c_str(), "-o", out.c_str(), nullptr};
    Options options;
    ASSERT_TRUE(parse_options(7, const_cast<char**>(args), options, error)) << error;
    ASSERT_TRUE(options.values);
    const platform::Picture& p = options.picture;
    EXPECT_EQ(p.plane, platform::Plane::dynamic);
    auto redrawn = draw(p.mode, p.width, p.height, {p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.rmax}, p.nmax,
                        again, 0, -1, p.plane == platform::Plane::dynamic);
    EXPECT_EQ(redrawn->pixels, canvas->pixels);
    EXPECT_EQ(decode(again).texts, d.texts);
  }
}

// The plane's chunk, added to a file of the parameter plane: its two texts
// are read, anything else is a damaged file.
TEST_F(PngTest, ThePlaneIsReadFromItsTextOrTheFileIsRefused) {
  std::vector<Chunk> chunks = chunks_of(contents(fs::path(PNG_CORPUS) / "one-pixel"));
  auto image = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; });
  ASSERT_NE(image, chunks.end());
  size_t at = static_cast<size_t>(image - chunks.begin());
  const std::pair<std::string, std::optional<platform::Plane>> cases[] = {
      {"dynamic", platform::Plane::dynamic}, {"parameter", platform::Plane::parameter},
      {"Dynamic", std::nullopt},             {"dynamic ", std::nullopt},
      {"", std::nullopt},                    {"julia", std::nullopt},
      {"dynamic\nparameter", std::nullopt},
  };
  for (const auto& [text, plane] : cases) {
    SCOPED_TRACE(text);
    std::vector<Chunk> with = chunks;
    with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), Chunk{"tEXt", "expiter plane" + std::string(1, '\0') + text});
    platform::Picture o;
    o.plane = plane == platform::Plane::parameter ? platform::Plane::dynamic : platform::Plane::parameter;
    std::string error;
    bool ok = read_made(png_of(with), o, error);
    EXPECT_EQ(ok, plane.has_value()) << error;
    if (ok) {
      EXPECT_EQ(o.plane, *plane);
      EXPECT_EQ(o.mode, 's');
    } else {
      EXPECT_NE(error.find("chunk \"expiter plane\": bad plane"), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      EXPECT_EQ(o.plane, platform::Plane::parameter) << "the picture changed by a file refused";
    }
  }
}

// A colour of 24-bit for each pixel, all of them distinct on a small grid.
uint32_t colour_of(int x, int y) { return static_cast<uint32_t>(x * 0x010307 + y * 0x0b0503 + 0x204060) & 0xffffff; }

// A picture of another colouring than the classic: its pixels put in 24-bit
// colour through the run, on the memory screen and without a screen, whole
// and as a stripe; its file in 8-bit RGB, with the colouring and the escape
// test recorded where they are not the default, and read back.
TEST_F(PngTest, APictureInColourIsKeptInRgbWithItsColouringAndEscape) {
  using platform::Colours;
  using platform::Escape;
  struct Case {
    Colours colours;
    Escape escape;
    bool screen;  // the memory screen, else none
    int first, last;
  };
  const Case cases[] = {
      {Colours::period, Escape::disc, true, 0, -1},      {Colours::multiplier, Escape::real, false, 0, -1},
      {Colours::smooth, Escape::disc, false, 5, 17},     {Colours::period, Escape::real, true, 0, 0},
      {Colours::classic, Escape::real, false, 0, -1},
  };
  const int width = 23, height = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << platform::colours_text(c.colours) << " " << platform::escape_text(c.escape)
                                    << (c.screen ? " on a screen" : " without one") << " " << c.first << ":"
                                    << c.last);
    const bool rgb = c.colours != Colours::classic;
    fs::path file = dir / "colour.png";
    auto canvas = std::make_shared<platform::Canvas>(width - 1, height - 1, 15);
    platform::Settings s;
    s.output = file;
    s.first = c.first;
    s.last = c.last;
    if (!c.screen) s.screen = platform::ScreenKind::none, s.width = width, s.height = height;
    run.reset();
    run.emplace(c.screen ? platform::memory_screens(canvas) : platform::ScreenFactory{}, s);
    platform::Picture p{'p', 0, 0, -4, 4, -3, 3, 50, 100};
    p.colours = c.colours;
    p.escape = c.escape;
    ASSERT_EQ(run->open(p), platform::Run::Opened::ok);
    for (int x = run->drawn().first; x <= run->drawn().last; x++)
      for (int y = 0; y < height; y++) {
        if (rgb) run->put_rgb(static_cast<int16_t>(x), static_cast<int16_t>(y), colour_of(x, y));
        else run->put(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>((x + y) % 16));
      }
    run->complete();
    run->close();

    DecodedPng d = decode(file);
    const int last = c.last < 0 ? width - 1 : c.last;
    ASSERT_EQ(d.width, last - c.first + 1);
    ASSERT_EQ(d.height, height);
    EXPECT_EQ(d.depth, rgb ? 8 : 4);
    EXPECT_EQ(d.colour_type, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE);
    for (int y = 0; y < height; y++)
      for (int x = c.first; x <= last; x++) {
        uint32_t got = rgb ? d.rgb(x - c.first, y) : d.rows[y][x - c.first];
        ASSERT_EQ(got, rgb ? colour_of(x, y) : static_cast<uint32_t>((x + y) % 16)) << x << "," << y;
        ASSERT_EQ(canvas->rgb_at(x, y), c.screen && rgb ? colour_of(x, y) : 0) << x << "," << y;
      }
    // the default recorded by its absence
    EXPECT_EQ(d.texts.count("expiter colour") ? d.texts["expiter colour"] : "classic",
              platform::colours_text(c.colours));
    EXPECT_EQ(d.texts.count("expiter escape") ? d.texts["expiter escape"] : "disc", platform::escape_text(c.escape));
    EXPECT_NE(d.texts.count("expiter colour") ? d.texts["expiter colour"] : "", "classic");
    EXPECT_NE(d.texts.count("expiter escape") ? d.texts["expiter escape"] : "", "disc");

    platform::Picture o;
    o.colours = rgb ? Colours::classic : Colours::smooth;
    o.escape = c.escape == Escape::real ? Escape::disc : Escape::real;
    std::string error;
    ASSERT_TRUE(read_file(file, o, error)) << error;
    EXPECT_EQ(o.colours, c.colours);
    EXPECT_EQ(o.escape, c.escape);

    // --from: the colouring and the escape test among the picture
    std::string from = file.string(), out = (dir / "again.png").string();
    const char* args[] = {"expiter", "--screen", "none", "--from", from.c_str(), "-o", out.c_str(), nullptr};
    Options options;
    ASSERT_TRUE(parse_options(7, const_cast<char**>(args), options, error)) << error;
    EXPECT_EQ(options.picture.colours, c.colours);
    EXPECT_EQ(options.picture.escape, c.escape);

    // a colouring or an escape test asked for besides (as --colour and
    // --escape ask): refused, as --dynamic is, the file giving them
    for (bool colouring : {true, false}) {
      Options asked;
      if (colouring) asked.picture.colours = Colours::smooth;
      else asked.picture.escape = Escape::real;
      EXPECT_FALSE(parse_options(7, const_cast<char**>(args), asked, error));
      EXPECT_EQ(error, colouring ? "--colour cannot be given together with --from (the file gives the colouring)"
                                 : "--escape cannot be given together with --from (the file gives the escape test)");
    }
  }
}

// The chunks of the colouring and the escape test, added to a classic
// file: their texts are read, anything else is a damaged file.
TEST_F(PngTest, TheColouringAndTheEscapeAreReadFromTheirTextsOrTheFileIsRefused) {
  using platform::Colours;
  using platform::Escape;
  std::vector<Chunk> chunks = chunks_of(contents(fs::path(PNG_CORPUS) / "one-pixel"));
  auto image = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; });
  ASSERT_NE(image, chunks.end());
  size_t at = static_cast<size_t>(image - chunks.begin());
  struct Case {
    const char* keyword;
    const char* text;
    bool ok;
    Colours colours = Colours::classic;
    Escape escape = Escape::disc;
  };
  const Case cases[] = {
      {"expiter colour", "period", true, Colours::period},
      {"expiter colour", "multiplier", true, Colours::multiplier},
      {"expiter colour", "smooth", true, Colours::smooth},
      {"expiter colour", "classic", true, Colours::classic},
      {"expiter colour", "Period", false},
      {"expiter colour", "period ", false},
      {"expiter colour", "", false},
      {"expiter colour", "color", false},
      {"expiter escape", "real", true, Colours::classic, Escape::real},
      {"expiter escape", "disc", true},
      {"expiter escape", "REAL", false},
      {"expiter escape", "real\ndisc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + ": " + c.text);
    std::vector<Chunk> with = chunks;
    with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), Chunk{"tEXt", c.keyword + std::string(1, '\0') + c.text});
    platform::Picture o;
    o.colours = Colours::multiplier;
    o.escape = Escape::real;
    std::string error;
    bool ok = read_made(png_of(with), o, error);
    EXPECT_EQ(ok, c.ok) << error;
    if (ok) {
      EXPECT_EQ(o.colours, c.colours);
      EXPECT_EQ(o.escape, c.escape);
    } else {
      std::string what = std::string("chunk \"") + c.keyword + "\": bad ";
      EXPECT_NE(error.find(what), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      EXPECT_EQ(o.colours, Colours::multiplier) << "the picture changed by a file refused";
      EXPECT_EQ(o.escape, Escape::real) << "the picture changed by a file refused";
    }
  }
}

// The text chunks stand before the pixels or after them (ImageMagick, for
// one, writes them after), and are read wherever they stand; what stands
// after the pixels is held to the limits of what stands before.
TEST_F(PngTest, TheTextChunksAreReadWhereverTheyStand) {
  // the stripe's file: IHDR, PLTE, four tEXt (Software, expiter, expiter
  // size, expiter columns), IDAT, IEND
  const std::vector<Chunk> stripe = chunks_of(contents(fs::path(PNG_CORPUS) / "stripe"));
  ASSERT_EQ(stripe.size(), 8u);
  const std::vector<Chunk> head(stripe.begin(), stripe.begin() + 2), texts(stripe.begin() + 2, stripe.begin() + 6);
  const Chunk image = stripe[6], end = stripe[7];
  ASSERT_EQ(image.type, "IDAT");
  auto join = [](std::initializer_list<std::vector<Chunk>> parts) {
    std::vector<Chunk> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Chunk long_text{"tEXt", "Comment" + std::string(1, '\0') + std::string(1001, 'x')};
  const Chunk zip_bomb = chunks_of(contents(fs::path(PNG_CORPUS) / "compressed-text-bomb"))[2];
  ASSERT_EQ(zip_bomb.type, "zTXt");
  std::vector<Chunk> image_in_bytes;  // the pixels in one chunk a byte
  for (char c : image.body) image_in_bytes.push_back({"IDAT", std::string(1, c)});
  std::vector<Chunk> private_chunks(65, Chunk{"prIv", "x"});

  struct Case {
    const char* name;
    std::string png;
    const char* naming;  // in the error; nullptr: read
  };
  std::string after = png_of(join({head, {image}, texts, {end}}));
  // A text chunk with a wrong checksum is dropped, as libpng drops any
  // ancillary chunk so, before the pixels as after them.
  auto with_wrong_checksum = [](std::string png) {
    png[png.find(std::string("expiter\0p", 9)) + 8] = 's';
    return png;
  };
  Case cases[] = {
      {"before, the values' checksum wrong", with_wrong_checksum(png_of(stripe)), "not a picture"},
      {"after, the values' checksum wrong", with_wrong_checksum(after), "not a picture"},
      {"before", png_of(stripe), nullptr},
      {"after", after, nullptr},
      {"some before, some after", png_of(join({head, {texts[0], texts[2]}, {image}, {texts[1], texts[3]}, {end}})),
       nullptr},
      {"after pixels in many chunks", png_of(join({head, image_in_bytes, texts, {end}})), nullptr},
      {"after other chunks", png_of(join({head, {image}, {{"tIME", std::string(7, '\1')}}, texts, {end}})), nullptr},
      {"after the end", png_of(join({head, {image}, {end}, texts})), "not a picture"},
      {"after, with no end", png_of(join({head, {image}, texts})), "ends too early"},
      {"after, cut short in the pixels", after.substr(0, 8 + 25 + 60 + 12 + image.body.size() / 2),
       "ends too early"},
      {"after, cut short in a text", after.substr(0, after.size() - 12 - 10), "ends too early"},
      {"after, one too long", png_of(join({head, {image}, texts, {long_text}, {end}})), "too long"},
      {"after, a compressed one too long", png_of(join({head, {image}, texts, {zip_bomb}, {end}})), "zTXt"},
      {"after, a chunk of more than 64 KiB",
       png_of(join({head, {image}, texts, {{"prIv", std::string(64 * 1024 + 1, 'x')}}, {end}})), "too large"},
      {"after, 65 chunks more", png_of(join({head, {image}, texts, private_chunks, {end}})), "too many"},
      {"before, and one after too long", png_of(join({head, texts, {image}, {long_text}, {end}})), "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Picture o;
    std::string error;
    bool ok = read_made(c.png, o, error);
    if (!c.naming) {
      EXPECT_TRUE(ok) << error;
      if (!ok) continue;
      EXPECT_EQ(o.mode, 'p');
      EXPECT_EQ(o.xs, 0.5);
      EXPECT_EQ(o.nmax, 25);
      EXPECT_EQ(o.width, 7);
      EXPECT_EQ(o.height, 3);
      EXPECT_FALSE(o.first != 0 || o.last != -1) << "the columns read";
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.naming), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

// ImageMagick's join of two stripes (convert a.png b.png +append) keeps the
// first stripe's text chunks, its columns among them, after the pixels: the
// columns are not read, and the joined file is the whole picture again.
TEST_F(PngTest, StripesJoinedAreReadAsTheWholePicture) {
  const std::string joined = contents(fs::path(PNG_CORPUS) / "joined-by-imagemagick");
  std::map<std::string, std::string> texts;
  bool pixels_before = false;
  for (const Chunk& c : chunks_of(joined)) {
    if (c.type == "IDAT") pixels_before = true;
    if (c.type == "tEXt") {
      EXPECT_TRUE(pixels_before) << "a text chunk before the pixels";
      texts[c.body.substr(0, c.body.find('\0'))] = c.body.substr(c.body.find('\0') + 1);
    }
  }
  EXPECT_EQ(texts["expiter columns"], "0:2");
  EXPECT_EQ(texts["expiter size"], "7x3");
  platform::Picture o;
  std::string error;
  ASSERT_TRUE(read_made(joined, o, error)) << error;
  EXPECT_EQ(o.mode, 'p');
  EXPECT_EQ(o.xs, 0.5);
  EXPECT_EQ(o.ys, -0.25);
  EXPECT_EQ(o.rmax, 20);
  EXPECT_EQ(o.nmax, 25);
  EXPECT_EQ(o.width, 7);
  EXPECT_EQ(o.height, 3);
  EXPECT_FALSE(o.first != 0 || o.last != -1) << "the columns read";
}

TEST_F(PngTest, TheFileIsReplacedWholeWithItsPermissions) {
  platform::PackedPicture picture(0, 4, 3);
  picture.put(2, 1, 9);
  std::string error;
  fs::path file = dir / "p.png";

  // a new file: 0666 less the umask, as the run learns it when it is made
  mode_t before = ::umask(027);
  mode_t new_file_mode = platform::Run({}).new_file_mode();
  ::umask(before);
  ASSERT_TRUE(platform::save_png(file, picture, {}, new_file_mode, error)) << error;
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_EQ(decode(file).rows[1][2], 9);

  // a file replaced keeps its permissions
  fs::permissions(file, fs::perms(0604));
  picture.put(2, 1, 3);
  ASSERT_TRUE(platform::save_png(file, picture, {}, new_file_mode, error)) << error;
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0604));
  EXPECT_EQ(decode(file).rows[1][2], 3);

  // what cannot be written leaves everything as it was, and says why
  std::string old = contents(file);
  fs::create_directory(dir / "folder");
  const std::pair<fs::path, const char*> failures[] = {
      {dir / "missing" / "p.png", "No such file or directory"},
      {dir / "folder", "Is a directory"},
  };
  for (const auto& [path, why] : failures) {
    error.clear();
    EXPECT_FALSE(platform::save_png(path, picture, {}, new_file_mode, error));
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  EXPECT_EQ(contents(file), old);
  // and no temporary file is left
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "p.png"}));
}

}  // namespace

namespace {

// A disk that is full: libpng's failure comes back as an error, not as a
// crash or a file taken for written.
TEST_F(PngTest, AFullDiskIsAnErrorWithItsReason) {
  FILE* file = std::fopen("/dev/full", "wb");
  ASSERT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  platform::PackedPicture picture(0, 99, 100);
  std::string error;
  EXPECT_FALSE(platform::write_png(file, picture, {{"Software", "expiter"}}, error));
  EXPECT_FALSE(error.empty());
  std::fclose(file);
}

}  // namespace
