#include "platform/keys/keys.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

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

DecodedKey unknown(size_t length) { return {DecodedKey::Status::unknown, length, 0, 0, {}}; }
DecodedKey need_more() { return {DecodedKey::Status::need_more, 0, 0, 0, {}}; }
DecodedKey pending() { return {DecodedKey::Status::pending, 0, 0, 0, {}}; }

// The bytes of a sequence after ESC [: parameters, then intermediates, then
// the final.
bool parameter_byte(uint8_t c) { return c >= 0x30 && c <= 0x3f; }
bool intermediate_byte(uint8_t c) { return c >= 0x20 && c <= 0x2f; }
bool final_byte(uint8_t c) { return c >= 0x40 && c <= 0x7e; }

// The keys that sequences stand for, by their form: ESC, then [ or O and
// the final (any parameters, the modifiers, left out), or [ and the first
// parameter and ~, or the Linux console's [ [ and the final.
struct SequenceKey {
  char form[5];
  int16_t code;  // the key's code; 0 for a function or cursor key
  int16_t scan;
};
constexpr SequenceKey sequence_keys[] = {
    {"[A", 0, scan::up},       {"OA", 0, scan::up},       {"[B", 0, scan::down},  {"OB", 0, scan::down},
    {"[C", 0, scan::right},    {"OC", 0, scan::right},    {"[D", 0, scan::left},  {"OD", 0, scan::left},
    {"[H", 0, scan::home},     {"OH", 0, scan::home},     {"[F", 0, scan::end},   {"OF", 0, scan::end},
    // the keypad's middle key, in xterm's and in the Linux console's form
    {"[E", 0, scan::keypad_5}, {"OE", 0, scan::keypad_5}, {"[G", 0, scan::keypad_5}, {"OG", 0, scan::keypad_5},
    {"[P", 0, scan::f1},       {"OP", 0, scan::f1},       {"[Q", 0, scan::f1 + 1},   {"OQ", 0, scan::f1 + 1},
    {"[R", 0, scan::f1 + 2},   {"OR", 0, scan::f1 + 2},   {"[S", 0, scan::f1 + 3},   {"OS", 0, scan::f1 + 3},
    {"[[A", 0, scan::f1},      {"[[B", 0, scan::f1 + 1},  {"[[C", 0, scan::f1 + 2},  {"[[D", 0, scan::f1 + 3},
    {"[[E", 0, scan::f1 + 4},
    {"[1~", 0, scan::home},    {"[7~", 0, scan::home},    {"[2~", 0, scan::insert},  {"[3~", 0, scan::del},
    {"[4~", 0, scan::end},     {"[8~", 0, scan::end},     {"[5~", 0, scan::page_up}, {"[6~", 0, scan::page_down},
    {"[11~", 0, scan::f1},     {"[12~", 0, scan::f1 + 1}, {"[13~", 0, scan::f1 + 2}, {"[14~", 0, scan::f1 + 3},
    {"[15~", 0, scan::f1 + 4}, {"[17~", 0, scan::f1 + 5}, {"[18~", 0, scan::f1 + 6}, {"[19~", 0, scan::f1 + 7},
    {"[20~", 0, scan::f1 + 8}, {"[21~", 0, scan::f1 + 9}, {"[23~", 0, scan::f11},    {"[24~", 0, scan::f12},
    // the keypad where the terminal was left sending its application keys
    {"Op", '0', 0}, {"Oq", '1', 0}, {"Or", '2', 0}, {"Os", '3', 0}, {"Ot", '4', 0}, {"Ou", '5', 0},
    {"Ov", '6', 0}, {"Ow", '7', 0}, {"Ox", '8', 0}, {"Oy", '9', 0}, {"Oj", '*', 0}, {"Ok", '+', 0},
    {"Ol", ',', 0}, {"Om", '-', 0}, {"On", '.', 0}, {"Oo", '/', 0}, {"OM", '\r', 0}, {"OX", '=', 0},
};

// A whole sequence of length bytes, in its form: its key, or no key of ours.
DecodedKey known(size_t length, std::string_view form) {
  for (const SequenceKey& k : sequence_keys)
    if (std::string_view(k.form) == form) return key(length, k.code, k.scan);
  return unknown(length);
}

// ESC [ number ~, whole in length bytes.
DecodedKey known_number(size_t length, int number) {
  char form[16];
  std::snprintf(form, sizeof form, "[%d~", number);
  return known(length, form);
}

// A sequence cut short (no more bytes are coming), or broken by a byte
// that no sequence holds: no sequence after all, but Alt with the key of
// its second byte (ESC [ alone is Alt-[), and the bytes after them keys of
// their own.
DecodedKey cut_short(std::span<const uint8_t> b) { return key(2, b[1]); }

// The number of the first parameter: its digits up to the first other byte.
int first_number(std::span<const uint8_t> params) {
  int n = 0;
  for (uint8_t c : params) {
    if (c < '0' || c > '9') break;
    if (n < 10000) n = n * 10 + (c - '0');
  }
  return n;
}

constexpr int paste_start = 200;

DecodedKey decode_csi(std::span<const uint8_t> b, bool complete) {
  if (b.size() == 2) return complete ? cut_short(b) : need_more();
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (b[2] == '[') {
    if (b.size() < 4) return complete ? cut_short(b) : need_more();
    if (!final_byte(b[3])) return cut_short(b);
    const char form[] = {'[', '[', static_cast<char>(b[3])};
    return known(4, {form, sizeof form});
  }
  // The X10 form of a mouse report: ESC [ M, then the button, the column
  // and the row, each a byte 32 above its value (the cells from 1). Without
  // those three bytes it is the sequence ESC [ M of no key.
  if (b[2] == 'M') {
    if (b.size() < 6) return complete ? unknown(3) : need_more();
    if (b[3] < 32 || b[4] < 32 || b[5] < 32) return unknown(3);
    MouseEvent m = mouse_of(b[3] - 32, cell(b[4] - 32), cell(b[5] - 32));
    if (m.button == 3 && m.action == MouseEvent::Action::press) m.action = MouseEvent::Action::release;
    return mouse(6, m);
  }
  size_t i = 2;
  while (i < b.size() && parameter_byte(b[i])) i++;
  std::span<const uint8_t> params = b.subspan(2, i - 2);
  // rxvt's keys with Shift, ESC [ n $, end where an intermediate byte
  // would begin.
  bool digits = std::all_of(params.begin(), params.end(), [](uint8_t c) { return c >= '0' && c <= '9'; });
  if (i < b.size() && b[i] == '$' && !params.empty() && digits)
    return known_number(i + 1, first_number(params));
  size_t intermediates = i;
  while (i < b.size() && intermediate_byte(b[i])) i++;
  if (i == b.size()) return complete ? cut_short(b) : need_more();
  if (!final_byte(b[i])) return cut_short(b);
  uint8_t final = b[i];
  size_t length = i + 1;
  // A mouse report in the SGR form is ESC [ < button ; column ; row, then M
  // (pressed, or moved) or m (released). Answers to questions are no keys:
  // those with a private marker (the device attributes ESC [ ? ... c, the
  // sixel geometry ESC [ ? ... S) and the sizes ESC [ ... t.
  int n[3];
  if (b[2] == '<' && (final == 'M' || final == 'm') && intermediates == i && sgr_mouse_numbers(params.subspan(1), n)) {
    MouseEvent m = mouse_of(n[0], cell(n[1]), cell(n[2]));
    if (final == 'm') m.action = MouseEvent::Action::release;
    return mouse(length, m);
  }
  if ((b[2] >= '<' && b[2] <= '?') || final == 't') return reply(length);
  // A report of focus (ESC [ I, ESC [ O), asked for inside tmux.
  if (length == 3 && (final == 'I' || final == 'O')) return reply(3);
  if (intermediates != i) return unknown(length);
  // ESC [ parameters final: the first parameter names the key of ~ (and of
  // rxvt's ^ and @, with Ctrl), any further ones (modifiers) are ignored.
  int first = first_number(params);
  if (final == '~' && first == paste_start) return {DecodedKey::Status::paste, length, 0, 0, {}};
  if (final == '~' || final == '^' || final == '@') return known_number(length, first);
  const char form[] = {'[', static_cast<char>(final)};
  return known(length, {form, sizeof form});
}

DecodedKey decode_ss3(std::span<const uint8_t> b, bool complete) {
  size_t i = 2;
  while (i < b.size() && parameter_byte(b[i])) i++;
  if (i == b.size()) return complete ? cut_short(b) : need_more();
  if (!final_byte(b[i])) return cut_short(b);
  const char form[] = {'O', static_cast<char>(b[i])};
  return known(i + 1, {form, sizeof form});
}

// A key that does not begin with Escape: a byte, or a UTF-8 character.
DecodedKey decode_plain(std::span<const uint8_t> b, bool complete, bool utf8) {
  if (b[0] == 0) return extended(1, scan::ctrl_2);  // as the PC reports a character 0
  if (b[0] < 0x80 || !utf8) return key(1, b[0]);
  DecodedCharacter d = decode_utf8(b, complete);
  if (d.length == 0) return need_more();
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
  if (b.empty()) return pending();
  if (b[0] != esc) return decode_plain(b, complete, utf8);
  if (b.size() < 2) return complete ? key(1, esc) : pending();
  if (b[1] == '[') return decode_csi(b, complete);
  if (b[1] == 'O') return decode_ss3(b, complete);
  // Cut short by the end of what came, or broken, a string is Alt with its
  // first key.
  if (b[1] == '_' || b[1] == 'P' || b[1] == ']') {
    size_t n = string_length(b);
    if (n != string_unended && n != string_broken) return reply(n);
    if (n == string_unended && !complete) return need_more();
  }
  if (!alt_allowed) return key(1, esc);
  // Alt with a key: Escape, then that key. Its codes are the key's own; a
  // key of no code of ours is no key with Alt either. An answer, a mouse
  // report or a paste after an Escape is no key: the Escape stands alone.
  DecodedKey k = decode(b.subspan(1), complete, utf8, false);
  switch (k.status) {
    case DecodedKey::Status::need_more:
    case DecodedKey::Status::pending: return k;
    case DecodedKey::Status::key: return key(k.length + 1, k.code, k.scan);
    case DecodedKey::Status::unknown: return unknown(k.length + 1);
    default: return key(1, esc);
  }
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
