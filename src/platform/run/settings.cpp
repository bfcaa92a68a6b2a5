#include "platform/run/settings.h"

#include <sys/stat.h>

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
