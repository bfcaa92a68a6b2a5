#include "platform/run/settings.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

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

int worker_count(const Settings& s) { return s.threads > 0 ? s.threads : processors(); }

bool size_asked(const Settings& s, int& width, int& height) {
  if (s.width == 0 || !s.size_from.empty()) return false;
  width = s.width;
  height = s.height;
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

GraphicsChoice graphics_choice(const Settings& s) {
  if (s.graphics != GraphicsChoice::automatic) return s.graphics;
  GraphicsChoice choice = GraphicsChoice::automatic;
  if (const char* env = std::getenv("EXPITER_GRAPHICS")) parse_graphics_choice(env, choice);
  return choice;
}

}  // namespace platform
