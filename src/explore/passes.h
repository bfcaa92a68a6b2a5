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
//
// The colours are kept as a picture's file holds them: for the classic
// colouring half a byte a pixel (0 to 15 is all a colour takes), so that a
// view of the largest grids takes half the memory that the window's own
// buffer does; for a 24-bit colouring three bytes a pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "explore/view.h"
#include "platform/files/png.h"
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

  // The room for the colours of a view of a grid of width x height, in
  // 24-bit colour (rgb) or not, for start: throws std::bad_alloc where it
  // cannot be had, so that a grid too large is refused before anything
  // changes.
  static platform::PackedPicture room_for(int width, int height, bool rgb = false);
  static platform::PackedPicture room_for(const View& view);

  // Stops the work on the old view at once (it returns once no worker is
  // at work on it), and starts on this one: on the grid of the colours held
  // (or, where the grid is another, on room made now, which may throw
  // std::bad_alloc; where only the colouring's form is another, the new
  // room is made first, and where it cannot be had std::bad_alloc leaves
  // the workers as they were), or on the room given, which they then take.
  void start(const View& view);
  void start(const View& view, platform::PackedPicture room);
  void stop();

  // The columns finished and not yet taken, in order; whole is set once
  // every column of the view is taken.
  std::vector<Task> take_finished(bool& whole);

  // The colour computed for a pixel of a column taken as finished: its
  // colour index, or in 24-bit colour (rgb) 0xRRGGBB.
  uint32_t colour(int l, int m) const {
    return rgb_ ? colours_->rgb_at(l, m) : static_cast<uint32_t>(colours_->at(l, m));
  }
  bool rgb() const { return rgb_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The colours of the view, to be read once the whole view is taken.
  const platform::PackedPicture& colours() const { return *colours_; }

 private:
  void start_on(const View& view);  // on the colours held, of the view's grid

  std::unique_ptr<render::Pool> pool_;
  int width_ = 0, height_ = 0;
  bool rgb_ = false;  // the view's colouring is in 24-bit colour
  std::optional<platform::PackedPicture> colours_;  // of the view, written by the program's thread
};

}  // namespace explore
