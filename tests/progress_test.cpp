// The progress line without a screen, fitted to the terminal's width.
#include <gtest/gtest.h>

#include <string>

#include "platform/screens/progress.h"

namespace {

using platform::progress_line;

TEST(ProgressLine, FitsTheWidthOfTheTerminal) {
  struct Case {
    int done, total;
    long left;
    int columns;
    std::string line;
  } cases[] = {
      // room for everything: the bar at its widest
      {197, 640, 1, 80, "[#########.....................]  30%  197/640 columns  0:00:01 left"},
      {0, 640, -1, 80, "[..............................]   0%  0/640 columns"},
      {640, 640, -1, 80, "[##############################] 100%  640/640 columns  done"},
      {1, 3, 3725, 80, "[##########....................]  33%  1/3 columns  1:02:05 left"},
      // narrower: the bar first, then the columns, then the time, then the bar
      {197, 640, 1, 60, "[######...............]  30%  197/640 columns  0:00:01 left"},
      {197, 640, 1, 49, "[###.......]  30%  197/640 columns  0:00:01 left"},
      {197, 640, 1, 48, "[########..................]  30%  0:00:01 left"},
      {197, 640, 1, 40, "[#####.............]  30%  0:00:01 left"},
      {197, 640, 1, 32, "[###.......]  30%  0:00:01 left"},
      {197, 640, 1, 31, "[#######................]  30%"},
      {197, 640, 1, 18, "[###.......]  30%"},
      {197, 640, 1, 17, "30%"},
      {197, 640, 1, 4, "30%"},
      {197, 640, 1, 3, ""},
      {197, 640, 1, 1, ""},
      {197, 640, 1, 0, ""},
  };
  for (const Case& c : cases) {
    std::string line = progress_line(c.done, c.total, c.left, c.columns);
    EXPECT_EQ(line, c.line) << c.columns << " columns";
    EXPECT_LT(static_cast<int>(line.size()), std::max(c.columns, 1)) << c.columns << " columns";
  }
}

}  // namespace
