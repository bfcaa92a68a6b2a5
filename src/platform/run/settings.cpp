#include "platform/run/settings.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {
namespace {

Settings the_settings;
mode_t file_mode = 0644;

}  // namespace

void settle(const Settings& s) {
  the_settings = s;
  mode_t mask = ::umask(0);
  ::umask(mask);
  file_mode = 0666 & ~mask;
}

const Settings& settings() { return the_settings; }

mode_t new_file_mode() { return file_mode; }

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
