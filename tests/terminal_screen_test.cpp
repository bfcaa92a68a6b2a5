// The terminal screen's output: what it sends for a grid of pixels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/images/image_encode.h"
#include "platform/images/palette.h"
#include "platform/screens/screen_terminal.h"
#include "support/terminal_pipe.h"

namespace {

using platform::TerminalColours;
using platform::TerminalScreen;
using platform::TerminalSetup;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TerminalSetup setup(int fd, int columns, int rows, TerminalColours colours, bool half_blocks) {
  TerminalSetup s;
  s.fd = fd;
  s.columns = columns;
  s.rows = rows;
  s.colours = colours;
  s.half_blocks = half_blocks;
  return s;
}

TEST(TerminalScreen, GridOfTheTerminal) {
  Pipe pipe;
  {
    TerminalScreen screen(setup(pipe.fd(), 80, 24, TerminalColours::direct, true));
    EXPECT_EQ(screen.maxx(), 79);
    EXPECT_EQ(screen.maxy(), 47);
    EXPECT_EQ(screen.maxcolor(), 15);
  }
  {
    TerminalScreen screen(setup(pipe.fd(), 100, 30, TerminalColours::ansi16, false));
    EXPECT_EQ(screen.maxx(), 99);
    EXPECT_EQ(screen.maxy(), 29);
  }
}

TEST(TerminalScreen, OpensBlackAndClosesAsItFoundTheTerminal) {
  Pipe pipe;
  std::string opened;
  {
    TerminalScreen screen(setup(pipe.fd(), 10, 3, TerminalColours::direct, true));
    opened = pipe.take();
  }
  std::string closed = pipe.take();
  EXPECT_EQ(opened.rfind("\x1b[?1049h\x1b[?25l\x1b[?7l", 0), 0u);
  EXPECT_EQ(count(opened, " "), 30u);
  EXPECT_EQ(count(opened, "\x1b[48;2;0;0;0m"), 1u);
  EXPECT_EQ(closed, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
}

TEST(TerminalScreen, PixelsAreBatchedAndColoursSentOnlyWhenTheyChange) {
  Pipe pipe;
  TerminalScreen screen(setup(pipe.fd(), 8, 2, TerminalColours::direct, true));
  pipe.take();
  // Column 0 from the top: blue above, green below in each cell.
  for (int16_t y = 0; y < 4; y++) screen.put(0, y, y % 2 ? 2 : 1);
  EXPECT_EQ(pipe.take(), "") << "a pixel was sent before its frame";
  screen.flush();
  std::string frame = pipe.take();
  EXPECT_EQ(frame,
            "\x1b[1;1H\x1b[38;2;0;0;170m\x1b[48;2;0;170;0m\xe2\x96\x80"
            "\x1b[2;1H\xe2\x96\x80");
  // Nothing new: nothing sent; the same colour again: nothing either.
  screen.flush();
  screen.put(0, 0, 1);
  screen.flush();
  EXPECT_EQ(pipe.take(), "");
  // A cell whose two pixels are alike is a blank in the background colour;
  // the cell to its right follows without a cursor move.
  screen.put(1, 0, 4);
  screen.put(1, 1, 4);
  screen.put(2, 0, 4);
  screen.put(2, 1, 4);
  screen.flush();
  EXPECT_EQ(pipe.take(), "\x1b[1;2H\x1b[48;2;170;0;0m  ");
}

TEST(TerminalScreen, ColoursOfEachKindOfTerminal) {
  struct Case {
    TerminalColours colours;
    int16_t colour;
    const char* code;
  };
  const Case cases[] = {
      {TerminalColours::direct, 6, "\x1b[48;2;170;85;0m"},
      {TerminalColours::direct, 15, "\x1b[48;2;255;255;255m"},
      {TerminalColours::palette256, 1, "\x1b[48;5;19m"},
      {TerminalColours::palette256, 7, "\x1b[48;5;248m"},
      {TerminalColours::palette256, 8, "\x1b[48;5;240m"},
      {TerminalColours::ansi16, 1, "\x1b[44m"},
      {TerminalColours::ansi16, 6, "\x1b[43m"},
      {TerminalColours::ansi16, 12, "\x1b[101m"},
      {TerminalColours::ansi16, 14, "\x1b[103m"},
      {TerminalColours::direct, 16 + 4, "\x1b[48;2;170;0;0m"},  // beyond 15: its low four bits
  };
  for (const Case& c : cases) {
    Pipe pipe;
    TerminalScreen screen(setup(pipe.fd(), 4, 1, c.colours, false));
    pipe.take();
    screen.put(2, 0, c.colour);
    screen.flush();
    EXPECT_EQ(pipe.take(), std::string("\x1b[1;3H") + c.code + " ") << c.colour;
  }
}

TEST(TerminalScreen, NearestEntriesOfThe256ColourPalette) {
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int i = 0; i < 16; i++) EXPECT_EQ(platform::nearest_256(i), expected[i]) << i;
}

TEST(TerminalScreen, PixelsOutsideTheGridAreClipped) {
  Pipe pipe;
  TerminalScreen screen(setup(pipe.fd(), 4, 2, TerminalColours::direct, true));
  pipe.take();
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, 4}, {0, -1}, {32767, 32767}})
    screen.put(static_cast<int16_t>(x), static_cast<int16_t>(y), 3);
  screen.flush();
  EXPECT_EQ(pipe.take(), "");
}

}  // namespace

namespace {

TEST(TerminalScreen, RedrawPaintsWhatFitsOnTheTerminalNow) {
  Pipe pipe;
  TerminalScreen screen(setup(pipe.fd(), 4, 2, TerminalColours::ansi16, false));
  for (int16_t x = 0; x < 4; x++)
    for (int16_t y = 0; y < 2; y++) screen.put(x, y, static_cast<int16_t>(1 + x + 4 * y));
  screen.flush();
  pipe.take();
  // Smaller: the grid stays 4 x 2, the cells beyond 2 x 1 are left out.
  screen.redraw(2, 1, false);
  EXPECT_EQ(screen.maxx(), 3);
  EXPECT_EQ(screen.maxy(), 1);
  EXPECT_EQ(pipe.take(), "\x1b[0m\x1b[2J\x1b[1;1H\x1b[44m \x1b[42m ");
  // Pixels put meanwhile are shown only where they fit.
  screen.put(3, 1, 15);
  screen.put(1, 0, 15);
  screen.flush();
  EXPECT_EQ(pipe.take(), "\x1b[1;2H\x1b[107m ");
  // Back to the full size after a stop: set up again, everything painted.
  screen.redraw(4, 2, true);
  EXPECT_EQ(pipe.take(),
            "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J"
            "\x1b[1;1H\x1b[44m \x1b[107m \x1b[46m \x1b[41m "
            "\x1b[2;1H\x1b[45m \x1b[43m \x1b[47m \x1b[107m ");
}

}  // namespace

namespace {

// The nearest of the 256 colours to a colour of 24-bit, as a search of every
// entry finds it (the lower of two as near).
int nearest_by_search(uint32_t rgb) {
  auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  long best = -1;
  int found = 0;
  for (int e = 16; e < 256; e++) {
    int er, eg, eb;
    if (e < 232) er = level((e - 16) / 36), eg = level((e - 16) / 6 % 6), eb = level((e - 16) % 6);
    else er = eg = eb = 8 + 10 * (e - 232);
    long d = long{er - r} * (er - r) + long{eg - g} * (eg - g) + long{eb - b} * (eb - b);
    if (best < 0 || d < best) best = d, found = e;
  }
  return found;
}

TEST(TerminalScreen, NearestOfThe256ColoursToEveryColour) {
  // every level of a channel, the ties between the cube's levels among
  // them (115: as near 95 as 135), and the greys
  for (uint32_t v = 0; v < 256; v++)
    for (uint32_t rgb : {v << 16 | v << 8 | v, v << 16 | 0x7373u, v << 8 | 0x2f, 0xc8u << 16 | v, v * 0x010101u ^ 0x0a0000u})
      ASSERT_EQ(platform::nearest_256_rgb(rgb), nearest_by_search(rgb)) << std::hex << rgb;
  for (uint32_t rgb = 0; rgb < 0x1000000; rgb += 0x010f1d)
    ASSERT_EQ(platform::nearest_256_rgb(rgb), nearest_by_search(rgb)) << std::hex << rgb;
  // the VGA colours where the classic pictures have them
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(platform::nearest_256_rgb(platform::rgb_value(platform::vga_palette[i])), platform::nearest_256(i)) << i;
}

// A picture in 24-bit colour: each pixel its own colour where the terminal
// has direct colour, else its nearest entry of the terminal's palette; a
// colour index put shows its VGA colour; a screen opened for a classic
// picture leaves such pixels out.
TEST(TerminalScreen, PixelsInColourAreShownInTheTerminalsColours) {
  struct Case {
    TerminalColours colours;
    uint32_t rgb;
    const char* code;
  };
  const Case cases[] = {
      {TerminalColours::direct, 0x123456, "\x1b[48;2;18;52;86m"},
      {TerminalColours::direct, 0xfffffe, "\x1b[48;2;255;255;254m"},
      {TerminalColours::palette256, 0x123456, "\x1b[48;5;23m"},
      {TerminalColours::palette256, 0x767676, "\x1b[48;5;243m"},
      {TerminalColours::ansi16, 0xa05010, "\x1b[43m"},
      {TerminalColours::ansi16, 0xf0f0f0, "\x1b[107m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rgb << " " << c.code + 1);
    Pipe pipe;
    TerminalSetup s = setup(pipe.fd(), 4, 1, c.colours, false);
    s.rgb = true;
    TerminalScreen screen(s);
    pipe.take();
    screen.put_rgb(2, 0, c.rgb);
    screen.flush();
    EXPECT_EQ(pipe.take(), std::string("\x1b[1;3H") + c.code + " ");
  }
  Pipe pipe;
  TerminalSetup s = setup(pipe.fd(), 3, 1, TerminalColours::direct, true);
  s.rgb = true;
  TerminalScreen screen(s);
  pipe.take();
  // two pixels of one cell: the upper in the foreground, the lower behind
  screen.put_rgb(0, 0, 0x010203);
  screen.put_rgb(0, 1, 0x040506);
  screen.put(1, 0, 12);
  screen.put(1, 1, 12);
  screen.put_rgb(9, 0, 0x777777);  // off the grid
  screen.flush();
  EXPECT_EQ(pipe.take(), "\x1b[1;1H\x1b[38;2;1;2;3m\x1b[48;2;4;5;6m\xe2\x96\x80\x1b[48;2;255;85;85m ");
  Pipe classic_pipe;
  TerminalScreen classic(setup(classic_pipe.fd(), 3, 1, TerminalColours::direct, true));
  classic_pipe.take();
  classic.put_rgb(0, 0, 0x010203);
  classic.flush();
  EXPECT_EQ(classic_pipe.take(), "");
}

}  // namespace
