#include "platform/reads/reader.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace platform {
namespace {

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space, line ends included; false at the end of input.
bool skip_space(ByteSource& in) {
  while (is_space(in.peek())) in.take();
  int c = in.peek();
  return c != -1 && c != end_of_input_byte;
}

// Takes an optional sign; true when it was a minus.
bool take_sign(ByteSource& in) {
  int c = in.peek();
  if (c != '+' && c != '-') return false;
  in.take();
  return c == '-';
}

void take_digits(ByteSource& in, std::string& into) {
  while (is_digit(in.peek())) {
    into.push_back(static_cast<char>(in.peek()));
    in.take();
  }
}

// INF or NAN, in capitals, right after a sign.
int read_special(ByteSource& in, bool negative, double* value) {
  const char* word = in.peek() == 'I' ? "INF" : "NAN";
  for (const char* p = word; *p; p++) {
    if (in.peek() != *p) return read_failed;
    in.take();
  }
  double v = word[0] == 'I' ? std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::quiet_NaN();
  *value = negative ? -v : v;
  return read_stored;
}

int digit_value(int c, int base) {
  int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
  return d < base ? d : -1;
}

}  // namespace

int read_double(ByteSource& in, double* value, bool* beyond) {
  if (beyond) *beyond = false;
  if (!skip_space(in)) return read_end;
  bool sign = in.peek() == '+' || in.peek() == '-';
  bool negative = take_sign(in);
  if (sign && (in.peek() == 'I' || in.peek() == 'N')) return read_special(in, negative, value);

  std::string number = negative ? "-" : "";
  take_digits(in, number);
  size_t digits = number.size() - (negative ? 1 : 0);
  if (in.peek() == '.') {
    number.push_back('.');
    in.take();
    size_t before = number.size();
    take_digits(in, number);
    digits += number.size() - before;
  }
  if (digits == 0) return read_failed;

  // An exponent counts only with its digits; "1e" alone is the number 1.
  if (in.peek() == 'e' || in.peek() == 'E') {
    in.take();
    std::string exponent = take_sign(in) ? "e-" : "e";
    size_t before = exponent.size();
    take_digits(in, exponent);
    if (exponent.size() > before) number += exponent;
  }

  // Rounded to the nearest double: a tiny magnitude to a subnormal or to
  // zero (signed) as a matter of course, a huge one to infinity, which the
  // read makes the largest double.
  double v = std::strtod(number.c_str(), nullptr);
  if (beyond) *beyond = std::isinf(v);
  if (std::isinf(v)) v = std::copysign(DBL_MAX, v);
  *value = v;
  return read_stored;
}

int read_int16(ByteSource& in, int16_t* value, bool* beyond) {
  if (beyond) *beyond = false;
  if (!skip_space(in)) return read_end;
  bool negative = take_sign(in);
  if (!is_digit(in.peek())) return read_failed;

  int base = 10;
  if (in.peek() == '0') {
    in.take();
    base = 8;
    if (in.peek() == 'x' || in.peek() == 'X') {
      in.take();
      base = 16;
    }
  }
  // 32-bit arithmetic, wrapping as the 32-bit value does; beside it the
  // magnitude itself, followed no further than past 32768.
  uint32_t v = 0;
  uint32_t magnitude = 0;
  for (int d; (d = digit_value(in.peek(), base)) >= 0; in.take()) {
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    if (magnitude <= 32768) magnitude = magnitude * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (beyond) *beyond = magnitude > (negative ? 32768u : 32767u);
  if (negative) v = 0u - v;
  *value = static_cast<int16_t>(static_cast<uint16_t>(v));
  return read_stored;
}

}  // namespace platform
