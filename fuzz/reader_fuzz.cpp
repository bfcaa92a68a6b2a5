// Fuzzes the formatted reads of the dialogue. The first byte chooses the
// format of each of eight reads ("%i" where its bit is set), the rest is
// the input. Besides the sanitizers' checks, every read must do what the
// rules of the reads say: it takes only the characters of its number, from
// the front; a failed read takes nothing but white space; a stored double
// is what the C library makes of the characters taken, with a magnitude
// beyond the range giving the largest double; and the range is told right
// (a decimal that strtod makes infinite, an integer outside 16 bits).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/reads/reader.h"

namespace {

using platform::read_double;
using platform::read_int16;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "reader: %s\n", what);
  std::abort();
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void check_double(std::string_view taken, int result, double value, bool beyond) {
  size_t start = 0;
  while (start < taken.size() && is_space(taken[start])) start++;
  std::string number(taken.substr(start));
  if (result != platform::read_stored) {
    // at most a sign, or the letters of INF or NAN that matched, besides the white space
    if (number.size() > 3) fail("a failed read took a number");
    if (beyond) fail("a failed read beyond the range");
    return;
  }
  if (number.empty()) fail("a stored read took nothing");
  size_t body = number[0] == '+' || number[0] == '-' ? 1 : 0;
  if (body < number.size() && (number[body] == 'I' || number[body] == 'N')) {
    if (number.substr(body) == "INF" ? !std::isinf(value) : !std::isnan(value)) fail("INF or NAN");
    if (std::signbit(value) != (number[0] == '-')) fail("the sign of INF or NAN");
    if (beyond) fail("INF or NAN beyond the range");
    return;
  }
  for (char c : number)
    if (!(c >= '0' && c <= '9') && !std::strchr("+-.eE", c)) fail("a character not of a number taken");
  double expected = std::strtod(number.c_str(), nullptr);
  if (beyond != std::isinf(expected)) fail("the range of a double");
  if (std::isinf(expected)) expected = std::copysign(DBL_MAX, expected);
  if (!(expected == value && std::signbit(expected) == std::signbit(value))) fail("a double other than strtod's");
}

void check_int(std::string_view taken, int result, int16_t value, bool beyond) {
  size_t start = 0;
  while (start < taken.size() && is_space(taken[start])) start++;
  std::string_view number = taken.substr(start);
  if (result != platform::read_stored) {
    if (number.size() > 1) fail("a failed read took a number");
    if (beyond) fail("a failed read beyond the range");
    return;
  }
  // The number again, as the low 32 bits of its value.
  bool negative = number[0] == '-';
  size_t i = number[0] == '+' || number[0] == '-' ? 1 : 0;
  uint32_t base = 10;
  if (i < number.size() && number[i] == '0') {
    base = 8;
    i++;
    if (i < number.size() && (number[i] == 'x' || number[i] == 'X')) base = 16, i++;
  }
  // and its magnitude, as far as it may be told from 32768
  uint32_t v = 0;
  uint64_t magnitude = 0;
  for (; i < number.size(); i++) {
    char c = number[i];
    uint32_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) fail("a digit beyond the base taken");
    v = v * base + d;
    magnitude = std::min<uint64_t>(magnitude * base + d, 1u << 20);
  }
  if (beyond != (magnitude > (negative ? 32768u : 32767u))) fail("the range of a 16-bit integer");
  if (negative) v = 0u - v;
  if (value != static_cast<int16_t>(static_cast<uint16_t>(v))) fail("an integer other than its low 16 bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned formats = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  platform::StringSource in(text);
  for (int i = 0; i < 8; i++) {
    size_t before = text.size() - in.rest().size();
    int result;
    if (formats >> i & 1) {
      int16_t value = 12345;
      bool beyond = true;
      result = read_int16(in, &value, &beyond);
      if (result != platform::read_stored && value != 12345) fail("a failed read stored");
      check_int(text.substr(before, text.size() - in.rest().size() - before), result, value, beyond);
    } else {
      double value = 12345.0;
      bool beyond = true;
      result = read_double(in, &value, &beyond);
      if (result != platform::read_stored && value != 12345.0) fail("a failed read stored");
      check_double(text.substr(before, text.size() - in.rest().size() - before), result, value, beyond);
    }
    if (result == platform::read_end) {
      std::string_view rest = in.rest();
      if (!rest.empty() && rest[0] != platform::end_of_input_byte) fail("end of input before its end");
    }
    if (result != platform::read_stored && result != platform::read_failed && result != platform::read_end)
      fail("a result that scanf does not give");
  }
  return 0;
}
