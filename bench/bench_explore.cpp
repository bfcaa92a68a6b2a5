// The explorer's passes on all workers: from an action (a new view handed
// to the workers) to the first complete coarse frame (every column of the
// pass of 8 handed back) and to the whole view, at a 1280 x 720 window grid
// and at the grid of a 200 x 60 terminal (200 x 118 pixels in half blocks,
// the last row the status line's), for s 0 0 -4 4 -3 3 50 100 and for a
// zoom at NMAX 1000; beside the parameter plane (l, two 640 x 720 views of
// a 1280 x 720 grid), the right half's first coarse frame after a move of
// the pointer over the left (the dynamic plane of the new parameter handed
// to the right's workers), with the left at rest and with the left still at
// work on a zoom at NMAX 1000 (each view on workers of its own, one a
// processor each); and how long a new action takes to stop the work on a
// view whose orbits are long (the stop latency). Goals: the first coarse
// frame within 1/30 s, the stop within 5 ms, and the whole view no slower
// than the renderer draws the same picture on a memory screen on all
// workers (classic ms, timed in turns with the view; the ratio whole over
// classic). Every view timed is checked whole and, pixel for pixel, the
// renderer's picture.
//
//   build/bench/expiter-bench-explore [runs [workers]]
//
// workers: the views and the renderer on that many workers (0, the
// default: one a processor), for a machine that others use too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "explore/passes.h"
#include "median.h"
#include "invar/invar.h"
#include "support/run.h"
#include "support/screen_memory.h"
#include "support/views.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The renderer's picture of the view, on a memory screen, and the time it
// took.
std::vector<int16_t> reference(const explore::View& v, double* ms = nullptr) {
  const platform::Picture& p = v.picture;
  auto canvas = std::make_shared<platform::Canvas>(static_cast<int16_t>(p.width - 1),
                                                   static_cast<int16_t>(p.height - 1), 15);
  // on the workers of the run held (the one of main)
  platform::TestRun run(platform::memory_screens(canvas), platform::held_run().settings());
  auto start = Clock::now();
  (p.mode == 's' ? invar : invarc)(p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.rmax, p.nmax,
                                   p.plane == platform::Plane::dynamic);
  if (ms) *ms = ms_since(start);
  return canvas->pixels;
}

struct Times {
  double coarse, whole;
};

// One action: the view started, the columns taken as they come, until the
// coarse frame and then the whole view are there.
Times time_view(explore::Workers& workers, const explore::View& v, const std::vector<int16_t>& want) {
  size_t coarse_tasks = static_cast<size_t>((v.picture.width + explore::coarsest - 1) / explore::coarsest);
  size_t taken = 0;
  Times t{-1, -1};
  auto start = Clock::now();
  workers.start(v);
  for (bool whole = false; !whole;) {
    taken += workers.take_finished(whole).size();
    if (t.coarse < 0 && taken >= coarse_tasks) t.coarse = ms_since(start);
    if (!whole) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  t.whole = ms_since(start);
  for (int m = 0; m < v.picture.height; m++)
    for (int l = 0; l < v.picture.width; l++)
      if (static_cast<int>(workers.colour(l, m)) != want[static_cast<size_t>(m) * v.picture.width + l]) {
        std::fprintf(stderr, "the view timed is not the renderer's picture at %d,%d\n", l, m);
        std::exit(1);
      }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  platform::TestRun run({}, platform::on_workers(argc > 2 ? std::max(0, std::atoi(argv[2])) : 0));
  int workers_count = platform::worker_count(run.settings());
  explore::Workers workers(workers_count);
  std::printf("explorer passes on %d workers, median of %d runs\n\n", workers_count, runs);
  std::printf("%-44s %10s %10s %10s %11s %8s %9s\n", "view", "coarse ms", "goal 33.3", "whole ms", "classic ms",
              "ratio", "pixels");

  struct Case {
    const char* name;
    explore::View view;
  };
  const Case cases[] = {
      {"window 1280x720, s 0 0 -4 4 -3 3 50 100", view_of('s', 0, 0, -4, 4, -3, 3, 50, 100, 1280, 720)},
      {"terminal 200x118, s 0 0 -4 4 -3 3 50 100", view_of('s', 0, 0, -4, 4, -3, 3, 50, 100, 200, 118)},
      {"window 1280x720, zoom, NMAX 1000", view_of('s', 0, 0, 0.3, 0.4, -0.028125, 0.028125, 50, 1000, 1280, 720)},
      {"terminal 200x118, zoom, NMAX 1000", view_of('s', 0, 0, 0.3, 0.4, -0.0295, 0.0295, 50, 1000, 200, 118)},
      {"window 1280x720, zoom, NMAX 1000, period", view_of('p', 0, 0, 0.3, 0.4, -0.028125, 0.028125, 50, 1000, 1280, 720)},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> want = reference(c.view);
    std::vector<double> coarse, whole, classic;
    for (int r = 0; r < runs; r++) {
      Times t = time_view(workers, c.view, want);
      coarse.push_back(t.coarse);
      whole.push_back(t.whole);
      double ms;
      if (reference(c.view, &ms) != want) {
        std::fprintf(stderr, "the renderer's picture changed between runs\n");
        return 1;
      }
      classic.push_back(ms);
    }
    double mc = median(coarse), mw = median(whole), ml = median(classic);
    std::printf("%-44s %10.2f %9.2fx %10.2f %11.2f %7.2fx %9d\n", c.name, mc, mc / (1000.0 / 30), mw, ml, mw / ml,
                c.view.picture.width * c.view.picture.height);
    std::fflush(stdout);
  }

  // Beside: the pointer moved over the left view to each of these pixels
  // in turn, the right following it.
  {
    explore::Workers right(workers_count);
    const explore::View left = view_of('s', 0, 0, -2, 2, -3, 3, 50, 100, 640, 720);
    const explore::View busy = view_of('s', 0, 0, 0.35, 0.4, -0.028125, 0.028125, 50, 1000, 640, 720);
    const explore::Pixel moves[] = {{100, 300}, {320, 360}, {500, 200}, {200, 600}, {600, 700}};
    std::vector<explore::View> planes;
    std::vector<std::vector<int16_t>> wants;
    for (explore::Pixel at : moves) {
      planes.push_back(explore::dynamic_plane_of(left, at, 640, 720));
      wants.push_back(reference(planes.back()));
    }
    std::printf("\nbeside, 1280x720: the right half (640x720) after a move of the pointer over the left\n");
    for (bool left_at_work : {false, true}) {
      std::vector<double> coarse, whole;
      for (int r = 0; r < runs; r++)
        for (size_t k = 0; k < planes.size(); k++) {
          workers.start(left_at_work ? busy : left);
          if (!left_at_work)
            for (bool done = false; !done;) workers.take_finished(done);
          Times t = time_view(right, planes[k], wants[k]);
          coarse.push_back(t.coarse);
          whole.push_back(t.whole);
        }
      double mc = median(coarse);
      std::printf("%-44s %10.2f %9.2fx %10.2f %11s %8s %9d\n",
                  left_at_work ? "right, the left at work (NMAX 1000 zoom)" : "right, the left at rest", mc,
                  mc / (1000.0 / 30), median(whole), "", "", 640 * 720);
      std::fflush(stdout);
    }
    workers.stop();
  }

  // The stop: a view whose every orbit makes all 32767 steps without
  // repeating itself, started and left to run a while, then a new action.
  explore::View endless = view_of('s', 0, 0, 0.367879440, 0.367879442, -1e-9, 1e-9, 50, 32767, 1280, 720);
  explore::View quick = view_of('s', 0, 0, 10, 11, 0, 1, 50, 1, 1, 1);  // no orbit makes a step
  std::vector<double> stops;
  for (int r = 0; r < std::max(runs, 10); r++) {
    workers.start(endless);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = Clock::now();
    workers.start(quick);  // returns once no worker is at work on the old view
    stops.push_back(ms_since(start));
    bool whole = false;
    while (!whole) workers.take_finished(whole);
  }
  double ms = median(stops);
  std::printf("\nstop of a view of endless orbits by a new action: median %.3f ms, largest %.3f ms (goal 5 ms: %.2fx)\n",
              ms, *std::max_element(stops.begin(), stops.end()), ms / 5.0);
  return 0;
}
