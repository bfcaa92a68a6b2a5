// A picture's job as the renderers hand it to the engine, and the steps
// that its orbits make: what the tests and benchmarks count the steps by.
#pragma once

#include <chrono>
#include <cstdint>

#include "render/pool.h"

// The job of invar (standard) or invarc for a grid of maxx + 1 by maxy + 1
// pixels, all of its columns, with colours 1 .. cmax.
inline render::Job picture_job(bool standard, int16_t maxx, int16_t maxy, int16_t cmax, double xs, double ys,
                               double xmin, double xmax, double ymin, double ymax, double rmax, int16_t nmax,
                               bool dynamic = false) {
  render::Job job;
  job.xs = xs, job.ys = ys, job.xmin = xmin, job.xmax = xmax, job.ymin = ymin, job.ymax = ymax;
  job.rmax = rmax;
  job.nmax = nmax;
  job.dynamic = dynamic;
  job.maxx = maxx, job.maxy = maxy;
  job.first = 0, job.last = maxx;
  job.colouring = standard ? render::escape_time(cmax) : render::period_of_tail();
  return job;
}

// The job run to its end on a pool of its own; the steps its orbits made.
inline long steps_of(const render::Job& job, int workers = 1) {
  render::Pool pool(workers);
  pool.start(job);
  while (!pool.whole()) pool.take(pool.ready(std::chrono::milliseconds(10)));
  return pool.steps();
}
