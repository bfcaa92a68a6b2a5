/*
 * Runs a view as one job on the pool and gathers its finished columns into a packed picture.
 * Starting a view settles the room for its colours first, then hands the job to the pool; finished
 * columns are afterwards copied out by the caller's thread. The grid size, the colour form and the
 * held picture must agree, so they are set together while the pool is stopped.
 */
#include "explore/passes.h"

#include <utility>

#include "platform/terminal/signals.h"

namespace explore {
namespace {

// A new thread inherits the signal mask of its creator, so the block must be in force while the
// pool makes its threads.
std::unique_ptr<render::Pool> blocked_pool(int count) {
  platform::SignalsBlocked blocked(platform::BlockedSignals::asynchronous);
  return std::make_unique<render::Pool>(count);
}

bool rgb_of(const View& view) { return view.picture.colours != platform::Colours::classic; }

}  // namespace

render::Job job_of(const View& view) {
  const platform::Picture& p = view.picture;
  render::Colouring classic = p.mode == 'p' ? render::period_of_tail() : render::escape_time(15);
  // Bounds are inclusive: a width of 640 gives the columns 0 to 639.
  return {.xs = p.xs, .ys = p.ys, .xmin = p.xmin, .xmax = p.xmax, .ymin = p.ymin, .ymax = p.ymax, .rmax = p.rmax,
          .nmax = p.nmax, .dynamic = p.plane == Plane::dynamic, .maxx = static_cast<int16_t>(p.width - 1),
          .maxy = static_cast<int16_t>(p.height - 1), .first = 0, .last = p.width - 1,
          .colouring = platform::colouring_of(p.colours, classic), .order = render::Order::passes,
          .real = p.escape == platform::Escape::real};
}

Workers::Workers(int count) : pool_(blocked_pool(count)) {}

platform::PackedPicture Workers::room_for(int width, int height, bool rgb) {
  return platform::PackedPicture(0, width - 1, height, rgb);
}

platform::PackedPicture Workers::room_for(const View& view) {
  return room_for(view.picture.width, view.picture.height, rgb_of(view));
}

void Workers::start(const View& view) {
  const platform::Picture& p = view.picture;
  if (colours_ && colours_->width() == p.width && colours_->height() == p.height) {
    if (colours_->rgb() == rgb_of(view)) {
      start_on(view);
      return;
    }
    // Another colouring's form on the same grid: the old colours stay until
    // the new are had.
    platform::PackedPicture room = room_for(view);
    // The room is had before this call stops the pool, so a failed allocation leaves the old job
    // and its colours untouched.
    start(view, std::move(room));
    return;
  }
  // The old colours go before the new are made, which are never read
  // before they are written.
  pool_->stop();
  // Freeing first keeps two grids from being held at once. If the allocation then throws, no
  // colours are held, and the next start comes this way again.
  colours_.reset();
  colours_.emplace(room_for(view));
  start_on(view);
}

void Workers::start(const View& view, platform::PackedPicture room) {
  pool_->stop();
  colours_.reset();
  colours_.emplace(std::move(room));
  start_on(view);
}

void Workers::start_on(const View& view) {
  pool_->stop();
  width_ = view.picture.width;
  height_ = view.picture.height;
  // Taken from the room itself, so that reading and writing follow the form in which the colours
  // are stored.
  rgb_ = colours_->rgb();
  pool_->start(job_of(view));
}

void Workers::stop() { pool_->stop(); }

std::vector<Task> Workers::take_finished(bool& whole) {
  std::vector<Task> ready;
  int n = pool_->ready();
  for (int i = 0; i < n; i++) {
    render::Result r = pool_->result(i);
    for (int j = 0; j < r.rows.count; j++) {
      // With first 4 and stride 8, the results j = 0, 1, 2 belong to rows 4, 12 and 20.
      int m = r.rows.first + j * r.rows.stride;
      if (rgb_)
        colours_->put_rgb(r.task.l, m, r.colour(j));
      else
        colours_->put(r.task.l, m, static_cast<int>(r.colour(j)));
    }
    ready.push_back(r.task);
  }
  // Taken only after all n results are copied, and before whole is asked, so that it counts them.
  pool_->take(n);
  whole = pool_->whole();
  return ready;
}

}  // namespace explore
