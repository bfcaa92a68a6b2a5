// The raw file of --raw, read back with the OpenEXR library itself: its
// channels and their types, its windows, compression and attributes, and
// the readings of its pixels against the picture the renderer drew beside
// it on a memory screen; a stripe of the whole picture; the attributes of
// the dynamic plane and of the exponential's escape test.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invar/invar.h"
#include "platform/files/record.h"
#include "platform/run/settings.h"
#include "support/drawing.h"
#include "support/run.h"
#include "support/screen_memory.h"

namespace {

namespace fs = std::filesystem;

// A raw file as the library reads it.
struct Raw {
  Imath::Box2i display, data;
  Imf::Compression compression;
  std::map<std::string, Imf::PixelType> channels;
  std::map<std::string, std::string> texts;  // the program's string attributes
  int width = 0, height = 0;                 // of the data window
  std::vector<uint32_t> n, p;
  std::vector<float> nf, mr, mt;
  // The arrays run row by row over the data window only, while x counts columns of the whole grid,
  // so the window's first column is taken off. With a stripe of columns 3 to 17, 15 wide, the
  // pixel (5, 2) is element 2 * 15 + (5 - 3) = 32. Nothing is taken off y, so this holds only for
  // windows that begin at row 0.
  size_t at(int x, int y) const { return static_cast<size_t>(y) * width + (x - data.min.x); }
};

Raw read_raw(const fs::path& path) {
  Imf::InputFile file(path.c_str());
  const Imf::Header& h = file.header();
  Raw r;
  r.display = h.displayWindow();
  r.data = h.dataWindow();
  r.compression = h.compression();
  for (auto c = h.channels().begin(); c != h.channels().end(); ++c) r.channels[c.name()] = c.channel().type;
  // The string cast and the name's prefix together leave out the header's other attributes, so
  // that a test can compare the whole map and notice a text too many as well as one missing.
  for (auto a = h.begin(); a != h.end(); ++a)
    if (auto* s = dynamic_cast<const Imf::StringAttribute*>(&a.attribute()))
      if (std::string_view(a.name()).starts_with("expiter")) r.texts[a.name()] = s->value();
  // Both ends of a window belong to it, hence the + 1: columns 0 to 36 are 37.
  r.width = r.data.max.x - r.data.min.x + 1;
  r.height = r.data.max.y - r.data.min.y + 1;
  size_t count = static_cast<size_t>(r.width) * r.height;
  // The arrays get their full size before the slices take their addresses; a later resize could
  // move them and leave the frame buffer pointing at freed memory.
  r.n.resize(count);
  r.p.resize(count);
  r.nf.resize(count);
  r.mr.resize(count);
  r.mt.resize(count);
  Imf::FrameBuffer frame;
  // Make is given the data window and shifts the base address, so that the window's first pixel
  // lands on element 0 even where the window begins at a later column. The library fills a slice
  // whose channel the file lacks with zeros instead of failing, so only the channels map tells
  // that a channel is really there.
  frame.insert("N", Imf::Slice::Make(Imf::UINT, r.n.data(), r.data));
  frame.insert("P", Imf::Slice::Make(Imf::UINT, r.p.data(), r.data));
  frame.insert("NF", Imf::Slice::Make(Imf::FLOAT, r.nf.data(), r.data));
  frame.insert("MR", Imf::Slice::Make(Imf::FLOAT, r.mr.data(), r.data));
  frame.insert("MT", Imf::Slice::Make(Imf::FLOAT, r.mt.data(), r.data));
  file.setFrameBuffer(frame);
  file.readPixels(r.data.min.y, r.data.max.y);
  return r;
}

class RawTest : public DrawingTest {
 protected:
  RawTest() : DrawingTest("raw", &platform::Settings::raw) {}
};

TEST_F(RawTest, TheFileHoldsEveryPixelsReadingsInItsChannels) {
  const std::vector<double> v{0, 0, -4, 4, -3, 3, 50};
  const int16_t nmax = 20;
  for (char mode : {'s', 'p'}) {
    SCOPED_TRACE(mode);
    fs::path file = dir / "raw.exr";
    auto canvas = draw(mode, 37, 23, v, nmax, file);
    ASSERT_EQ(run->exit_status(), 0);
    Raw r = read_raw(file);
    // The whole map is compared, so an additional channel fails here just as a missing one or one
    // of another type does.
    EXPECT_EQ(r.channels, (std::map<std::string, Imf::PixelType>{
                              {"N", Imf::UINT}, {"NF", Imf::FLOAT}, {"P", Imf::UINT}, {"MR", Imf::FLOAT},
                              {"MT", Imf::FLOAT}}));
    EXPECT_EQ(r.compression, Imf::ZIP_COMPRESSION);
    EXPECT_EQ(r.display, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(36, 22)));
    EXPECT_EQ(r.data, r.display);
    EXPECT_EQ(r.texts, (std::map<std::string, std::string>{{"expiter", std::string(1, mode) + " 0 0 -4 4 -3 3 50 20"},
                                                           {"expiter size", "37x23"}}));
    // These two counts keep the checks below from passing emptily: the picture must hold both
    // orbits that stopped before nmax and pixels with a period.
    int escaped = 0, settled = 0;
    for (int y = 0; y < 23; y++)
      for (int x = 0; x < 37; x++) {
        size_t i = r.at(x, y);
        uint32_t n = r.n[i];
        ASSERT_LE(n, static_cast<uint32_t>(nmax)) << x << "," << y;
        // the steps of the escape-time picture, the orbits of the period picture
        int16_t want = mode == 's' ? (n < static_cast<uint32_t>(nmax) ? n % 15 + 1 : 0) : canvas->at(x, y) ? 1 : 0;
        int16_t got = mode == 's' ? canvas->at(x, y) : n == static_cast<uint32_t>(nmax);
        ASSERT_EQ(got, want) << x << "," << y << " N " << n;
        ASSERT_TRUE(r.nf[i] >= 0 && r.nf[i] < 1) << x << "," << y;
        // Without a period there is no multiplier to tell, so both of its channels must be exactly
        // 0.
        if (r.p[i] == 0) {
          ASSERT_EQ(r.mr[i], 0) << x << "," << y;
          ASSERT_EQ(r.mt[i], 0) << x << "," << y;
        } else {
          ASSERT_TRUE(r.mt[i] > -0.5f && r.mt[i] <= 0.5f) << x << "," << y;
        }
        escaped += n < static_cast<uint32_t>(nmax);
        settled += r.p[i] > 0;
      }
    EXPECT_GT(escaped, 0);
    EXPECT_GT(settled, 0);
  }
}

TEST_F(RawTest, AFixedPointIsItsOwnMultiplier) {
  // c = mu exp(-mu) has the fixed point mu, whose multiplier is mu
  const double mu = 0.5, c = mu * std::exp(-mu);
  fs::path file = dir / "fixed.exr";
  // The only pixel is expected at the low corner of the ranges, that is at c + 0i. The derivative
  // of c exp(z) is c exp(z) itself, which at the fixed point 0.5 is 0.5 again; being below 1 it
  // draws the orbit in, about halving the distance at each step, so 1000 steps settle it well
  // within the tolerance.
  draw('p', 1, 1, {0, 0, c, c + 1, 0, 1, 50}, 1000, file);
  Raw r = read_raw(file);
  EXPECT_EQ(r.n[0], 1000u);
  EXPECT_EQ(r.p[0], 1u);
  EXPECT_NEAR(r.mr[0], mu, 1e-6);
  EXPECT_EQ(r.mt[0], 0);
}

TEST_F(RawTest, AStripeIsTheDataWindowOfItsColumnsInTheWholeGrid) {
  const std::vector<double> v{0, 0, -4, 4, -3, 3, 30};
  draw('s', 31, 9, v, 20, dir / "whole.exr");
  Raw whole = read_raw(dir / "whole.exr");
  // The first column alone, a stripe in the middle and the last column alone: the one-column
  // stripes would show an end of the range that is off by one.
  for (auto [first, last] : {std::pair{0, 0}, {3, 17}, {30, 30}}) {
    SCOPED_TRACE(std::to_string(first) + ":" + std::to_string(last));
    draw('s', 31, 9, v, 20, dir / "stripe.exr", first, last);
    Raw r = read_raw(dir / "stripe.exr");
    // The display window and the size text stay those of the whole picture; only the data window
    // narrows to the stripe.
    EXPECT_EQ(r.display, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(30, 8)));
    EXPECT_EQ(r.data, Imath::Box2i(Imath::V2i(first, 0), Imath::V2i(last, 8)));
    EXPECT_EQ(r.texts.at("expiter size"), "31x9");
    for (int y = 0; y < 9; y++)
      for (int x = first; x <= last; x++) {
        // The same x and y lead to different elements in the two files: (5, 2) is element 32 of
        // the stripe 3 to 17, but 2 * 31 + 5 = 67 of the whole. The values must agree exactly,
        // with no tolerance.
        ASSERT_EQ(r.n[r.at(x, y)], whole.n[whole.at(x, y)]) << x << "," << y;
        ASSERT_EQ(r.nf[r.at(x, y)], whole.nf[whole.at(x, y)]) << x << "," << y;
        ASSERT_EQ(r.p[r.at(x, y)], whole.p[whole.at(x, y)]) << x << "," << y;
      }
  }
}

TEST_F(RawTest, ThePlaneAndTheEscapeTestAreToldWhereNotTheDefault) {
  // The 0 and -1 fill the places of the first and last column, which must be given to reach the
  // flag for the dynamic plane.
  draw('p', 5, 4, {-1, 2.5, -4, 4, -3, 3, 50}, 100, dir / "dynamic.exr", 0, -1, true);
  EXPECT_EQ(read_raw(dir / "dynamic.exr").texts,
            (std::map<std::string, std::string>{{"expiter", "p -1 2.5 -4 4 -3 3 50 100"},
                                                {"expiter size", "5x4"},
                                                {"expiter plane", "dynamic"}}));
  // The escape text is checked on the record alone, without drawing. The fields not set here keep
  // their defaults, and values_text supplies the expected values so that the test need not know
  // them.
  platform::Picture p;
  p.mode = 's';
  p.width = 3;
  p.height = 2;
  p.escape = platform::Escape::real;
  platform::PngTexts want{{"expiter", platform::values_text(p)}, {"expiter size", "3x2"}, {"expiter escape", "real"}};
  EXPECT_EQ(platform::raw_record_of(p), want);
}

}  // namespace
