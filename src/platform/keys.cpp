#include "platform/keys.h"

namespace platform {
namespace {

constexpr uint8_t esc = 0x1b;

DecodedKey key(size_t length, int16_t code, int16_t scan_code = 0) {
  return {DecodedKey::Status::key, length, code, scan_code};
}

DecodedKey extended(size_t length, int16_t scan_code) { return key(length, 0, scan_code); }

// The final letter of ESC [ ... x or ESC O x.
int16_t letter_scan(uint8_t c) {
  switch (c) {
    case 'A': return scan::up;
    case 'B': return scan::down;
    case 'C': return scan::right;
    case 'D': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<int16_t>(scan::f1 + (c - 'P'));
    default: return 0;
  }
}

// The number before the ~ of ESC [ n ~ (or ESC [ n ; modifiers ~).
int16_t tilde_scan(int n) {
  switch (n) {
    case 1: case 7: return scan::home;
    case 2: return scan::insert;
    case 3: return scan::del;
    case 4: case 8: return scan::end;
    case 5: return scan::page_up;
    case 6: return scan::page_down;
    case 11: case 12: case 13: case 14: case 15: return static_cast<int16_t>(scan::f1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<int16_t>(scan::f1 + 5 + (n - 17));
    case 23: return scan::f11;
    case 24: return scan::f12;
    default: return 0;
  }
}

DecodedKey decode_csi(std::span<const uint8_t> b, bool complete) {
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (b.size() >= 3 && b[2] == '[') {
    if (b.size() < 4) return complete ? key(1, esc) : DecodedKey{};
    if (b[3] >= 'A' && b[3] <= 'E') return extended(4, static_cast<int16_t>(scan::f1 + (b[3] - 'A')));
    return key(4, esc);
  }
  // ESC [ parameters final: the first parameter names the key, any further
  // ones (modifiers) are ignored.
  int first = 0;
  bool in_first = true;
  for (size_t i = 2; i < b.size(); i++) {
    uint8_t c = b[i];
    if (c >= 0x40 && c <= 0x7e) {
      int16_t s = c == '~' ? tilde_scan(first) : letter_scan(c);
      return s != 0 ? extended(i + 1, s) : key(i + 1, esc);
    }
    if (c < 0x20 || c > 0x3f) return key(1, esc);  // not a sequence after all
    if (c == ';') in_first = false;
    if (in_first && c >= '0' && c <= '9' && first < 1000) first = first * 10 + (c - '0');
  }
  return complete ? key(1, esc) : DecodedKey{};
}

DecodedKey decode_ss3(std::span<const uint8_t> b, bool complete) {
  if (b.size() < 3) return complete ? key(1, esc) : DecodedKey{};
  int16_t s = letter_scan(b[2]);
  return s != 0 ? extended(3, s) : key(3, esc);
}

}  // namespace

DecodedKey decode_terminal_key(std::span<const uint8_t> b, bool complete) {
  if (b.empty()) return {};
  if (b[0] != esc) return key(1, b[0]);
  if (b.size() < 2) return complete ? key(1, esc) : DecodedKey{};
  if (b[1] == '[') return decode_csi(b, complete);
  if (b[1] == 'O') return decode_ss3(b, complete);
  return key(1, esc);
}

}  // namespace platform
