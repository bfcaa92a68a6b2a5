// The passes of a view, coarse to fine, on the engine's workers: every 8th
// pixel of every 8th row first, each to fill its 8x8 block, then the pixels
// of every 4th column and row not yet computed (4x4 blocks), then 2, then
// 1. Every pixel is computed once, by the renderers' own orbit, as a job of
// the engine's pool in the order of its passes (render/job.h).
//
// The columns of the passes are handed back in the order they were handed
// out, so that no coarse block is shown over a finer one. A new view stops
// the work on the old one at once and starts its own job, so that no
// column of an older view is ever handed back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "explore/view.h"
#include "render/pool.h"

namespace explore {

inline constexpr int coarsest = render::coarsest_pass;

// One column of one pass.
using render::Task;

// Pixel (l, m) is computed in the pass of this step: its column and row are
// multiples of the step, and not both of twice the step (a coarser pass).
inline bool in_pass(int step, int l, int m) { return render::in_pass(coarsest, step, l, m); }

// The job of a view: its picture, all of its columns, in passes.
render::Job job_of(const View& view);

class Workers {
 public:
  // count threads, with the asynchronous signals blocked (they are the
  // program thread's).
  explicit Workers(int count);

  // Stops the work on the old view at once (it returns once no worker is
  // at work on it), and starts on this one.
  void start(const View& view);
  void stop();

  // The columns finished and not yet taken, in order; whole is set once
  // every column of the view is taken.
  std::vector<Task> take_finished(bool& whole);

  // The colour computed for a pixel of a column taken as finished.
  int16_t colour(int l, int m) const {
    return colours_[static_cast<size_t>(m) * static_cast<size_t>(width_) + static_cast<size_t>(l)];
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::unique_ptr<render::Pool> pool_;
  int width_ = 0, height_ = 0;
  std::vector<int16_t> colours_;  // of the view, row after row
};

}  // namespace explore
