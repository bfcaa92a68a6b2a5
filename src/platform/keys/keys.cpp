#include "platform/keys/keys.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint8_t esc = 0x1b;
constexpr char32_t replacement = 0xfffd;

DecodedKey key(size_t length, int16_t code, int16_t scan_code = 0) {
  return {DecodedKey::Status::key, length, code, scan_code, {}};
}

DecodedKey reply(size_t length) { return {DecodedKey::Status::reply, length, 0, 0, {}}; }

DecodedKey extended(size_t length, int16_t scan_code) { return key(length, 0, scan_code); }

// The button byte of a mouse report, as both forms give it (the X10 form
// less 32): the button in its low two bits and bits 6 and 7, the modifiers
// in bits 2 to 4, a move in bit 5.
MouseEvent mouse_of(int b, int column, int row) {
  MouseEvent m;
  m.button = static_cast<int16_t>((b & 3) + (b & 128 ? 8 : b & 64 ? 4 : 0));
  m.shift = b & 4;
  m.alt = b & 8;
  m.ctrl = b & 16;
  m.action = b & 32 ? MouseEvent::Action::motion : MouseEvent::Action::press;
  m.column = static_cast<int16_t>(column);
  m.row = static_cast<int16_t>(row);
  return m;
}

DecodedKey mouse(size_t length, const MouseEvent& m) {
  return {DecodedKey::Status::mouse, length, 0, 0, m};
}

// The parameters of ESC [ < b ; x ; y M (or m), between the < and the
// final: three numbers. False for anything else.
bool sgr_mouse_numbers(std::span<const uint8_t> params, int (&n)[3]) {
  int count = 0;
  n[0] = n[1] = n[2] = 0;
  bool digits = false;
  for (uint8_t c : params) {
    if (c == ';') {
      if (!digits || ++count > 2) return false;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      if (n[count] < 100000) n[count] = n[count] * 10 + (c - '0');
      digits = true;
    } else {
      return false;
    }
  }
  return digits && count == 2;
}

// A cell of a mouse report, counted from 1 in the report, from 0 here.
int cell(int reported) { return std::clamp(reported - 1, 0, 32767); }

// The final letter of ESC [ ... x or ESC O x.
int16_t letter_scan(uint8_t c) {
  switch (c) {
    case 'A': return scan::up;
    case 'B': return scan::down;
    case 'C': return scan::right;
    case 'D': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'E': case 'G': return scan::keypad_5;  // xterm's and the Linux console's forms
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

// ESC [ or ESC O and nothing after them, when nothing more comes: Alt with
// [ or O, as a terminal sends those keys.
DecodedKey alt_bracket(std::span<const uint8_t> b) { return key(2, b[1]); }

DecodedKey decode_csi(std::span<const uint8_t> b, bool complete) {
  if (b.size() == 2) return complete ? alt_bracket(b) : DecodedKey{};
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (b[2] == '[') {
    if (b.size() < 4) return complete ? key(3, esc) : DecodedKey{};
    if (b[3] >= 'A' && b[3] <= 'E') return extended(4, static_cast<int16_t>(scan::f1 + (b[3] - 'A')));
    return key(4, esc);
  }
  // The X10 form of a mouse report: ESC [ M, then the button, the column
  // and the row, each a byte 32 above its value (the cells from 1). Without
  // those three bytes it is the Escape key, as any sequence of no key.
  if (b[2] == 'M') {
    if (b.size() < 6) return complete ? key(3, esc) : DecodedKey{};
    if (b[3] < 32 || b[4] < 32 || b[5] < 32) return key(3, esc);
    MouseEvent m = mouse_of(b[3] - 32, cell(b[4] - 32), cell(b[5] - 32));
    if (m.button == 3 && m.action == MouseEvent::Action::press) m.action = MouseEvent::Action::release;
    return mouse(6, m);
  }
  // ESC [ parameters final: the first parameter names the key, any further
  // ones (modifiers) are ignored. A sequence of no key of ours is Escape.
  // A mouse report in the SGR form is ESC [ < button ; column ; row, then M
  // (pressed, or moved) or m (released). Answers to questions are no keys:
  // those with a private marker (the device attributes ESC [ ? ... c, the
  // sixel geometry ESC [ ? ... S) and the sizes ESC [ ... t.
  bool marked = b[2] >= '<' && b[2] <= '?';
  int first = 0;
  bool in_first = true;
  for (size_t i = 2; i < b.size(); i++) {
    uint8_t c = b[i];
    if (c >= 0x40 && c <= 0x7e) {
      int n[3];
      if (b[2] == '<' && (c == 'M' || c == 'm') && sgr_mouse_numbers(b.subspan(3, i - 3), n)) {
        MouseEvent m = mouse_of(n[0], cell(n[1]), cell(n[2]));
        if (c == 'm') m.action = MouseEvent::Action::release;
        return mouse(i + 1, m);
      }
      if (marked || c == 't') return reply(i + 1);
      // A report of focus (ESC [ I, ESC [ O), asked for inside tmux.
      if (i == 2 && (c == 'I' || c == 'O')) return reply(3);
      int16_t s = c == '~' ? tilde_scan(first) : letter_scan(c);
      return s != 0 ? extended(i + 1, s) : key(i + 1, esc);
    }
    if (c < 0x20 || c > 0x3f) return key(i, esc);  // not a sequence after all: Escape, so far
    if (c == ';') in_first = false;
    if (in_first && c >= '0' && c <= '9' && first < 1000) first = first * 10 + (c - '0');
  }
  return complete ? key(b.size(), esc) : DecodedKey{};
}

DecodedKey decode_ss3(std::span<const uint8_t> b, bool complete) {
  if (b.size() < 3) return complete ? alt_bracket(b) : DecodedKey{};
  int16_t s = letter_scan(b[2]);
  return s != 0 ? extended(3, s) : key(3, esc);
}

// A key that does not begin with Escape: a byte, or a UTF-8 character.
DecodedKey decode_plain(std::span<const uint8_t> b, bool complete, bool utf8) {
  if (b[0] == 0) return extended(1, scan::ctrl_2);  // as the PC reports a character 0
  if (b[0] < 0x80 || !utf8) return key(1, b[0]);
  DecodedCharacter d = decode_utf8(b, complete);
  if (d.length == 0) return {};
  return key(d.length, code_of_character(d.c));
}

// The length of ESC _ (a graphics reply), ESC P or ESC ] with its text, to
// ESC \ (or, after ESC ], a BEL): a terminal's answer. 0 while it has not
// ended in what came; broken where another control character (a line end)
// comes first, as no answer holds one.
constexpr size_t string_unended = 0;
constexpr size_t string_broken = static_cast<size_t>(-1);
size_t string_length(std::span<const uint8_t> b) {
  for (size_t i = 2; i < b.size(); i++) {
    if (b[i] == 0x07 && b[1] == ']') return i + 1;
    if (b[i] == esc) {
      if (i + 1 >= b.size()) return string_unended;
      return b[i + 1] == '\\' ? i + 2 : string_broken;
    }
    if (b[i] < 0x20) return string_broken;
  }
  return string_unended;
}

DecodedKey decode(std::span<const uint8_t> b, bool complete, bool utf8, bool alt_allowed) {
  if (b.empty()) return {};
  if (b[0] != esc) return decode_plain(b, complete, utf8);
  if (b.size() < 2) return complete ? key(1, esc) : DecodedKey{};
  if (b[1] == '[') return decode_csi(b, complete);
  if (b[1] == 'O') return decode_ss3(b, complete);
  // Cut short by the end of what came, or broken, a string is Alt with its
  // first key.
  if (b[1] == '_' || b[1] == 'P' || b[1] == ']') {
    size_t n = string_length(b);
    if (n != string_unended && n != string_broken) return reply(n);
    if (n == string_unended && !complete) return {};
  }
  if (!alt_allowed) return key(1, esc);
  // Alt with a key: Escape, then that key. Its codes are the key's own. An
  // answer or a mouse report after an Escape is no key: the Escape stands
  // alone.
  DecodedKey k = decode(b.subspan(1), complete, utf8, false);
  if (k.status == DecodedKey::Status::need_more) return k;
  if (k.status != DecodedKey::Status::key) return key(1, esc);
  return key(k.length + 1, k.code, k.scan);
}

}  // namespace

int16_t code_of_character(char32_t c) { return c <= 0xff ? static_cast<int16_t>(c) : no_latin1_code; }

DecodedCharacter decode_utf8(std::span<const uint8_t> b, bool complete) {
  if (b.empty()) return {};
  uint8_t lead = b[0];
  if (lead < 0x80) return {lead, 1};
  size_t length;
  char32_t c;
  uint8_t low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, c = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, c = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return {replacement, 1};
  }
  for (size_t i = 1; i < length; i++) {
    if (i >= b.size()) return complete ? DecodedCharacter{replacement, i} : DecodedCharacter{};
    uint8_t next = b[i];
    if (next < low || next > high) return {replacement, i};
    low = 0x80, high = 0xbf;
    c = c << 6 | (next & 0x3f);
  }
  return {c, length};
}

DecodedKey decode_terminal_key(std::span<const uint8_t> b, bool complete, bool utf8) {
  return decode(b, complete, utf8, true);
}

}  // namespace platform
