#include "platform/keys/keys_sdl.h"

#include <cstring>
#include <span>

#include "platform/keys/keys.h"

namespace platform {
namespace {

// The scan code of a cursor, editing or function key; 0 for other keys.
// The keypad's keys count as cursor keys only with Num Lock off; with it on
// they type their digits as text.
int16_t extended_scan(SDL_Keycode sym, uint16_t mod) {
  switch (sym) {
    case SDLK_UP: return scan::up;
    case SDLK_DOWN: return scan::down;
    case SDLK_LEFT: return scan::left;
    case SDLK_RIGHT: return scan::right;
    case SDLK_HOME: return scan::home;
    case SDLK_END: return scan::end;
    case SDLK_PAGEUP: return scan::page_up;
    case SDLK_PAGEDOWN: return scan::page_down;
    case SDLK_INSERT: return scan::insert;
    case SDLK_DELETE: return scan::del;
    case SDLK_F11: return scan::f11;
    case SDLK_F12: return scan::f12;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) return static_cast<int16_t>(scan::f1 + (sym - SDLK_F1));
  switch (sym) {
    case SDLK_PRINTSCREEN: case SDLK_SYSREQ: return scan::print_screen;
    case SDLK_PAUSE: return scan::pause;
    case SDLK_APPLICATION: case SDLK_MENU: return scan::menu;
    default: break;
  }
  if (mod & KMOD_NUM) return 0;
  switch (sym) {
    case SDLK_KP_8: return scan::up;
    case SDLK_KP_2: return scan::down;
    case SDLK_KP_4: return scan::left;
    case SDLK_KP_6: return scan::right;
    case SDLK_KP_7: return scan::home;
    case SDLK_KP_1: return scan::end;
    case SDLK_KP_9: return scan::page_up;
    case SDLK_KP_3: return scan::page_down;
    case SDLK_KP_0: return scan::insert;
    case SDLK_KP_PERIOD: return scan::del;
    case SDLK_KP_5: return scan::keypad_5;
    default: return 0;
  }
}

// A key that gives neither text nor a code above, and is a key of its own:
// not a modifier or a lock, and not one of the keypad's, which give text.
bool other_key(SDL_Keycode sym) {
  if (!(sym & SDLK_SCANCODE_MASK)) return false;  // a character's key, whose text comes
  auto code = static_cast<SDL_Scancode>(sym & ~SDLK_SCANCODE_MASK);
  if (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) return false;
  switch (sym) {
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
      return false;
    default: break;
  }
  bool keypad = (code >= SDL_SCANCODE_KP_DIVIDE && code <= SDL_SCANCODE_KP_PERIOD) ||
                code == SDL_SCANCODE_KP_EQUALS || code == SDL_SCANCODE_KP_COMMA ||
                code == SDL_SCANCODE_KP_EQUALSAS400 ||
                (code >= SDL_SCANCODE_KP_00 && code <= SDL_SCANCODE_KP_HEXADECIMAL);
  return !keypad;
}

// The code of Ctrl with a key: the control character a terminal sends for
// it, -1 for none. The desktop gives these keys no text.
int ctrl_code(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return sym - SDLK_a + 1;
  switch (sym) {
    case SDLK_2: case SDLK_SPACE: case SDLK_AT: case SDLK_BACKQUOTE: return 0;
    case SDLK_3: case SDLK_LEFTBRACKET: return 27;
    case SDLK_4: case SDLK_BACKSLASH: return 28;
    case SDLK_5: case SDLK_RIGHTBRACKET: return 29;
    case SDLK_6: case SDLK_CARET: return 30;
    case SDLK_7: case SDLK_SLASH: case SDLK_UNDERSCORE: return 31;
    case SDLK_8: return 127;
    default: return -1;
  }
}

// The key of a key press without text; none (0, 0) for the others.
WindowKey plain_key(SDL_Keycode sym, uint16_t mod) {
  switch (sym) {
    case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return {13, 0};
    case SDLK_ESCAPE: return {27, 0};
    case SDLK_BACKSPACE: return {8, 0};
    case SDLK_TAB: case SDLK_KP_TAB: return {9, 0};
    default: break;
  }
  // Ctrl with Alt is AltGr on some desktops: that is text, not a control key.
  bool ctrl = (mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_MODE));
  int code = ctrl ? ctrl_code(sym) : -1;
  if (code == 0) return {0, scan::ctrl_2};  // as the character 0 from a terminal
  if (code > 0) return {static_cast<int16_t>(code), 0};
  return {0, 0};
}

}  // namespace

std::vector<WindowKey> window_keys(const SDL_Event& event) {
  std::vector<WindowKey> keys;
  if (event.type == SDL_TEXTINPUT) {
    std::span<const uint8_t> text{reinterpret_cast<const uint8_t*>(event.text.text),
                                  std::strlen(event.text.text)};
    while (!text.empty()) {
      DecodedCharacter d = decode_utf8(text, true);
      text = text.subspan(d.length);
      // control characters come as key presses, never as text
      if (d.c >= 0x20 && d.c != 0x7f) keys.push_back({code_of_character(d.c), 0});
    }
  } else if (event.type == SDL_KEYDOWN) {
    SDL_Keycode sym = event.key.keysym.sym;
    uint16_t mod = event.key.keysym.mod;
    if (int16_t s = extended_scan(sym, mod)) {
      keys.push_back({0, s});
    } else if (WindowKey k = plain_key(sym, mod); k.code != 0 || k.scan != 0) {
      keys.push_back(k);
    } else if (other_key(sym)) {
      keys.push_back({0, scan::other});
    }
  }
  return keys;
}

}  // namespace platform
