// How the columns of a picture are computed: on worker threads, as many as
// the run's settings ask for, and only those of the open screen's picture
// that are drawn (first_column() to last_column()).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// The workers that the settings ask for: the processors the program may run
// on when they ask for none.
int worker_count();

// Computes the colour of every row of column l into colour[0 .. height],
// 0 for a pixel left as it is, and returns the steps its orbits made; -1
// when the drawing was stopped first. Called on the worker threads, for
// many columns at once.
using ColumnFunction = std::function<long(int16_t l, int16_t* colour)>;

// Draws the columns first_column() to last_column() of a grid of
// height + 1 rows: workers take the columns one at a time, in order, from a
// shared counter and compute them with column(); the program's thread puts
// each finished column on the screen as soon as all columns left of it are
// there, and meanwhile polls the keyboard (when keys is true) and services
// the screen. True when every column is drawn; false when a key stopped the
// drawing, with the key still waiting.
bool draw_columns(int16_t height, bool keys, const ColumnFunction& column);

// The steps that the orbits of the columns computed by the last
// draw_columns() made, all workers together: what the benchmarks divide
// their time by.
long drawn_steps();

// Set once a key has stopped the drawing: an orbit asks before every step.
extern std::atomic<bool> drawing_stopped;
inline bool stopped() { return drawing_stopped.load(std::memory_order_relaxed); }
