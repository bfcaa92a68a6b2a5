// The line that shows how far a picture drawn without a screen is: a bar,
// the percentage, the columns done and the time left, fitted to the width
// of the terminal it is shown on.
#pragma once

#include <string>

namespace platform {

// The widest bar, and the narrowest worth showing.
inline constexpr int progress_bar_widest = 30;
inline constexpr int progress_bar_narrowest = 10;

// The line for done of total columns, with seconds_left to go (negative
// while not yet known), on a terminal of that many columns: at most one
// less than them, as a line that fills the last column wraps on some
// terminals. Where the whole does not fit, the bar narrows, then the
// columns go, then the time left, then the bar; the percentage stays as
// long as there is room for it.
std::string progress_line(int done, int total, long seconds_left, int columns);

// The columns of the terminal on fd; 80 where it does not say.
int terminal_columns(int fd);

}  // namespace platform
