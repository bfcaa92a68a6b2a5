#include "invar/columns.h"

#include <algorithm>

namespace {
int thread_count = 0;
int column_first = 0;
int column_last = -1;
}  // namespace

void set_threads(int n) { thread_count = n; }
int threads() { return thread_count; }

void set_columns(int first, int last) {
  column_first = first;
  column_last = last;
}

int16_t first_column() { return static_cast<int16_t>(column_first); }

int16_t last_column(int16_t width) {
  return column_last < 0 ? width : static_cast<int16_t>(std::min<int>(column_last, width));
}
