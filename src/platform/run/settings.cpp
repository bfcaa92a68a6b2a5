#include "platform/run/settings.h"

#include <cstdlib>

namespace platform {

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
