// The run's settings as the tests and benchmarks change them between their
// pictures: one setting at a time, the others kept.
#pragma once

#include "platform/run/settings.h"

namespace platform {

// Computes on n workers (0: one a processor).
inline void use_threads(int n) {
  Settings s = settings();
  s.threads = n;
  settle(s);
}

// Draws only the columns first to last (last < 0: to the last one).
inline void use_columns(int first, int last) {
  Settings s = settings();
  s.first = first;
  s.last = last;
  settle(s);
}

}  // namespace platform
