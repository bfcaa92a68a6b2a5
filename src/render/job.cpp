// The work of a job: its tasks, and the orbits of one task's pixels with
// the colour of each.
#include "render/job.h"

#include <cmath>

namespace render {

Rows rows_of(const Job& job, Task task) {
  Rows r{0, task.step, 0};
  if (task.step != coarsest(job.order) && task.l % (2 * task.step) == 0) r = Rows{task.step, 2 * task.step, 0};
  if (r.first <= job.maxy) r.count = (job.maxy - r.first) / r.stride + 1;
  return r;
}

std::vector<Task> tasks_of(const Job& job) {
  std::vector<Task> tasks;
  for (int step = coarsest(job.order); step >= 1; step /= 2)
    for (int l = (job.first + step - 1) / step * step; l <= job.last; l += step)
      tasks.push_back({static_cast<int16_t>(step), static_cast<int16_t>(l)});
  return tasks;
}

double column_point(const Job& job, int16_t l) {
  return point(job.xmin, job.xmax - job.xmin, l, (int16_t)(job.maxx + 1));
}

double row_point(const Job& job, int16_t m) {
  return point(job.ymin, job.ymax - job.ymin, (int16_t)(job.maxy - m), (int16_t)(job.maxy + 1));
}

// In the parameter plane the start value and the loop test are the same for
// every pixel. In the dynamic plane a grows with the column and b with the
// row upward, and the disc test's square and sum, each rounded, grow with
// their arguments: the smallest square of a and the smallest square of b
// together give the smallest sum of any pixel. (A point that is not a
// number is never inside, nor is any point when all are not numbers.) The
// columns of the whole grid are asked, drawn or not.
bool makes_steps(const Job& job) {
  long double aa = INFINITY, bb = INFINITY, s;

  if (!(0 < job.nmax)) return false;
  if (!job.dynamic) return inside(job.xs, job.ys, job.rmax);
  for (int l = 0; l <= job.maxx; l++) {
    double a = column_point(job, (int16_t)l);
    if ((s = (long double)a * a) < aa) aa = s;
  }
  for (int m = 0; m <= job.maxy; m++) {
    double b = row_point(job, (int16_t)m);
    if ((s = (long double)b * b) < bb) bb = s;
  }
  return (long double)job.rmax * job.rmax > aa + bb;
}

namespace {

// A worker has the orbits of this many rows of its task under way at once,
// and makes a step of each in turn. Each step waits for the one before of
// its own orbit (the extended arithmetic is slow to give its results,
// though quick to take new operands), so the steps of a few independent
// orbits fill each other's waits; two already do, and more than four gain
// nothing. Each orbit makes exactly its own steps in its own order, as if
// alone; a finished one hands its place to the next row of the task.
constexpr int lanes = 4;

// The rows of one task of a column, whose pixels' points have the real
// part a.
struct Column {
  const Job& job;
  Disc d;
  double a, dy;
  Rows rows;

  // The imaginary part of the point of the task's row i.
  double b(int i) const {
    int m = rows.first + i * rows.stride;
    return point(job.ymin, dy, (int16_t)(job.maxy - m), (int16_t)(job.maxy + 1));
  }
};

// Starts the orbit of row i, whose pixel's point is (a, b): of that point
// and (xs, ys), the one is the start value of its orbit and the other the
// parameter. In the dynamic plane (dyn) the point is the start value.
template <bool tail, bool dyn>
[[gnu::always_inline]] inline void start_row(Orbit& o, const Column& c, int i, double b) {
  const Job& job = c.job;
  if (dyn)
    start<tail>(o, i, c.a, b, job.xs, job.ys, job.nmax);
  else
    start<tail>(o, i, job.xs, job.ys, c.a, b, job.nmax);
}

// In the dynamic plane the first loop test differs from pixel to pixel:
// the rows from next on whose orbit makes no step (a start value on or
// outside the circle) have their colour, that of k = 0, at once. Returns
// the first row whose orbit makes one, count when none is left.
int no_step_rows(const Column& c, int next, uint32_t* colour, Reading* reading) {
  const Job& job = c.job;
  for (; next < c.rows.count; next++) {
    double b = c.b(next);
    if (inside(c.d, c.a, b)) break;
    Fate f = no_step(c.a, b, job.xs, job.ys, job.nmax, c.d);
    colour[next] = colour_of(job.colouring, f);
    if (reading) reading[next] = reading_of(f);
  }
  return next;
}

// The colours of the task's rows, and the steps made; -1 when stopped
// before a step. Some orbits make steps (makes_steps() holds). Each plane
// (dyn) and each tail has a loop of its own, so that they are decided
// outside the loops.
template <bool tail, bool dyn>
long run_lanes(const Column& c, uint32_t* colour, Reading* reading, const std::atomic<bool>& stop) {
  const Job& job = c.job;
  const int16_t nmax = job.nmax;
  const double step_a = dyn ? job.xs : c.a;
  Orbit orbit[lanes];
  int next = 0, under_way = 0;
  long made = 0;

  for (Orbit& o : orbit) {
    o.i = -1;
    if constexpr (dyn) next = no_step_rows(c, next, colour, reading);
    if (next < c.rows.count) {
      start_row<tail, dyn>(o, c, next, c.b(next));
      next++;
      under_way++;
    }
  }
  while (under_way > 0) {
    for (Orbit& o : orbit) {
      if (o.i < 0) continue;
      if (stop.load(std::memory_order_relaxed)) return -1;
      if (step<tail>(o, step_a, c.d, nmax)) continue;
      ended(o.fate, c.d);
      colour[o.i] = colour_of(job.colouring, o.fate);
      if (reading) reading[o.i] = reading_of(o.fate);
      made += o.fate.k - o.fate.skipped;
      if constexpr (dyn) next = no_step_rows(c, next, colour, reading);
      if (next < c.rows.count) {
        start_row<tail, dyn>(o, c, next, c.b(next));
        next++;
      } else {
        o.i = -1;
        under_way--;
      }
    }
  }
  return made;
}

}  // namespace

long compute(const Job& job, bool moving, Task task, uint32_t* colour, Reading* reading,
             const std::atomic<bool>& stop) {
  Column c{job, disc(job.rmax), column_point(job, task.l), job.ymax - job.ymin, rows_of(job, task)};

  if (!moving) {  // k = 0 for every pixel
    for (int i = 0; i < c.rows.count; i++) {
      double b = c.b(i);
      Fate f = job.dynamic ? no_step(c.a, b, job.xs, job.ys, job.nmax, c.d)
                           : no_step(job.xs, job.ys, c.a, b, job.nmax, c.d);
      colour[i] = colour_of(job.colouring, f);
      if (reading) reading[i] = reading_of(f);
    }
    return 0;
  }
  bool tail = job.colouring.tail;
  if (job.dynamic)
    return tail ? run_lanes<true, true>(c, colour, reading, stop) : run_lanes<false, true>(c, colour, reading, stop);
  return tail ? run_lanes<true, false>(c, colour, reading, stop) : run_lanes<false, false>(c, colour, reading, stop);
}

}  // namespace render
