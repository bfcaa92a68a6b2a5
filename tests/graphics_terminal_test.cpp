// The graphics terminal: its two encoders decoded again, the reading of a
// terminal's answers among typed keys, the grid it chooses, and what the
// screen sends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/run/settings.h"
#include "platform/terminal/image_detect.h"
#include "platform/screens/image_encode.h"
#include "platform/screens/palette.h"
#include "platform/screens/screen_graphics_terminal.h"
#include "support/terminal_pipe.h"

namespace {

using namespace platform;

std::vector<uint8_t> random_pixels(int width, int height, unsigned seed, int colours = 16) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(width) * height);
  // runs of one colour, as in a picture, and single pixels
  for (size_t i = 0; i < p.size();) {
    uint8_t c = static_cast<uint8_t>(rng() % colours);
    size_t run = rng() % 3 == 0 ? 1 : rng() % 12;
    for (size_t k = 0; k < run && i < p.size(); k++) p[i++] = c;
  }
  return p;
}

// A sixel image as a terminal reads it: the registers set, then the pixels.
struct Sixel {
  int width = 0, height = 0;       // from the raster attributes
  std::map<int, Rgb> registers;    // in percent
  std::vector<int> pixels;         // register per pixel, -1 where none painted
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Sixel decode_sixel(const std::string& s) {
  Sixel img;
  EXPECT_EQ(s.rfind("\x1bP0;1;0q\"1;1;", 0), 0u) << "not background mode 1 with square pixels";
  EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
  size_t i = s.find('q') + 1;
  auto number = [&] {
    int n = 0;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
    return n;
  };
  auto params = [&] {
    std::vector<int> v{number()};
    while (i < s.size() && s[i] == ';') i++, v.push_back(number());
    return v;
  };
  i++;  // "
  auto raster = params();
  EXPECT_EQ(raster.size(), 4u);
  img.width = raster[2];
  img.height = raster[3];
  img.pixels.assign(static_cast<size_t>(img.width) * img.height, -1);
  int colour = 0, x = 0, top = 0;
  auto paint = [&](int bits, int count) {
    for (int k = 0; k < count; k++, x++)
      for (int r = 0; r < 6; r++)
        if (bits & (1 << r)) {
          EXPECT_LT(x, img.width);
          EXPECT_LT(top + r, img.height) << "painted below the image";
          if (x < img.width && top + r < img.height) img.pixels[static_cast<size_t>(top + r) * img.width + x] = colour;
        }
  };
  while (i < s.size() - 2) {
    char c = s[i];
    if (c == '#') {
      i++;
      auto v = params();
      colour = v[0];
      if (v.size() == 5) {
        EXPECT_EQ(v[1], 2) << "colours in RGB";
        img.registers[colour] = {static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3]), static_cast<uint8_t>(v[4])};
      } else {
        EXPECT_TRUE(img.registers.count(colour)) << "register " << colour << " used before it is set";
      }
    } else if (c == '!') {
      i++;
      int count = number();
      paint(s[i++] - '?', count);
    } else if (c == '$') {
      i++, x = 0;
    } else if (c == '-') {
      i++, x = 0, top += 6;
    } else {
      EXPECT_TRUE(c >= '?' && c <= '~') << "byte " << int(c);
      paint(c - '?', 1);
      i++;
    }
  }
  return img;
}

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
    for (int y = 0; y < rows; y++)
      for (int x = x0; x < x1; x++) ASSERT_EQ(img.at(x - x0, y), grid.at(x, y)) << x << "," << y;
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
  EXPECT_EQ(sixel_percent(0x55), 33);
  EXPECT_EQ(sixel_percent(0xAA), 67);
  EXPECT_EQ(sixel_percent(0xFF), 100);
}

TEST(SixelEncoder, RunsOfOneColourAreShort) {
  std::vector<uint8_t> pixels(600 * 60, 0);
  PixelGrid grid{pixels, 600, 60};
  std::string out;
  append_sixel(out, grid, 0, 600, 60);
  // A black grid of ten bands: register 0 set once, then each band one run
  // of 600 full sixels in it.
  std::string band = "#0!600~";
  std::string expected = "\x1bP0;1;0q\"1;1;600;60#0;2;0;0;0" + band;
  for (int b = 1; b < 10; b++) expected += "-" + band;
  expected += "\x1b\\";
  EXPECT_EQ(out, expected);
}

std::string base64_decode(const std::string& in) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    size_t v = digits.find(c);
    EXPECT_NE(v, std::string::npos);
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
  std::map<std::string, std::string> keys;  // of the first command
  std::string data;
  size_t commands = 0;
};

Kitty decode_kitty(const std::string& s) {
  Kitty k;
  size_t at = 0;
  bool more = true;
  while (more) {
    EXPECT_EQ(s.compare(at, 3, "\x1b_G"), 0) << "at " << at;
    size_t semi = s.find(';', at), end = s.find("\x1b\\", at);
    std::string keys = s.substr(at + 3, semi - at - 3);
    std::string payload = s.substr(semi + 1, end - semi - 1);
    // What the protocol asks of a chunk: at most 4096 bytes, and a multiple
    // of four in all but the last (a bound, not a size: how the data is cut
    // is the encoder's choice).
    EXPECT_LE(payload.size(), 4096u);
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
    more = kv["m"] == "1";
    if (more) {
      EXPECT_EQ(payload.size() % 4, 0u) << "a chunk that is not the last";
    }
    k.data += base64_decode(payload);
    k.commands++;
    at = end + 2;
  }
  EXPECT_EQ(at, s.size());
  return k;
}

TEST(KittyEncoder, DecodesToTheBandInExactColours) {
  const int width = 70, height = 50;
  auto pixels = random_pixels(width, height, 2);
  PixelGrid grid{pixels, width, height};
  struct Case { int x0, x1, rows; } cases[] = {{0, 70, 50}, {16, 24, 50}, {69, 70, 3}};
  for (auto [x0, x1, rows] : cases) {
    SCOPED_TRACE(testing::Message() << "columns " << x0 << " to " << x1);
    std::string out;
    append_kitty(out, grid, x0, x1, rows, 4242);
    Kitty k = decode_kitty(out);
    EXPECT_EQ(k.keys["a"], "T");
    EXPECT_EQ(k.keys["f"], "24");
    EXPECT_EQ(k.keys["q"], "2") << "a reply would come as keys";
    EXPECT_EQ(k.keys["C"], "1");
    EXPECT_EQ(k.keys["i"], "4242");
    EXPECT_EQ(k.keys["s"], std::to_string(x1 - x0));
    EXPECT_EQ(k.keys["v"], std::to_string(rows));
    ASSERT_EQ(k.data.size(), static_cast<size_t>(x1 - x0) * rows * 3);
    for (int y = 0; y < rows; y++)
      for (int x = x0; x < x1; x++) {
        size_t o = (static_cast<size_t>(y) * (x1 - x0) + (x - x0)) * 3;
        Rgb c = vga_palette[grid.at(x, y)];
        ASSERT_EQ(uint8_t(k.data[o]), c.r);
        ASSERT_EQ(uint8_t(k.data[o + 1]), c.g);
        ASSERT_EQ(uint8_t(k.data[o + 2]), c.b);
      }
  }
}

// -- answers ------------------------------------------------------------------

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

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

constexpr std::string_view kitty_ok = "\x1b_Gi=4578;OK\x1b\\";
constexpr std::string_view xterm_da1 = "\x1b[?63;1;2;4;6;9;15;16;22;28;29c";
constexpr std::string_view vt220_da1 = "\x1b[?62;1;2;6;9;15;22c";

TEST(AnswerReader, TakesTheAnswersAndKeepsTheKeysInOrder) {
  struct Case {
    const char* name;
    std::string input;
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

TEST(AnswerReader, ReadsTheSizes) {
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
  explicit SlowTerminal(std::vector<std::pair<int, std::string>> script) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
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
    TerminalAnswers a = ask_terminal(terminal.fd(), terminal.fd(), "", milliseconds(100), milliseconds(1000), typed);
    EXPECT_EQ(a.attributes, c.complete);
    EXPECT_EQ(a.kitty, c.kitty);
    EXPECT_EQ(std::string(typed.begin(), typed.end()), c.typed);
  }
}

TEST(GraphicsChoice, Names) {
  GraphicsChoice c = GraphicsChoice::automatic;
  EXPECT_TRUE(parse_graphics_choice("kitty", c));
  EXPECT_EQ(c, GraphicsChoice::kitty);
  EXPECT_TRUE(parse_graphics_choice("sixel", c));
  EXPECT_EQ(c, GraphicsChoice::sixel);
  EXPECT_TRUE(parse_graphics_choice("blocks", c));
  EXPECT_EQ(c, GraphicsChoice::blocks);
  EXPECT_FALSE(parse_graphics_choice("Sixel", c));
  EXPECT_FALSE(parse_graphics_choice("", c));
  EXPECT_EQ(c, GraphicsChoice::blocks);
}

// -- the grid -------------------------------------------------------------------

TEST(GraphicsGrid, TextAreaLessOneRow) {
  struct Case {
    const char* name;
    int text_w, text_h, cell_w, cell_h;  // answers
    int px_w, px_h;                      // the kernel's
    bool known;
    int width, height;
  } cases[] = {
      {"reported", 800, 480, 0, 0, 0, 0, true, 800, 460},
      {"reported and the cells", 800, 480, 10, 20, 800, 480, true, 800, 460},
      {"the kernel's", 0, 0, 0, 0, 640, 384, true, 640, 368},
      {"disagree: the cells", 800, 480, 9, 18, 640, 384, true, 720, 414},
      {"only the cells", 0, 0, 9, 18, 0, 0, true, 720, 414},
      {"nothing", 0, 0, 0, 0, 0, 0, false, 0, 0},
      {"capped", 40000, 40000, 0, 0, 0, 0, true, 32767, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalAnswers a;
    a.text_width = c.text_w, a.text_height = c.text_h, a.cell_width = c.cell_w, a.cell_height = c.cell_h;
    GraphicsSetup s;
    ASSERT_EQ(graphics_grid(a, 80, 24, c.px_w, c.px_h, s), c.known);
    if (!c.known) continue;
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
  }
}

// -- the screen -------------------------------------------------------------------

GraphicsSetup setup(int fd, GraphicsProtocol protocol) {
  GraphicsSetup s;
  s.fd = fd;
  s.protocol = protocol;
  s.columns = 20, s.rows = 6, s.cell_width = 8, s.cell_height = 10;
  s.width = 160, s.height = 50;
  return s;
}

TEST(GraphicsTerminalScreen, SixelSendsTheCellsOfTheChangedColumns) {
  Pipe pipe;
  GraphicsTerminalScreen screen(setup(pipe.fd(), GraphicsProtocol::sixel));
  EXPECT_EQ(screen.maxx(), 159);
  EXPECT_EQ(screen.maxy(), 49);
  std::string opened = pipe.take();
  EXPECT_EQ(opened.rfind("\x1b[?1049h\x1b[?25l\x1b[?7l", 0), 0u);
  size_t image = opened.find("\x1b[1;1H\x1bP");
  ASSERT_NE(image, std::string::npos) << "the black grid";
  Sixel black = decode_sixel(opened.substr(image + 6));
  EXPECT_EQ(black.width, 160);
  EXPECT_EQ(black.height, 50);
  for (int p : black.pixels) ASSERT_EQ(p, 0);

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
    screen.put(70, 0, 9);
    screen.flush();
    frame1 = pipe.take();
    screen.put(71, 0, 9);
    screen.flush();
    frame2 = pipe.take();
  }
  closed = pipe.take();
  // band 1 (pixels 64 to 127) at cell column 8
  ASSERT_EQ(frame1.rfind("\x1b[1;9H\x1b_G", 0), 0u);
  Kitty k1 = decode_kitty(frame1.substr(6));
  EXPECT_EQ(k1.keys["s"], "64");
  EXPECT_EQ(k1.keys["v"], "50");
  EXPECT_EQ(uint8_t(k1.data[6 * 3 + 2]), 0xFF) << "pixel 70 light blue";
  // the new image goes up, then the old one is deleted
  size_t del = frame2.find("\x1b_Ga=d,d=I,i=" + k1.keys["i"] + ",q=2\x1b\\");
  ASSERT_NE(del, std::string::npos);
  Kitty k2 = decode_kitty(frame2.substr(6, del - 6));
  EXPECT_NE(k2.keys["i"], k1.keys["i"]);
  EXPECT_NE(closed.find("\x1b_Ga=d,d=I,i=" + k2.keys["i"] + ",q=2\x1b\\"), std::string::npos);
  const std::string leave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
  EXPECT_EQ(closed.substr(closed.size() - leave.size()), leave);
}

TEST(GraphicsTerminalScreen, RedrawOnASmallerTerminalSendsWhatFits) {
  Pipe pipe;
  GraphicsTerminalScreen screen(setup(pipe.fd(), GraphicsProtocol::sixel));
  pipe.take();
  screen.put(150, 10, 3);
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
    screen.put(150, 10, 3);
    screen.flush();
    screen.service();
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
      ASSERT_EQ(k.keys["s"], "32");
      EXPECT_EQ(uint8_t(k.data[(10 * 32 + 22) * 3 + 1]), 0xAA) << "pixel 150,10 cyan";
    } else {
      Sixel img = decode_sixel(out.substr(image, out.find("\x1b\\", image) + 2 - image));
      ASSERT_EQ(img.width, 160);
      EXPECT_EQ(img.at(150, 10), 3);
    }
  }
}

}  // namespace
