/*
 * Builds the progress line by trying ever shorter forms, first with a bar and then without, and
 * returning the first that fits, or an empty string.
 */
#include "platform/screens/progress.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

namespace platform {

std::string progress_line(int done, int total, long seconds_left, int columns) {
  // A total of at least 1 keeps the division below from dividing by zero.
  total = std::max(total, 1);
  done = std::clamp(done, 0, total);
  int room = columns - 1;
  double part = static_cast<double>(done) / total;
  char text[64];
  std::snprintf(text, sizeof text, " %3d%%", static_cast<int>(part * 100));
  std::string percent = text;
  std::snprintf(text, sizeof text, "  %d/%d columns", done, total);
  std::string count = text;
  std::string left;
  if (done >= total) {
    left = "  done";
  } else if (seconds_left >= 0) {
    std::snprintf(text, sizeof text, "  %ld:%02ld:%02ld left", seconds_left / 3600, seconds_left / 60 % 60,
                  seconds_left % 60);
    left = text;
  }
  const std::string tails[] = {percent + count + left, percent + left, percent};
  for (const std::string& tail : tails) {
    // With 320 of 640 done, 65 seconds left and 40 columns, room is 39. The full tail's 35
    // characters leave 2 for the bar, too few; without the count the tail is 18, and the bar gets
    // 19, 9 of them filled.
    int bar = std::min(progress_bar_widest, room - 2 - static_cast<int>(tail.size()));
    if (bar < progress_bar_narrowest) continue;
    int filled = static_cast<int>(part * bar);
    std::string line(1, '[');
    line.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(bar - filled), '.');
    return line.append(1, ']').append(tail);
  }
  for (const std::string& tail : tails) {
    // The leading blanks only set the tail off from a bar.
    std::string bare = tail.substr(tail.find_first_not_of(' '));
    if (static_cast<int>(bare.size()) <= room) return bare;
  }
  return "";
}

int terminal_columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace platform
