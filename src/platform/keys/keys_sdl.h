// Keys typed in the window, as the codes the program sees: the same codes
// as the same keys typed on the terminal.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace platform {

struct WindowKey {
  int16_t code;  // 0 for a function or cursor key
  int16_t scan;  // its scan code, after the 0; else 0
  bool operator==(const WindowKey&) const = default;
};

// The keys one event gives, in order; none for every other event.
//
// Printable characters arrive as text (so the keyboard layout, Shift and
// AltGr are the desktop's business) and give one code a character, as a
// character typed on a UTF-8 terminal does. Key presses give the keys that
// have no text: Enter, Escape, Backspace, Tab, Ctrl with a letter (1 to 26),
// the cursor, editing and function keys as 0 and their scan code, and every
// other key but the modifiers and locks as 0 and a code of its own.
std::vector<WindowKey> window_keys(const SDL_Event& event);

}  // namespace platform
