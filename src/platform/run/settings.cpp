/*
 * A thread count or graphics choice given in the settings wins; otherwise the system or the
 * environment decides.
 */
#include "platform/run/settings.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {
namespace {

// The processors that the program may run on.
int processors() {
  // The kernel refuses a set smaller than its own mask, so 1024, 4096 and so on up to 1048576 are
  // tried.
  for (int n = 1024; n <= (1 << 20); n *= 4) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (!set) break;
    size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    int count = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
  }
  // hardware_concurrency may give 0 where the count is unknown.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

int worker_count(const Settings& s) { return s.threads > 0 ? s.threads : processors(); }

bool size_asked(const Settings& s, int& width, int& height) {
  // A size_from outranks width; on false the caller's values stay untouched.
  if (s.width == 0 || !s.size_from.empty()) return false;
  width = s.width;
  height = s.height;
  return true;
}

GraphicsChoice graphics_choice(const Settings& s) {
  if (s.graphics != GraphicsChoice::automatic) return s.graphics;
  return graphics_choice_of_environment();
}

}  // namespace platform
