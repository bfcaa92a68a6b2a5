// The invariant-set renderers: the escape-time picture (invar) and the
// period picture (invarc), each with the dialogue that feeds it. Each opens
// the screen, has the engine compute its picture's columns on the workers
// (render/), puts each column on the screen in order from the left, waits
// for the key and closes the screen.
#include "invar/invar.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/run/settings.h"
#include "platform/terminal/signals.h"
#include "render/pool.h"

// How often the drawing polls the keyboard while it waits for a column.
static const std::chrono::milliseconds poll_interval(1);

// A key is waiting: the poll that the orbits made before every step, made
// here instead. kbhit() looks at the input only every few hundred calls;
// kbhit_slow() looks every millisecond (and services the screen, and ends
// the program on a break key).
static bool key_waiting() { return con::key_waiting() || con::kbhit_slow() != 0; }

// The picture of the open screen, to be coloured so: its columns from
// first_column() to last_column(), each whole, from the left; with each
// pixel's readings where a raw file keeps them. In the
// dynamic plane (dyn) each pixel's point is the start value of its orbit,
// and (xs, ys) the parameter; else the point is the parameter and (xs, ys)
// the start value.
// The colouring and the escape test are the run's (--colour, --escape):
// the mode's own picture (classic), or one of the 24-bit colourings, which
// MODE has no say in.
static render::Job picture(double xs, double ys, double xmin, double xmax, double ymin, double ymax,
                           double rmax, int16_t nmax, bool dyn, int16_t width, int16_t height,
                           render::Colouring classic) {
  const platform::Settings& settings = platform::held_run().settings();
  render::Colouring colouring = platform::colouring_of(settings.colours, classic);
  return {xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn, width, height, first_column(), last_column(), colouring,
          render::Order::columns, settings.escape == platform::Escape::real, readings_kept()};
}

// Column l on the screen: its painted pixels (colour 0 is left as it is),
// in the screen's colours or, for a 24-bit colouring (rgb), as 0xRRGGBB.
static void put_column(const render::Result& column, bool rgb) {
  int16_t l = column.task.l;
  for (int m = 0; m < column.rows.count; m++) {
    if (column.colour(m) == 0) continue;
    if (rgb)
      putpixel_rgb(l, (int16_t)m, column.colour(m));
    else
      putpixel(l, (int16_t)m, (int16_t)column.colour(m));
  }
  // the raw file's readings, of every pixel
  if (column.readings)
    for (int m = 0; m < column.rows.count; m++) putpixel_reading(l, (int16_t)m, column.reading(m));
  column_drawn(l);
}

// The workers on the job, as many as the settings ask for and its columns
// need. They start with the asynchronous signals blocked, so that their
// handlers (which give the terminal back, or stop the program) always run
// on the program's thread, as they did before there were workers; the
// signals of a fault in a worker's own work stay deliverable.
static std::unique_ptr<render::Pool> workers(const render::Job& job) {
  platform::SignalsBlocked blocked(platform::BlockedSignals::asynchronous);
  return std::make_unique<render::Pool>(std::min(platform::worker_count(platform::held_run().settings()), job.last - job.first + 1), job);
}

// The picture's columns on the workers, put on the screen as soon as all
// columns left of them are there. Meanwhile the keyboard is polled (where
// some orbit makes steps, as the poll comes before each step) and the
// screen serviced; a key ends the drawing before the next step of any
// orbit, and stays waiting. True when every column is drawn.
static bool draw(const render::Job& job) {
  std::unique_ptr<render::Pool> pool;
  bool keys, rgb;
  int i, n;

  if (job.last < job.first) return true;
  keys = render::makes_steps(job);
  rgb = platform::held_run().settings().colours != platform::Colours::classic;
  pool = workers(job);
  while (!pool->whole()) {
    n = pool->ready(poll_interval);
    // A key that came while a column was computed ends the picture before
    // the column is shown, as it would have before the column's next step.
    for (i = 0; i < n; i++) {
      if (keys && key_waiting()) return false;
      put_column(pool->result(i), rgb);
    }
    pool->take(n);
    if (keys && key_waiting()) return false;
  }
  return true;
}

// The picture: the columns from the left, each from the top down, and the
// colour of each pixel; a key ends the drawing, and is read before the
// screen is closed.
void invar(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
           int16_t nmax, bool dyn) {
  double dx, dy;
  int16_t driver, mode, width, height, cmax;
  bool complete;

  dx = xmax - xmin;
  dy = ymax - ymin;
  if (dx <= 0) return;
  if (dy <= 0) return;
  describe_picture('s', xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
  driver = 0;
  initgraph(&driver, &mode, "");
  if (graphresult() != grOk) return;
  width = getmaxx();
  height = getmaxy();
  cmax = getmaxcolor();

  complete = draw(picture(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn, width, height, render::escape_time(cmax)));
  if (complete) picture_complete();
  getch();
  closegraph();
}

// The period picture paints the pixels whose orbit made all nmax steps, with
// the period that the points of its last eight steps show.
//
// Its pixels are independent, so each orbit has a tail buffer of its own,
// zero at its start, instead of one for the whole picture. A painted pixel
// made all nmax steps, and the steps k = max(0, nmax - 8) .. nmax - 1 wrote
// pairs j = k - nmax + 8, that is pairs max(0, 8 - nmax) .. 7. For
// nmax >= 8 these are pairs 0 to 7, every pair the search reads. For
// 0 <= nmax < 8 pairs 0 .. 7 - nmax are written by no orbit of the picture
// at all (j is at least 8 - nmax) and stay zero, in a buffer of the picture
// as in one of an orbit. So what a painted pixel reads is what it wrote
// itself, or zero: never what another pixel left. (For nmax < 0 nothing is
// painted.)
void invarc(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
            int16_t nmax, bool dyn) {
  double dx, dy;
  int16_t driver, mode, width, height;
  bool complete;

  dx = xmax - xmin;
  dy = ymax - ymin;
  if (dx <= 0) return;
  if (dy <= 0) return;
  describe_picture('p', xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
  driver = 0;
  initgraph(&driver, &mode, "");
  if (graphresult() != grOk) return;
  width = getmaxx();
  height = getmaxy();

  complete = draw(picture(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn, width, height, render::period_of_tail()));
  if (complete) picture_complete();
  getch();
  closegraph();
}

// The dialogue of both modes and both planes: eight prompts, each followed
// by its read. A value whose read stores nothing keeps its initial 0. (In
// the dynamic plane the start value that the first two read is the
// parameter.)
static void eingabe(double* xs, double* ys, double* xmin, double* xmax, double* ymin,
                    double* ymax, double* rmax, int16_t* nmax) {
  *xs = *ys = *xmin = *xmax = *ymin = *ymax = *rmax = 0;
  *nmax = 0;
  con::printf("\nStartwert x: ");
  con::scanf("%lf", xs);
  con::printf("Startwert y: ");
  con::scanf("%lf", ys);
  con::printf("\nx-Untergrenze: ");
  con::scanf("%lf", xmin);
  con::printf("x-Obergrenze: ");
  con::scanf("%lf", xmax);
  con::printf("y-Untergrenze: ");
  con::scanf("%lf", ymin);
  con::printf("y-Obergrenze: ");
  con::scanf("%lf", ymax);
  con::printf("\nRadius der Iterationsscheibe: ");
  con::scanf("%lf", rmax);
  con::printf("Iterationsmaximum: ");
  con::scanf("%i", nmax);
}

void dialogue(double* xs, double* ys, double* xmin, double* xmax, double* ymin, double* ymax, double* rmax,
              int16_t* nmax) {
  eingabe(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax);
}

void invar2(bool dyn) {
  double xs, ys, xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;

  eingabe(&xs, &ys, &xmin, &xmax, &ymin, &ymax, &rmax, &nmax);
  invar(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
}

void invarc2(bool dyn) {
  double xs, ys, xmin, xmax, ymin, ymax, rmax;
  int16_t nmax;

  eingabe(&xs, &ys, &xmin, &xmax, &ymin, &ymax, &rmax, &nmax);
  invarc(xs, ys, xmin, xmax, ymin, ymax, rmax, nmax, dyn);
}
