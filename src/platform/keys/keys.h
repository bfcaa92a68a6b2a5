// The keys' room: the one queue of whole keys (key_queue.h) behind getch
// and kbhit, which the run's one wait (platform/run.h) fills from the
// terminal and the window; the key codes and the decoding of what a
// terminal sends (this header); the window's keys (keys_sdl.h). It
// includes no other room.
//
// Key codes as the program sees them: a byte for an ordinary key, and for a
// function or cursor key a 0 followed by its PC scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

namespace scan {
inline constexpr int16_t ctrl_2 = 3;  // Ctrl-2 (Ctrl-@, Ctrl-Space): the key whose character is 0
inline constexpr int16_t f1 = 59;     // F1 to F10 are 59 to 68
inline constexpr int16_t f11 = 133;
inline constexpr int16_t f12 = 134;
inline constexpr int16_t home = 71;
inline constexpr int16_t up = 72;
inline constexpr int16_t page_up = 73;
inline constexpr int16_t left = 75;
inline constexpr int16_t keypad_5 = 76;  // the keypad's middle key without Num Lock
inline constexpr int16_t right = 77;
inline constexpr int16_t end = 79;
inline constexpr int16_t down = 80;
inline constexpr int16_t page_down = 81;
inline constexpr int16_t insert = 82;
inline constexpr int16_t del = 83;
// Keys the PC keyboard reports no code for, given codes of their own above
// every code it does report.
inline constexpr int16_t print_screen = 200;
inline constexpr int16_t pause = 201;
inline constexpr int16_t menu = 202;
inline constexpr int16_t other = 255;  // any other key without a character
}  // namespace scan

// The code of a character typed as UTF-8: its Latin-1 code where it has
// one, else this one.
inline constexpr int16_t no_latin1_code = '?';
int16_t code_of_character(char32_t c);

// The first character of UTF-8 text. A sequence that is not well-formed
// gives U+FFFD and the length of its longest well-formed start (at least
// one byte), as a decoder replaces it. Without complete, a sequence that
// may go on in bytes not yet seen gives length 0.
struct DecodedCharacter {
  char32_t c = 0;
  size_t length = 0;
};
DecodedCharacter decode_utf8(std::span<const uint8_t> bytes, bool complete);

// What the terminal reports of its mouse, where mouse reporting is on (left
// on by another program, say): a button pressed or released, or the mouse
// moved, over a cell. One event, never a key.
struct MouseEvent {
  enum class Action : uint8_t { press, release, motion };
  Action action = Action::press;
  // 0 left, 1 middle, 2 right; 3 none (a move with no button held, or a
  // release in the X10 form, which does not say which); 4 to 7 the wheel
  // (up, down, left, right); 8 to 11 further buttons.
  int16_t button = 0;
  bool shift = false, alt = false, ctrl = false;
  int16_t column = 0, row = 0;  // the cell, from 0 at the upper left
  bool operator==(const MouseEvent&) const = default;
};

struct DecodedKey {
  // What the first bytes are. Whole:
  //   key      a key, its codes in code and scan;
  //   reply    a terminal's answer to a question (its device attributes,
  //            its sizes, a graphics reply), which no key sends;
  //   mouse    a report of the mouse, in mouse;
  //   unknown  a sequence of no key of ours (an unknown final, a form of
  //            keys not read, a mark of a paste);
  //   paste    the start of a paste (ESC [ 200 ~): its text, to the end of
  //            the paste (ESC [ 201 ~), goes with it.
  // Only a key is taken as one; the others are dropped whole. Not yet whole:
  //   need_more  a sequence begun (ESC [, ESC O, ESC ], ESC P or ESC _ has
  //              come), or a character: its rest is awaited long, as a slow
  //              line may split it;
  //   pending    a lone Escape (or two): the Escape key unless more comes
  //              at once, as a short wait tells.
  enum class Status { key, reply, mouse, unknown, paste, need_more, pending } status = Status::pending;
  size_t length = 0;  // bytes it takes, where whole
  int16_t code = 0;   // the first code of the key
  int16_t scan = 0;   // the second code, after a code of 0; else 0
  MouseEvent mouse;
};

// Decodes the first key of bytes typed on a terminal (both the ESC [ and the
// ESC O forms of its sequences). Every key is whole: a UTF-8 character
// (where utf8 is set, else each byte is a key), Escape followed by a key
// (Alt with that key, which gives the key's own codes), a sequence of a key.
// With complete set, no more bytes are coming: a lone Escape is the Escape
// key, and a sequence cut short or broken by a byte that no sequence holds
// is Alt with the key of its second byte (then the keys of the bytes after
// it). A terminal's answer or a mouse report is never part of a key: after
// an Escape it is Escape, then it.
DecodedKey decode_terminal_key(std::span<const uint8_t> bytes, bool complete, bool utf8 = true);

}  // namespace platform
