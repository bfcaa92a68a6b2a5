#include "platform/run/settings.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace platform {
namespace {

Settings the_settings;
mode_t file_mode = 0644;

// The processors that the program may run on.
int processors() {
  for (int n = 1024; n <= (1 << 20); n *= 4) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (!set) break;
    size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    int count = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void settle(const Settings& s) {
  the_settings = s;
  mode_t mask = ::umask(0);
  ::umask(mask);
  file_mode = 0666 & ~mask;
}

const Settings& settings() { return the_settings; }

mode_t new_file_mode() { return file_mode; }

int worker_count() {
  int threads = the_settings.threads;
  return threads > 0 ? threads : processors();
}

bool size_asked(int& width, int& height) {
  if (the_settings.width == 0 || !the_settings.size_from.empty()) return false;
  width = the_settings.width;
  height = the_settings.height;
  return true;
}

GraphicsChoice graphics_choice() {
  if (the_settings.graphics != GraphicsChoice::automatic) return the_settings.graphics;
  return graphics_choice_of_environment();
}

}  // namespace platform
