// The formatted reads of the dialogue, "%lf" and "%i", as tables of inputs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "platform/reads/reader.h"
#include "support/bits.h"

namespace {

using platform::read_double;
using platform::read_end;
using platform::read_failed;
using platform::read_int16;
using platform::read_stored;
using platform::StringSource;

// What stays unread matters as much as the value, because the next read of the same source begins
// there.
struct DoubleCase {
  const char* input;
  int result;
  double value;       // when stored
  const char* rest;   // what stays unread
};

TEST(Reader, Doubles) {
  // A read gives back no character it has accepted: "1ex" stores 1 and leaves only "x", and "+INX"
  // fails with just the "X" left. Infinity needs its sign and capitals. Finite numbers too large
  // stop at DBL_MAX and too small ones become 0. The byte 1a ends the input and stays unread, but
  // after digits it merely ends the number.
  const DoubleCase cases[] = {
      {"1.5e2", read_stored, 150.0, ""},
      {"-.5", read_stored, -0.5, ""},
      {"3\n", read_stored, 3.0, "\n"},
      {"  \n\t 42 rest", read_stored, 42.0, " rest"},
      {"+7.", read_stored, 7.0, ""},
      {"1.5abc", read_stored, 1.5, "abc"},
      {"1e5x", read_stored, 1e5, "x"},
      {"1ex", read_stored, 1.0, "x"},
      {"2E-3;", read_stored, 0.002, ";"},
      {"1e-x", read_stored, 1.0, "x"},
      {"0.1", read_stored, 0.1, ""},
      {"1e999", read_stored, DBL_MAX, ""},
      {"-1e999", read_stored, -DBL_MAX, ""},
      {"1e-400", read_stored, 0.0, ""},
      {"+INF", read_stored, INFINITY, ""},
      {"-INF,", read_stored, -INFINITY, ","},
      {"abc", read_failed, 0, "abc"},
      {"INF", read_failed, 0, "INF"},
      {"+inf", read_failed, 0, "inf"},
      {"+INX", read_failed, 0, "X"},
      {"-", read_failed, 0, ""},
      {"-x", read_failed, 0, "x"},
      {".", read_failed, 0, ""},
      {"", read_end, 0, ""},
      {" \n\n ", read_end, 0, ""},
      {"\x1a" "5", read_end, 0, "\x1a" "5"},
      {"  \x1a", read_end, 0, "\x1a"},
      {"12\x1a", read_stored, 12.0, "\x1a"},
  };
  for (const DoubleCase& c : cases) {
    StringSource in(c.input);
    // A value that no case expects, so that a read which fails or meets the end is seen to leave
    // the variable untouched.
    double v = 12345.0;
    EXPECT_EQ(read_double(in, &v), c.result) << c.input;
    EXPECT_EQ(v, c.result == read_stored ? c.value : 12345.0) << c.input;
    EXPECT_EQ(in.rest(), c.rest) << c.input;
  }
}

// These stand apart from the table because a NaN equals nothing, itself included, and EXPECT_EQ
// would fail on it.
TEST(Reader, NotANumberKeepsItsSign) {
  StringSource in("-NAN +NAN");
  double v = 0;
  ASSERT_EQ(read_double(in, &v), read_stored);
  EXPECT_TRUE(std::isnan(v) && std::signbit(v));
  ASSERT_EQ(read_double(in, &v), read_stored);
  EXPECT_TRUE(std::isnan(v) && !std::signbit(v));
}

TEST(Reader, LongNumbersAreRoundedOnce) {
  // 5000 digits of 1/3 rounds to the double nearest one third.
  std::string digits = "0." + std::string(5000, '3');
  StringSource in(digits);
  double v = 0;
  ASSERT_EQ(read_double(in, &v), read_stored);
  EXPECT_EQ(v, 1.0 / 3.0);
  // Just above the halfway point between 1 and the next double.
  std::string above = "1.00000000000000011102230246251565404236316680908203125" + std::string(3000, '0') + "1";
  StringSource in2(above);
  ASSERT_EQ(read_double(in2, &v), read_stored);
  // The digits before the zeros are exactly 1 + 2^-53, a tie that would round to the even
  // neighbour 1.0. Only the last digit, 3000 zeros later, tips it upwards, so a reader that drops
  // far digits gives 1.0 here.
  EXPECT_EQ(v, 1.0 + DBL_EPSILON);
}

struct IntCase {
  const char* input;
  int result;
  int16_t value;
  const char* rest;
};

TEST(Reader, Integers) {
  // The prefix picks the base: "010" is 8 and "0x64" is 100, while "08" stops before the 8 and
  // stores 0. Numbers too large wrap, first to 32 bits and then to 16: 65537 is 65536 + 1 and
  // gives 1, and -2147483649 becomes 7fffffff, whose low half ffff is -1.
  const IntCase cases[] = {
      {"100", read_stored, 100, ""},
      {"010", read_stored, 8, ""},
      {"0x64", read_stored, 100, ""},
      {"0X7fFf", read_stored, 32767, ""},
      {"08", read_stored, 0, "8"},
      {"099", read_stored, 0, "99"},
      {"-5\n", read_stored, -5, "\n"},
      {"+12x", read_stored, 12, "x"},
      {"0x", read_stored, 0, ""},
      {"0xg", read_stored, 0, "g"},
      {"0x-1", read_stored, 0, "-1"},
      {"32768", read_stored, -32768, ""},
      {"65537", read_stored, 1, ""},
      {"2147483648", read_stored, 0, ""},
      {"-2147483649", read_stored, -1, ""},
      {"4294967296", read_stored, 0, ""},
      {"99999999999", read_stored, static_cast<int16_t>(static_cast<uint16_t>(99999999999ull & 0xffffffffu)), ""},
      {"1.5", read_stored, 1, ".5"},
      {"-", read_failed, 0, ""},
      {"x1", read_failed, 0, "x1"},
      {"\x1a", read_end, 0, "\x1a"},
      {"", read_end, 0, ""},
  };
  for (const IntCase& c : cases) {
    StringSource in(c.input);
    int16_t v = 777;
    EXPECT_EQ(read_int16(in, &v), c.result) << c.input;
    EXPECT_EQ(v, c.result == read_stored ? c.value : 777) << c.input;
    EXPECT_EQ(in.rest(), c.rest) << c.input;
  }
}

// Bytes that are no number, and numbers far beyond the usual, at any read.
TEST(Reader, AnyBytes) {
  using namespace std::string_literals;
  struct Case {
    // A std::string, because some inputs hold a zero byte, at which a plain C string would end.
    std::string input;
    int double_result;
    double double_value;
    size_t double_rest;  // bytes left unread
    int int_result;
    int16_t int_value;
    size_t int_rest;
  };
  // Each input goes through both reads, which may stop at different places: of "0x10" the double
  // read takes the 0 and leaves 3 bytes, while the integer read takes it all as 16. Of the "1e"
  // with twenty nines the integer read takes only the 1 and leaves 21.
  const Case cases[] = {
      {"\0"s "5", read_failed, 0, 2, read_failed, 0, 2},
      {"7\0"s, read_stored, 7, 1, read_stored, 7, 1},
      {"\x01\x02\x1b[A", read_failed, 0, 5, read_failed, 0, 5},
      {"\x7f" "1", read_failed, 0, 2, read_failed, 0, 2},
      {"\xff\xfe" "1", read_failed, 0, 3, read_failed, 0, 3},
      {"\xc3\x28", read_failed, 0, 2, read_failed, 0, 2},
      {"\v\f 3\xe2\x82", read_stored, 3, 2, read_stored, 3, 2},
      {std::string(100000, 'x') + "\n", read_failed, 0, 100001, read_failed, 0, 100001},
      {std::string(100000, ' ') + "4\n", read_stored, 4, 1, read_stored, 4, 1},
      // 10^5000 - 1: its low 32 bits are those of -1
      {std::string(5000, '9'), read_stored, DBL_MAX, 0, read_stored, -1, 0},
      {"1e99999999999999999999", read_stored, DBL_MAX, 0, read_stored, 1, 21},
      {"-1e-99999999999999999999", read_stored, -0.0, 0, read_stored, -1, 22},
      {"0x10", read_stored, 0, 3, read_stored, 16, 0},
  };
  for (const Case& c : cases) {
    // Some inputs are 100000 bytes long; a failure shows only their beginning.
    std::string shown = c.input.substr(0, 24);
    StringSource a(c.input);
    double d = 12345;
    EXPECT_EQ(read_double(a, &d), c.double_result) << shown;
    EXPECT_EQ(d, c.double_result == read_stored ? c.double_value : 12345) << shown;
    // -0.0 equals 0.0, so the line above cannot tell whether an underflow kept its sign. Where
    // nothing is stored, both values are positive and this holds anyway.
    EXPECT_EQ(std::signbit(d), std::signbit(c.double_value)) << shown;
    EXPECT_EQ(a.rest().size(), c.double_rest) << shown;
    StringSource b(c.input);
    int16_t n = 777;
    EXPECT_EQ(read_int16(b, &n), c.int_result) << shown;
    EXPECT_EQ(n, c.int_result == read_stored ? c.int_value : 777) << shown;
    EXPECT_EQ(b.rest().size(), c.int_rest) << shown;
  }
}

// The command line asks whether a number lies beyond its type: the read
// tells it, and stores just what it stores for the dialogue.
TEST(Reader, ANumberBeyondItsRangeIsTold) {
  struct Case {
    std::string input;
    bool as_int;
    bool beyond;
  };
  // The range is that of the signed type, whatever the base: 0x8000 is 32768 and lies beyond,
  // while -0x8000 just fits. The long row of zeros before 32767 makes it octal, 13815. For
  // doubles, 1.7976931348623158e308 still rounds to the largest one and ...159e308 does not.
  // Underflow, a written infinity and a read that stores nothing do not count as beyond.
  const Case cases[] = {
      {"32767", true, false},       {"32768", true, true},        {"-32768", true, false},
      {"-32769", true, true},       {"0x7fff", true, false},      {"0x8000", true, true},
      {"-0x8000", true, false},     {"0xffff", true, true},       {"077777", true, false},
      {"0100000", true, true},      {"-0100000", true, false},    {"0000000000032767", true, false},
      {"70000", true, true},        {"4294967296", true, true},   {std::string(70, '9'), true, true},
      {"08", true, false},          {"x", true, false},           {"", true, false},
      {"1e308", false, false},      {"-1.7976931348623158e308", false, false},
      {"1.7976931348623159e308", false, true},                    {"-1e309", false, true},
      {std::string(400, '9'), false, true},                       {"1e-5000", false, false},
      {"-1e-5000", false, false},   {"4e-324", false, false},     {"+INF", false, false},
      {"-NAN", false, false},       {"abc", false, false},
  };
  for (const Case& c : cases) {
    std::string shown = c.input.substr(0, 24);
    StringSource plain(c.input), told(c.input);
    // The flag starts as the opposite of the expected answer, so the read must set it in every
    // case, even when it fails or finds the end.
    bool beyond = !c.beyond;
    if (c.as_int) {
      int16_t a = 777, b = 777;
      EXPECT_EQ(read_int16(plain, &a), read_int16(told, &b, &beyond)) << shown;
      EXPECT_EQ(a, b) << shown;
    } else {
      double a = 12345, b = 12345;
      EXPECT_EQ(read_double(plain, &a), read_double(told, &b, &beyond)) << shown;
      // Compared bit by bit, since -NAN would not equal itself and a lost sign of zero would go
      // unnoticed.
      EXPECT_TRUE(same_bits(a, b)) << shown;
    }
    EXPECT_EQ(plain.rest(), told.rest()) << shown;
    EXPECT_EQ(beyond, c.beyond) << shown;
  }
}

// The failed read leaves "abc" where it is, so each later read meets the same "a" and fails too,
// and the 2 and 3 are never reached. The variables of the failed reads keep their 9.
TEST(Reader, AFailedReadStopsEveryLaterRead) {
  StringSource in("1.5abc 2 3");
  double xs = 0, ys = 9, z = 9;
  int16_t n = 9;
  EXPECT_EQ(read_double(in, &xs), read_stored);
  EXPECT_EQ(read_double(in, &ys), read_failed);
  EXPECT_EQ(read_double(in, &z), read_failed);
  EXPECT_EQ(read_int16(in, &n), read_failed);
  EXPECT_EQ(xs, 1.5);
  EXPECT_EQ(ys, 9);
  EXPECT_EQ(n, 9);
}

TEST(Reader, EightValuesOnOneLine) {
  StringSource in("0 0 -4 4 -3 3 50 100\n");
  double v[7];
  int16_t n = 0;
  // Each read skips the blank before its number. The array starts without values, so the test must
  // stop at the first read that fails, before the checks below look at it.
  for (double& d : v) ASSERT_EQ(read_double(in, &d), read_stored);
  ASSERT_EQ(read_int16(in, &n), read_stored);
  EXPECT_EQ(v[2], -4);
  EXPECT_EQ(v[6], 50);
  EXPECT_EQ(n, 100);
}

}  // namespace
