// Key codes as the program sees them: a byte for an ordinary key, and for a
// function or cursor key a 0 followed by its PC scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

namespace scan {
inline constexpr int16_t f1 = 59;  // F1 to F10 are 59 to 68
inline constexpr int16_t f11 = 133;
inline constexpr int16_t f12 = 134;
inline constexpr int16_t home = 71;
inline constexpr int16_t up = 72;
inline constexpr int16_t page_up = 73;
inline constexpr int16_t left = 75;
inline constexpr int16_t right = 77;
inline constexpr int16_t end = 79;
inline constexpr int16_t down = 80;
inline constexpr int16_t page_down = 81;
inline constexpr int16_t insert = 82;
inline constexpr int16_t del = 83;
}  // namespace scan

struct DecodedKey {
  enum class Status { key, need_more } status = Status::need_more;
  size_t length = 0;  // bytes the key takes
  int16_t code = 0;   // the first code of the key
  int16_t scan = 0;   // the second code, after a code of 0; else 0
};

// Decodes the first key of bytes typed on a terminal (both the ESC [ and the
// ESC O forms of its sequences). With complete set, no more bytes are coming
// soon, so a lone Escape, or the start of a sequence, is the Escape key.
DecodedKey decode_terminal_key(std::span<const uint8_t> bytes, bool complete);

}  // namespace platform
