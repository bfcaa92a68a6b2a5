// How the columns of a picture are computed: on how many worker threads, and
// which of them. Set once from the command line, before a renderer runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// 0 or less: as many workers as the processors the program may run on.
void set_threads(int n);
int threads();

// Only columns first to last of the grid are drawn (a stripe of a larger
// picture); last < 0 means to the last column. The mapping from pixels to
// parameters stays that of the whole grid.
void set_columns(int first, int last);
int16_t first_column();
int16_t last_column(int16_t width);

// The workers that threads() asks for: the processors the program may run
// on when it asks for none.
int worker_count();

// Computes the colour of every row of column l into colour[0 .. height],
// 0 for a pixel left as it is, and returns the steps its orbits made; -1
// when the drawing was stopped first. Called on the worker threads, for
// many columns at once.
using ColumnFunction = std::function<long(int16_t l, int16_t* colour)>;

// Draws the columns first_column() to last_column(width) of a grid of
// height + 1 rows: workers take the columns one at a time, in order, from a
// shared counter and compute them with column(); the program's thread puts
// each finished column on the screen as soon as all columns left of it are
// there, and meanwhile polls the keyboard (when keys is true) and services
// the screen. True when every column is drawn; false when a key stopped the
// drawing, with the key still waiting.
bool draw_columns(int16_t width, int16_t height, bool keys, const ColumnFunction& column);

// The steps that the orbits of the columns computed by the last
// draw_columns() made, all workers together: what the benchmarks divide
// their time by.
long drawn_steps();

// Set once a key has stopped the drawing: an orbit asks before every step.
extern std::atomic<bool> drawing_stopped;
inline bool stopped() { return drawing_stopped.load(std::memory_order_relaxed); }
