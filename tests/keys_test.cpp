// Keys typed on a terminal, from their bytes to the codes of the keyboard.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/keys.h"

namespace {

using platform::decode_terminal_key;
using platform::DecodedKey;
namespace scan = platform::scan;

std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct KeyCase {
  std::string_view typed;
  size_t length;
  int16_t code;
  int16_t scan;
};

TEST(TerminalKeys, Table) {
  const KeyCase cases[] = {
      {"s", 1, 's', 0},          {"\r", 1, 13, 0},           {"\x03", 1, 3, 0},
      {"\x7f", 1, 127, 0},       {"\xc3\xa4", 1, 0xc3, 0},   {"ab", 1, 'a', 0},
      {"\x1b[A", 3, 0, scan::up},    {"\x1bOA", 3, 0, scan::up},
      {"\x1b[B", 3, 0, scan::down},  {"\x1b[C", 3, 0, scan::right}, {"\x1b[D", 3, 0, scan::left},
      {"\x1b[H", 3, 0, scan::home},  {"\x1bOH", 3, 0, scan::home},  {"\x1b[F", 3, 0, scan::end},
      {"\x1b[1~", 4, 0, scan::home}, {"\x1b[7~", 4, 0, scan::home}, {"\x1b[4~", 4, 0, scan::end},
      {"\x1b[8~", 4, 0, scan::end},  {"\x1b[2~", 4, 0, scan::insert}, {"\x1b[3~", 4, 0, scan::del},
      {"\x1b[5~", 4, 0, scan::page_up}, {"\x1b[6~", 4, 0, scan::page_down},
      {"\x1bOP", 3, 0, 59}, {"\x1bOQ", 3, 0, 60}, {"\x1bOR", 3, 0, 61}, {"\x1bOS", 3, 0, 62},
      {"\x1b[11~", 5, 0, 59}, {"\x1b[15~", 5, 0, 63}, {"\x1b[17~", 5, 0, 64},
      {"\x1b[21~", 5, 0, 68}, {"\x1b[23~", 5, 0, scan::f11}, {"\x1b[24~", 5, 0, scan::f12},
      {"\x1b[[A", 4, 0, 59}, {"\x1b[[E", 4, 0, 63},
      {"\x1b[1;5A", 6, 0, scan::up}, {"\x1b[3;2~", 6, 0, scan::del}, {"\x1b[1;2P", 6, 0, 59},
      {"\x1b[99~", 5, 27, 0},    // a sequence of no key of ours: Escape
      {"\x1bOx", 3, 27, 0},
      {"\x1bx", 1, 27, 0},       // Escape, then x as a key of its own
      {"\x1b\x1b", 1, 27, 0},
  };
  for (const KeyCase& c : cases) {
    DecodedKey k = decode_terminal_key(bytes(c.typed), false);
    ASSERT_EQ(k.status, DecodedKey::Status::key) << c.typed;
    EXPECT_EQ(k.length, c.length) << c.typed;
    EXPECT_EQ(k.code, c.code) << c.typed;
    EXPECT_EQ(k.scan, c.scan) << c.typed;
  }
}

TEST(TerminalKeys, TheStartOfASequenceWaitsForTheRest) {
  for (std::string_view start : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5", "\x1b[[", "\x1b[15"}) {
    EXPECT_EQ(decode_terminal_key(bytes(start), false).status, DecodedKey::Status::need_more) << start;
    // when nothing more comes, it was the Escape key alone
    DecodedKey k = decode_terminal_key(bytes(start), true);
    EXPECT_EQ(k.status, DecodedKey::Status::key) << start;
    EXPECT_EQ(k.length, 1u) << start;
    EXPECT_EQ(k.code, 27) << start;
  }
}

}  // namespace
