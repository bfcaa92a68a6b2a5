// The views of one run of the explorer, to go back and forward through
// them: every change of the view, the mode, the plane or NMAX is a step,
// without limit. A new step after going back forgets the steps ahead, as an
// editor's undo does.
#pragma once

#include <cstddef>
#include <vector>

#include "explore/view.h"

namespace explore {

struct History {
  std::vector<View> views;  // never empty
  size_t at = 0;            // the view of now
};

History history_of(const View& first);

const View& current(const History& history);

// The view becomes the view of now, as a new step; false (and no step)
// where it is the view of now already (the same bit for bit, view.h).
bool record(History& history, const View& view);

// Back and forward by one step; false where there is none.
bool undo(History& history);
bool redo(History& history);

}  // namespace explore
