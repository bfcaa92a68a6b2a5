#include "platform/run/settings.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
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

bool parse_graphics_choice(std::string_view text, GraphicsChoice& choice) {
  if (text == "kitty") choice = GraphicsChoice::kitty;
  else if (text == "sixel") choice = GraphicsChoice::sixel;
  else if (text == "iterm2") choice = GraphicsChoice::iterm2;
  else if (text == "blocks") choice = GraphicsChoice::blocks;
  else if (text == "auto") choice = GraphicsChoice::automatic;
  else return false;
  return true;
}

std::string_view graphics_choice_name(GraphicsChoice choice) {
  switch (choice) {
    case GraphicsChoice::kitty: return "kitty";
    case GraphicsChoice::sixel: return "sixel";
    case GraphicsChoice::iterm2: return "iterm2";
    case GraphicsChoice::blocks: return "blocks";
    case GraphicsChoice::automatic: break;
  }
  return "auto";
}

GraphicsChoice graphics_choice() {
  if (the_settings.graphics != GraphicsChoice::automatic) return the_settings.graphics;
  GraphicsChoice choice = GraphicsChoice::automatic;
  if (const char* env = std::getenv("EXPITER_GRAPHICS")) parse_graphics_choice(env, choice);
  return choice;
}

}  // namespace platform
