// How the columns of a picture are computed: on how many worker threads, and
// which of them. Set once from the command line, before a renderer runs.
#pragma once

#include <cstdint>

// 0 or less: as many workers as the processors the program may run on.
void set_threads(int n);
int threads();

// Only columns first to last of the grid are drawn (a stripe of a larger
// picture); last < 0 means to the last column. The mapping from pixels to
// parameters stays that of the whole grid.
void set_columns(int first, int last);
int16_t first_column();
int16_t last_column(int16_t width);
