// Built without SDL2: there is no window screen, and detection goes on to
// the terminal.
#include "platform/screens/screen.h"

namespace platform {

std::unique_ptr<Screen> open_window_screen(int, int, bool, bool) { return nullptr; }

}  // namespace platform
