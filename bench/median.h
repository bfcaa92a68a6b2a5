// The median of a benchmark's timed runs: the figure that one slow run of
// a shared machine does not move.
#pragma once

#include <algorithm>
#include <vector>

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
