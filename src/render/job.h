// The engine's room: the drawing engine under both the renderers (invar/)
// and the explorer (explore/). The map (map.h), the orbit of one pixel
// (orbit.h), its fate and the colourings of a fate (fate.h), the job that
// is one picture (this header), and the pool of workers that runs any job
// (pool.h). It includes only the maths and the standard library: no
// screen, no keys, no settings; the number of workers and the stop are
// handed to it.
//
// A job: a picture (its eight values, its plane, its grid and the columns
// of it to draw), the colouring of its pixels, and the order of its work.
// The work is made of tasks, one column of one pass each, handed back in
// the order of the list:
//   columns  the columns from the left, each whole: one pass of step 1
//   passes   coarse to fine: every 8th pixel of every 8th column and row
//            first, then the pixels of every 4th column and row not yet
//            computed, then 2, then 1
// Every pixel is computed once, in one task, by the same orbit.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "render/fate.h"
#include "render/orbit.h"

namespace render {

enum class Order { columns, passes };

struct Job {
  // The values: in the parameter plane each pixel's point is the parameter
  // of its orbit and (xs, ys) the start value of every orbit; in the
  // dynamic plane (dynamic) each pixel's point is the start value and
  // (xs, ys) the parameter.
  double xs = 0, ys = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0, rmax = 0;
  int16_t nmax = 0;
  bool dynamic = false;
  int16_t maxx = 0, maxy = 0;  // the grid: columns 0 .. maxx, rows 0 .. maxy
  int first = 0, last = -1;    // the columns drawn, first to last (none where last < first)
  Colouring colouring{};
  Order order = Order::columns;
  bool readings = false;  // each pixel's reading (reading_of its fate) is handed back beside its colour
};

// The pass of the coarsest step: 8 for the passes, 1 for the columns.
inline constexpr int coarsest_pass = 8;
inline int coarsest(Order order) { return order == Order::passes ? coarsest_pass : 1; }

// One column of one pass: the pixels of column l in the pass of step.
struct Task {
  int16_t step, l;
};

// Pixel (l, m) is computed in the pass of this step: its column and row are
// multiples of the step, and not both of twice the step (a coarser pass).
inline bool in_pass(int coarsest, int step, int l, int m) {
  if (l % step != 0 || m % step != 0) return false;
  return step == coarsest || l % (2 * step) != 0 || m % (2 * step) != 0;
}

// The rows of a task: first, first + stride, ... up to the last row of the
// grid, count of them.
struct Rows {
  int first, stride, count;
};
Rows rows_of(const Job& job, Task task);

// The tasks of the job, in order.
std::vector<Task> tasks_of(const Job& job);

// The point of column l and of row m.
double column_point(const Job& job, int16_t l);
double row_point(const Job& job, int16_t m);

// Does any orbit of the job make a step? Only then can a stop come before
// one.
bool makes_steps(const Job& job);

// The colours of the rows of a task into colour[0 .. count - 1] (and,
// where reading is not null, their readings into reading[0 .. count - 1]),
// and the steps its orbits made; -1 when stop was set before a step. Each
// worker has four orbits of the task under way at once (see job.cpp).
// moving: makes_steps(job).
long compute(const Job& job, bool moving, Task task, uint32_t* colour, Reading* reading,
             const std::atomic<bool>& stop);

}  // namespace render
