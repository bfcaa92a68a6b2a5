/*
 * Steps through a list of views by an index: going back or forward moves only the index, and
 * recording cuts the list after it.
 */
#include "explore/history.h"

namespace explore {

History history_of(const View& first) { return History{{first}, 0}; }

const View& current(const History& history) { return history.views[history.at]; }

bool record(History& history, const View& view) {
  if (view == current(history)) return false;
  // With 5 views and at 2, this keeps 3, so the pushed view lands at index 3, where at then
  // points.
  history.views.resize(history.at + 1);
  history.views.push_back(view);
  history.at++;
  return true;
}

bool undo(History& history) {
  if (history.at == 0) return false;
  history.at--;
  return true;
}

bool redo(History& history) {
  if (history.at + 1 >= history.views.size()) return false;
  history.at++;
  return true;
}

}  // namespace explore
