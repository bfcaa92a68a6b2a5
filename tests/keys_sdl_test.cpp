// Keys typed in the window, as the codes the program sees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/keys/keys.h"
#include "platform/keys/keys_sdl.h"

namespace {

using platform::WindowKey;
namespace scan = platform::scan;

// A press is built by hand, so no window or event pump is needed. Keycode, scancode and modifiers
// all travel in the one event, and a case differs from the next only in the two arguments.
SDL_Event key_down(SDL_Keycode sym, uint16_t mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = sym;
  // Looked up from the keycode in SDL's current key map, so both fields name the same key
  // whichever of them is read.
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  // A bit mask: Ctrl+Shift+C passes two flags joined by OR. SDL's own modifier state is not set
  // here, so a case's modifiers show up nowhere but in the event.
  e.key.keysym.mod = mod;
  return e;
}

// Stands for characters already composed by the keyboard layout or an input method, which SDL
// delivers apart from the key press.
SDL_Event text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The copy is cut by bytes, not characters: a string longer than the field could end inside a
  // UTF-8 sequence. The longest case below has six bytes and fits.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

// Keys with a character code and a zero scan, in the order given. The list is of int so that
// letters, numbers and named constants mix; the cast is then needed, as braces refuse to narrow an
// int.
std::vector<WindowKey> codes(std::initializer_list<int> list) {
  std::vector<WindowKey> keys;
  for (int c : list) keys.push_back({static_cast<int16_t>(c), 0});
  return keys;
}

// One key, not two: the inner braces are a single WindowKey whose zero code says that the scan
// tells which key it is. F1 is thus {0, 59}.
std::vector<WindowKey> extended(int16_t s) { return {{0, s}}; }

// An empty list of keys is an expectation too: the press must give nothing.
struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  uint16_t mod;
  std::vector<WindowKey> keys;
};

// Cases called text expect no key because the character comes in a text event of its own; giving
// it here as well would type it twice. A letter with Ctrl gives its place in the alphabet, C 3 and
// Z 26, whatever Shift or Caps Lock say. F1 to F10 run from 59 to 68, but F11 goes on at 133.
TEST(WindowKeys, KeyPresses) {
  // No single mask yields the Ctrl rows: '[' is 0x5b and its low five bits are 27, but '/' is
  // 0x2f, whose low bits are 15, while 31 is expected.
  const std::vector<KeyCase> cases = {
      {"Enter", SDLK_RETURN, KMOD_NONE, codes({13})},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, codes({13})},
      {"Escape", SDLK_ESCAPE, KMOD_NONE, codes({27})},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, codes({8})},
      {"Tab", SDLK_TAB, KMOD_NONE, codes({9})},
      {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, codes({9})},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, codes({1})},
      {"Ctrl+C", SDLK_c, KMOD_RCTRL, codes({3})},
      {"Ctrl+Shift+C", SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, codes({3})},
      {"Ctrl+Z", SDLK_z, KMOD_LCTRL | KMOD_CAPS, codes({26})},
      {"AltGr (Ctrl+Alt) with a letter is text", SDLK_q, KMOD_LCTRL | KMOD_RALT, {}},
      {"a letter alone is text", SDLK_a, KMOD_NONE, {}},
      {"a digit alone is text", SDLK_7, KMOD_NONE, {}},
      {"Space is text", SDLK_SPACE, KMOD_NONE, {}},
      // Ctrl with a key of a control character: that character, as a
      // terminal sends it; with the other keys, text
      {"Ctrl+2", SDLK_2, KMOD_LCTRL, extended(scan::ctrl_2)},
      {"Ctrl+Space", SDLK_SPACE, KMOD_RCTRL, extended(scan::ctrl_2)},
      {"Ctrl+[", SDLK_LEFTBRACKET, KMOD_LCTRL, codes({27})},
      {"Ctrl+3", SDLK_3, KMOD_LCTRL, codes({27})},
      {"Ctrl+\\", SDLK_BACKSLASH, KMOD_LCTRL, codes({28})},
      {"Ctrl+]", SDLK_RIGHTBRACKET, KMOD_LCTRL, codes({29})},
      {"Ctrl+6", SDLK_6, KMOD_LCTRL, codes({30})},
      {"Ctrl+/", SDLK_SLASH, KMOD_LCTRL, codes({31})},
      {"Ctrl+8", SDLK_8, KMOD_LCTRL, codes({127})},
      {"Ctrl+1 is text", SDLK_1, KMOD_LCTRL, {}},
      {"Ctrl+minus is text", SDLK_MINUS, KMOD_LCTRL, {}},
      {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, {}},
      {"Ctrl alone", SDLK_LCTRL, KMOD_LCTRL, {}},
      {"Up", SDLK_UP, KMOD_NONE, extended(scan::up)},
      {"Down", SDLK_DOWN, KMOD_NONE, extended(scan::down)},
      {"Left", SDLK_LEFT, KMOD_NONE, extended(scan::left)},
      {"Right", SDLK_RIGHT, KMOD_NONE, extended(scan::right)},
      {"Ctrl+Right", SDLK_RIGHT, KMOD_LCTRL, extended(scan::right)},
      {"Home", SDLK_HOME, KMOD_NONE, extended(scan::home)},
      {"End", SDLK_END, KMOD_NONE, extended(scan::end)},
      {"Page Up", SDLK_PAGEUP, KMOD_NONE, extended(scan::page_up)},
      {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, extended(scan::page_down)},
      {"Insert", SDLK_INSERT, KMOD_NONE, extended(scan::insert)},
      {"Delete", SDLK_DELETE, KMOD_NONE, extended(scan::del)},
      {"F1", SDLK_F1, KMOD_NONE, extended(59)},
      {"F2", SDLK_F2, KMOD_NONE, extended(60)},
      {"F5", SDLK_F5, KMOD_NONE, extended(63)},
      {"F9", SDLK_F9, KMOD_NONE, extended(67)},
      {"F10", SDLK_F10, KMOD_NONE, extended(68)},
      {"F11", SDLK_F11, KMOD_NONE, extended(133)},
      {"F12", SDLK_F12, KMOD_NONE, extended(134)},
      // keys the PC reports no code for: a code of their own
      {"Print Screen", SDLK_PRINTSCREEN, KMOD_NONE, extended(scan::print_screen)},
      {"Pause", SDLK_PAUSE, KMOD_NONE, extended(scan::pause)},
      {"Menu", SDLK_APPLICATION, KMOD_NONE, extended(scan::menu)},
      {"F13", SDLK_F13, KMOD_NONE, extended(scan::other)},
      {"Volume Up", SDLK_VOLUMEUP, KMOD_NONE, extended(scan::other)},
      // modifiers and locks are no keys, on the PC as on a terminal
      {"Windows key", SDLK_LGUI, KMOD_LGUI, {}},
      {"AltGr", SDLK_RALT, KMOD_RALT, {}},
      {"Caps Lock", SDLK_CAPSLOCK, KMOD_CAPS, {}},
      {"Num Lock", SDLK_NUMLOCKCLEAR, KMOD_NONE, {}},
      {"Scroll Lock", SDLK_SCROLLLOCK, KMOD_NONE, {}},
      {"keypad plus is text", SDLK_KP_PLUS, KMOD_NONE, {}},
      {"keypad 8 without Num Lock", SDLK_KP_8, KMOD_NONE, extended(scan::up)},
      {"keypad 2 without Num Lock", SDLK_KP_2, KMOD_NONE, extended(scan::down)},
      {"keypad 4 without Num Lock", SDLK_KP_4, KMOD_NONE, extended(scan::left)},
      {"keypad 6 without Num Lock", SDLK_KP_6, KMOD_NONE, extended(scan::right)},
      {"keypad 7 without Num Lock", SDLK_KP_7, KMOD_NONE, extended(scan::home)},
      {"keypad 1 without Num Lock", SDLK_KP_1, KMOD_NONE, extended(scan::end)},
      {"keypad 9 without Num Lock", SDLK_KP_9, KMOD_NONE, extended(scan::page_up)},
      {"keypad 3 without Num Lock", SDLK_KP_3, KMOD_NONE, extended(scan::page_down)},
      {"keypad 0 without Num Lock", SDLK_KP_0, KMOD_NONE, extended(scan::insert)},
      {"keypad point without Num Lock", SDLK_KP_PERIOD, KMOD_NONE, extended(scan::del)},
      {"keypad 8 with Num Lock is text", SDLK_KP_8, KMOD_NUM, {}},
      {"keypad point with Num Lock is text", SDLK_KP_PERIOD, KMOD_NUM, {}},
      {"keypad 5 without Num Lock", SDLK_KP_5, KMOD_NONE, extended(scan::keypad_5)},
      {"keypad 5 with Num Lock is text", SDLK_KP_5, KMOD_NUM, {}},
  };
  for (const KeyCase& c : cases) {
    // The whole list is compared, so a surplus key fails as a missing one does. A failure prints
    // the case's name and the loop goes on.
    EXPECT_EQ(platform::window_keys(key_down(c.sym, c.mod)), c.keys) << c.name;
  }
}

// Codes are counted by character, not by byte. The bytes c3 a4 carry the bits 3 and 0x24, and 3 *
// 64 + 0x24 is 0xe4; the euro sign lies above 0xff and gets the shared code. The six bytes of the
// mixed case give three keys.
TEST(WindowKeys, TextGivesACodeACharacter) {
  const std::vector<std::pair<const char*, std::vector<WindowKey>>> cases = {
      {"s", codes({'s'})},
      {"S", codes({'S'})},
      {"p", codes({'p'})},
      {" ", codes({' '})},
      {"7", codes({'7'})},
      {"~", codes({'~'})},
      // as on a UTF-8 terminal: its Latin-1 code, else the one code for all others
      {"\xc3\xa4", codes({0xe4})},
      {"\xc3\x9f", codes({0xdf})},
      {"\xe2\x82\xac", codes({platform::no_latin1_code})},
      {"\xf0\x9f\x99\x82", codes({platform::no_latin1_code})},
      {"\xc3\xa4\xe2\x82\xacx", codes({0xe4, platform::no_latin1_code, 'x'})},
      // what an input method commits at once
      {"ab", codes({'a', 'b'})},
      {"", {}},
  };
  for (const auto& [utf8, keys] : cases) {
    // The quotes keep the empty string visible in a failure message.
    EXPECT_EQ(platform::window_keys(text(utf8)), keys) << '"' << utf8 << '"';
  }
}

TEST(WindowKeys, KeyReleasesAndOtherEventsGiveNoKey) {
  // Starts from a press that gives 13 in the table above, so an empty result can come only from
  // the type and state changed next.
  SDL_Event up = key_down(SDLK_RETURN, KMOD_NONE);
  up.type = SDL_KEYUP;
  up.key.state = SDL_RELEASED;
  EXPECT_TRUE(platform::window_keys(up).empty());
  SDL_Event other{};
  other.type = SDL_MOUSEBUTTONDOWN;
  EXPECT_TRUE(platform::window_keys(other).empty());
  // Text still being composed may change before it is committed. It holds an "a" here so that
  // taking it for typed text would show as a key.
  SDL_Event editing{};
  editing.type = SDL_TEXTEDITING;
  std::strcpy(editing.edit.text, "a");
  EXPECT_TRUE(platform::window_keys(editing).empty());
}

}  // namespace
