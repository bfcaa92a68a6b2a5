// Keys typed on a terminal, from their bytes to the codes of the keyboard,
// and the one queue that takes them whole and leaves the lines to the reads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/key_queue.h"
#include "platform/keys/keys.h"
#include "platform/reads/reader.h"

namespace {

using platform::decode_terminal_key;
using platform::DecodedKey;
using platform::KeyQueue;
namespace scan = platform::scan;
constexpr int16_t other = platform::no_latin1_code;

std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct KeyCase {
  std::string_view typed;
  size_t length;
  int16_t code;
  int16_t scan;
};

void expect_key(std::string_view typed, bool complete, bool utf8, const KeyCase& c) {
  DecodedKey k = decode_terminal_key(bytes(typed), complete, utf8);
  std::string shown = testing::PrintToString(std::string(typed));
  ASSERT_EQ(k.status, DecodedKey::Status::key) << shown;
  EXPECT_EQ(k.length, c.length) << shown;
  EXPECT_EQ(k.code, c.code) << shown;
  EXPECT_EQ(k.scan, c.scan) << shown;
}

TEST(TerminalKeys, Table) {
  const KeyCase cases[] = {
      {"s", 1, 's', 0},          {"\r", 1, 13, 0},           {"\x03", 1, 3, 0},
      {"\x7f", 1, 127, 0},       {"ab", 1, 'a', 0},
      {std::string_view("\0", 1), 1, 0, scan::ctrl_2},  // Ctrl-Space: 0, then 3, as on the PC
      // a UTF-8 character is one key: its Latin-1 code, else one code for all
      {"\xc3\xa4", 2, 0xe4, 0}, {"\xc3\xb6", 2, 0xf6, 0}, {"\xc3\xbc", 2, 0xfc, 0},
      {"\xc3\x9f", 2, 0xdf, 0}, {"\xc2\xa0x", 2, 0xa0, 0}, {"\xc2\x80", 2, 0x80, 0},
      {"\xe2\x82\xac", 3, other, 0}, {"\xf0\x9f\x99\x82", 4, other, 0},
      // bytes that are no character: each longest start of one is one key
      {"\x80", 1, other, 0}, {"\xff", 1, other, 0}, {"\xc0\xaf", 1, other, 0},
      {"\xc3\x28", 1, other, 0}, {"\xe2\x82x", 2, other, 0}, {"\xed\xa0\x80", 1, other, 0},
      {"\xf4\x90\x80\x80", 1, other, 0},
      // Alt with a key: Escape and the key, one key with the key's codes
      {"\x1b" "1", 2, '1', 0}, {"\x1bx", 2, 'x', 0}, {"\x1b\r", 2, 13, 0},
      {"\x1b\xc3\xa4", 3, 0xe4, 0}, {"\x1b\x1b[A", 4, 0, scan::up}, {"\x1b\x1bOP", 4, 0, 59},
      {"\x1b\x1bx", 2, 27, 0},  // Alt with Escape, then x: Alt goes no deeper
      // sequences
      {"\x1b[A", 3, 0, scan::up},    {"\x1bOA", 3, 0, scan::up},
      {"\x1b[B", 3, 0, scan::down},  {"\x1b[C", 3, 0, scan::right}, {"\x1b[D", 3, 0, scan::left},
      {"\x1b[H", 3, 0, scan::home},  {"\x1bOH", 3, 0, scan::home},  {"\x1b[F", 3, 0, scan::end},
      {"\x1b[E", 3, 0, scan::keypad_5}, {"\x1b[G", 3, 0, scan::keypad_5}, {"\x1bOE", 3, 0, scan::keypad_5},
      {"\x1b[1~", 4, 0, scan::home}, {"\x1b[7~", 4, 0, scan::home}, {"\x1b[4~", 4, 0, scan::end},
      {"\x1b[8~", 4, 0, scan::end},  {"\x1b[2~", 4, 0, scan::insert}, {"\x1b[3~", 4, 0, scan::del},
      {"\x1b[5~", 4, 0, scan::page_up}, {"\x1b[6~", 4, 0, scan::page_down},
      {"\x1bOP", 3, 0, 59}, {"\x1bOQ", 3, 0, 60}, {"\x1bOR", 3, 0, 61}, {"\x1bOS", 3, 0, 62},
      {"\x1b[11~", 5, 0, 59}, {"\x1b[15~", 5, 0, 63}, {"\x1b[17~", 5, 0, 64},
      {"\x1b[21~", 5, 0, 68}, {"\x1b[23~", 5, 0, scan::f11}, {"\x1b[24~", 5, 0, scan::f12},
      {"\x1b[[A", 4, 0, 59}, {"\x1b[[E", 4, 0, 63},
      {"\x1b[1;5A", 6, 0, scan::up}, {"\x1b[3;2~", 6, 0, scan::del}, {"\x1b[1;2P", 6, 0, 59},
      // rxvt's with Shift and Ctrl; the keypad's application keys
      {"\x1b[2$", 4, 0, scan::insert}, {"\x1b[5^", 4, 0, scan::page_up}, {"\x1b[3@", 4, 0, scan::del},
      {"\x1bOk", 3, '+', 0}, {"\x1bOm", 3, '-', 0}, {"\x1bOx", 3, '8', 0}, {"\x1bOM", 3, 13, 0},
      // broken by a byte that no sequence holds: Alt with its second byte
      {"\x1b[1\x01", 2, '[', 0}, {"\x1b[\x1b[A", 2, '[', 0}, {"\x1bO\r", 2, 'O', 0}, {"\x1b[[\r", 2, '[', 0},
  };
  for (const KeyCase& c : cases) expect_key(c.typed, false, true, c);
}

TEST(TerminalKeys, EveryByteIsAKeyWhereTheLocaleIsNotUtf8) {
  for (std::string_view typed : {"\xc3\xa4", "\xe4", "\xff"})
    expect_key(typed, false, false, {typed, 1, static_cast<uint8_t>(typed[0]), 0});
  expect_key("\x1b\xe4", false, false, {"", 2, 0xe4, 0});
}

TEST(TerminalKeys, SequencesOfNoKeyAreDroppedWhole) {
  // an unknown final, a key in a form not read (modifyOtherKeys), the marks
  // of a paste, intermediates; Alt with any of them
  struct Case {
    std::string_view typed;
    DecodedKey::Status status;
  };
  const Case cases[] = {
      {"\x1b[5x", DecodedKey::Status::unknown},      {"\x1b[99~", DecodedKey::Status::unknown},
      {"\x1b[27;5;9~", DecodedKey::Status::unknown}, {"\x1b[9;5u", DecodedKey::Status::unknown},
      {"\x1b[201~", DecodedKey::Status::unknown},    {"\x1b[2 q", DecodedKey::Status::unknown},
      {"\x1bOz", DecodedKey::Status::unknown},       {"\x1b[[Z", DecodedKey::Status::unknown},
      {"\x1b\x1b[5x", DecodedKey::Status::unknown},  {"\x1b[200~", DecodedKey::Status::paste},
  };
  for (const Case& c : cases) {
    std::string shown = testing::PrintToString(std::string(c.typed));
    DecodedKey k = decode_terminal_key(bytes(std::string(c.typed) + "x"), false);
    EXPECT_EQ(k.status, c.status) << shown;
    EXPECT_EQ(k.length, c.typed.size()) << shown;
  }
}

TEST(TerminalKeys, AKeyBegunWaitsForTheRest) {
  // A lone Escape waits briefly; a sequence begun, or a character, waits
  // long. Without more bytes coming, each is the key it is so far: a
  // sequence cut short is Alt with its second byte.
  using Status = DecodedKey::Status;
  struct Case {
    KeyCase key;
    Status waiting;
  };
  const Case cases[] = {
      {{"\x1b", 1, 27, 0}, Status::pending},        {{"\x1b\x1b", 2, 27, 0}, Status::pending},
      {{"\xc3", 1, other, 0}, Status::need_more},    {{"\xe2\x82", 2, other, 0}, Status::need_more},
      {{"\x1b\xc3", 2, other, 0}, Status::need_more},  {{"\x1b[", 2, '[', 0}, Status::need_more},
      {{"\x1bO", 2, 'O', 0}, Status::need_more},     {{"\x1b[1", 2, '[', 0}, Status::need_more},
      {{"\x1b[1;5", 2, '[', 0}, Status::need_more},  {{"\x1b[[", 2, '[', 0}, Status::need_more},
      {{"\x1b[15", 2, '[', 0}, Status::need_more},   {{"\x1b\x1b[", 3, '[', 0}, Status::need_more},
      {{"\x1b[<35;10", 2, '[', 0}, Status::need_more},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_terminal_key(bytes(c.key.typed), false).status, c.waiting) << c.key.typed;
    expect_key(c.key.typed, true, true, c.key);
  }
}

TEST(TerminalKeys, AnswersOfTheTerminalAreNoKeys) {
  // device attributes, sizes, sixel geometry, kitty's graphics reply, a
  // colour and a status string: each whole, taken and no key
  for (std::string_view answer :
       {"\x1b[?62;4;22c", "\x1b[?64;4c", "\x1b[>0;276;0c", "\x1b[4;600;800t", "\x1b[6;16;8t",
        "\x1b[8;24;80t", "\x1b[?2;0;800;600S", "\x1b_Gi=31;OK\x1b\\", "\x1b_Gi=31;EINVAL:bad\x1b\\",
        "\x1b]11;rgb:0000/0000/0000\x07", "\x1b]11;rgb:0/0/0\x1b\\", "\x1bP!|00\x1b\\", "\x1bP>|tmux 3.3a\x1b\\",
        "\x1b[?1;1;1R", "\x1b[I", "\x1b[O"}) {
    DecodedKey k = decode_terminal_key(bytes(std::string(answer) + "x"), false);
    EXPECT_EQ(k.status, DecodedKey::Status::reply) << testing::PrintToString(std::string(answer));
    EXPECT_EQ(k.length, answer.size()) << testing::PrintToString(std::string(answer));
  }
  // the start of one waits for the rest; cut short, it is Alt with a key
  for (std::string_view begun : {"\x1b_", "\x1b_Gi=31;O", "\x1b[?62;4", "\x1b]11;rgb"})
    EXPECT_EQ(decode_terminal_key(bytes(begun), false).status, DecodedKey::Status::need_more) << begun;
  expect_key("\x1b_", true, true, {"", 2, '_', 0});
  expect_key("\x1b_Gi=31;O", true, true, {"", 2, '_', 0});
  expect_key("\x1b]11", true, true, {"", 2, ']', 0});
}

TEST(TerminalKeys, AnAnswerAfterAnEscapeIsNoPartOfAKey) {
  // Escape pressed just before an answer came: Escape alone, then the answer
  for (std::string_view after : {"\x1b[?1;2c", "\x1b_Gi=31;OK\x1b\\", "\x1b[<0;5;5M", "\x1b[M !!"})
    expect_key(std::string(1, '\x1b').append(after), false, true, {"", 1, 27, 0});
  // a string that a line end breaks is no answer: Alt with its first key
  expect_key("\x1bPab\n", false, true, {"", 2, 'P', 0});
  expect_key("\x1b]11;rgb\r", false, true, {"", 2, ']', 0});
}

struct MouseCase {
  std::string_view report;
  platform::MouseEvent event;
};

TEST(TerminalKeys, AMouseReportIsOneEventAndNoKey) {
  using Action = platform::MouseEvent::Action;
  auto event = [](Action action, int16_t button, int16_t column, int16_t row, bool shift = false,
                  bool alt = false, bool ctrl = false) {
    return platform::MouseEvent{action, button, shift, alt, ctrl, column, row};
  };
  const MouseCase cases[] = {
      // SGR (1006): ESC [ < button ; column ; row, M pressed, m released
      {"\x1b[<0;5;5M", event(Action::press, 0, 4, 4)},
      {"\x1b[<0;5;5m", event(Action::release, 0, 4, 4)},
      {"\x1b[<2;1;1M", event(Action::press, 2, 0, 0)},
      {"\x1b[<1;300;120m", event(Action::release, 1, 299, 119)},
      {"\x1b[<64;10;3M", event(Action::press, 4, 9, 2)},   // wheel up
      {"\x1b[<65;10;3M", event(Action::press, 5, 9, 2)},   // wheel down
      {"\x1b[<32;7;8M", event(Action::motion, 0, 6, 7)},   // moved with the left button held
      {"\x1b[<35;7;8M", event(Action::motion, 3, 6, 7)},   // moved with none
      {"\x1b[<28;2;2M", event(Action::press, 0, 1, 1, true, true, true)},
      {"\x1b[<128;2;2M", event(Action::press, 8, 1, 1)},
      // X10: ESC [ M and three bytes, each 32 above its value, the cells from 1
      {"\x1b[M !!", event(Action::press, 0, 0, 0)},
      {"\x1b[M#%&", event(Action::release, 3, 4, 5)},
      {"\x1b[M\x60\x30\x40", event(Action::press, 4, 15, 31)},
      {"\x1b[M\xff\xff\xff", event(Action::press, 11, 222, 222, true, true, true)},
  };
  for (const MouseCase& c : cases) {
    std::string shown = testing::PrintToString(std::string(c.report));
    DecodedKey k = decode_terminal_key(bytes(std::string(c.report) + "x"), false);
    ASSERT_EQ(k.status, DecodedKey::Status::mouse) << shown;
    EXPECT_EQ(k.length, c.report.size()) << shown;
    EXPECT_EQ(k.mouse, c.event) << shown;
    // the start of one waits for the rest
    for (size_t n = 2; n < c.report.size(); n++)
      EXPECT_EQ(decode_terminal_key(bytes(c.report.substr(0, n)), false).status, DecodedKey::Status::need_more)
          << shown << " cut at " << n;
  }
  // Cut short, or with a control character for a byte, the old form is the
  // sequence ESC [ M of no key; an SGR sequence of other numbers is an
  // answer of some kind.
  for (std::string_view cut : {"\x1b[M", "\x1b[M !"}) {
    DecodedKey k = decode_terminal_key(bytes(cut), true);
    EXPECT_EQ(k.status, DecodedKey::Status::unknown) << testing::PrintToString(std::string(cut));
    EXPECT_EQ(k.length, 3u) << testing::PrintToString(std::string(cut));
  }
  EXPECT_EQ(decode_terminal_key(bytes("\x1b[M\r!!"), false).length, 3u);
  for (std::string_view other : {"\x1b[<0;5M", "\x1b[<0;5;5;5M", "\x1b[<;5;5M", "\x1b[<0;5;5c"})
    EXPECT_EQ(decode_terminal_key(bytes(other), false).status, DecodedKey::Status::reply)
        << testing::PrintToString(std::string(other));
}

// The console in small: the input comes in the given reads, each read made
// only when the queue has nothing to give.
class Console {
 public:
  explicit Console(std::vector<std::string> reads) : reads_(std::move(reads)) {}

  // getch: the next code, -1 at the end of the input.
  int key() {
    for (;;) {
      if (auto code = queue_.take_code(false)) return *code;
      if (!read()) {
        if (auto code = queue_.take_code(true)) return *code;
        return -1;
      }
    }
  }

  // The reads of the dialogue, from the lines.
  class Lines final : public platform::ByteSource {
   public:
    explicit Lines(Console& c) : c_(c) {}
    int peek() override {
      for (;;) {
        int b = c_.queue_.line_peek();
        if (b >= 0 || !c_.read()) return b;
      }
    }
    void take() override { c_.queue_.line_take(); }

   private:
    Console& c_;
  };

  // Menu key, dialogue, and then the keys that are left, as codes.
  struct Run {
    int menu;
    std::vector<double> values;
    int16_t nmax = -1;
    std::vector<int> keys;
    bool operator==(const Run&) const = default;
  };
  Run run() {
    Run r{key(), {}, -1, {}};
    Lines lines(*this);
    for (int i = 0; i < 7; i++) {
      double v = -99;
      platform::read_double(lines, &v);
      r.values.push_back(v);
    }
    platform::read_int16(lines, &r.nmax);
    for (int k; (k = key()) >= 0;) r.keys.push_back(k);
    return r;
  }

 private:
  bool read() {
    if (next_ >= reads_.size()) {
      queue_.end_input();
      return false;
    }
    queue_.add_bytes(bytes(reads_[next_++]));
    return true;
  }

  KeyQueue queue_;
  std::vector<std::string> reads_;
  size_t next_ = 0;
};

// The same bytes in every split into reads: whole, cut in two at every
// place, in three, and a byte at a time.
std::vector<std::vector<std::string>> splits(const std::string& input) {
  std::vector<std::vector<std::string>> all = {{input}};
  for (size_t i = 1; i < input.size(); i++) all.push_back({input.substr(0, i), input.substr(i)});
  for (size_t i = 1; i + 1 < input.size(); i += 3)
    all.push_back({input.substr(0, i), input.substr(i, 2), input.substr(i + 2)});
  std::vector<std::string> bytewise;
  for (char c : input) bytewise.push_back(std::string(1, c));
  all.push_back(bytewise);
  return all;
}

TEST(KeyQueue, TheSameBytesGiveTheSameRunHoweverTheyAreRead) {
  const std::vector<double> v = {0, 0, -4, 4, -3, 3, 50};
  const std::vector<double> ten = {10, 0, -4, 4, -3, 3, 50};
  const std::string values = "0 0 -4 4 -3 3 50 30";
  const std::string mouse = "\x1b[<0;5;5M", release = "\x1b[<0;5;5m", x10 = "\x1b[M !!";
  const std::string answer = "\x1b[?1;2c";
  const std::string unknown = "\x1b[27;5;9~", paste = "\x1b[200~p 1\n\x1b[201~";
  struct Case {
    std::string input;
    Console::Run run;
  };
  const Case cases[] = {
      {"s" + values + "\n", {'s', v, 30, {}}},
      // every byte after the line of the last value is a key
      {"s" + values + "\n\n", {'s', v, 30, {'\n'}}},
      {"s" + values + "\nxy", {'s', v, 30, {'x', 'y'}}},
      {"s" + values + " rest of the line\n\r", {'s', v, 30, {'\r'}}},
      // line ends of every kind
      {"s0\r\n0\r\n-4\r\n4\r\n-3\r\n3\r\n50\r\n30\r\nx", {'s', v, 30, {'x'}}},
      {"s0\r0\r-4\r4\r-3\r3\r50\r30\rx", {'s', v, 30, {'x'}}},
      {"s\n0\n0\n-4\n4\n-3\n3\n50\n30\n", {'s', v, 30, {}}},
      // a key of several bytes at the menu is one key: nothing of it is read
      {"\x1bOP" + values + "\n", {0, v, 30, {}}},
      {"\x1b[24~" + values + "\n", {0, v, 30, {}}},
      {"\x1b[A" + values + "\n", {0, v, 30, {}}},
      {"\xc3\xa4" + values + "\n", {0xe4, v, 30, {}}},
      {"\xc3\x9f" + values + "\n", {0xdf, v, 30, {}}},
      {"\xe2\x82\xac" + values + "\n", {other, v, 30, {}}},
      {"\x1b" "1" "10" + values.substr(1) + "\n", {'1', ten, 30, {}}},
      // keys after the last line, whole
      {"p" + values + "\n\x1b[B\xc3\xbc\x1b" "1", {'p', v, 30, {0, scan::down, 0xfc, '1'}}},
      // a mouse report or an answer of the terminal is neither a key nor
      // part of a line, at the menu, in a line, between two lines, after them
      {mouse + "s" + values + "\n", {'s', v, 30, {}}},
      {answer + "s" + values + "\n", {'s', v, 30, {}}},
      {x10 + answer + mouse + "s" + values + "\n", {'s', v, 30, {}}},
      {"s" + mouse + values + "\n", {'s', v, 30, {}}},
      {"s" + answer + values + "\n", {'s', v, 30, {}}},
      {"s" + x10 + values + "\n", {'s', v, 30, {}}},
      {"s0 0 -4" + mouse + " 4 -3 3" + answer + " 50 30\n", {'s', v, 30, {}}},
      {"s1" + mouse + "0 0 -4 4 -3 3" + release + " 50 30" + mouse + "\n", {'s', ten, 30, {}}},
      {"s0\n0\n" + answer + "-4\n4\n-3\n3\n50\n30\r" + mouse + "\n", {'s', v, 30, {}}},
      {"s" + values + "\n" + mouse + "x" + answer + release + "y" + x10, {'s', v, 30, {'x', 'y'}}},
      // Escape before an answer is Escape, and the key after it another
      {"s" + values + "\n\x1b" + answer + "1", {'s', v, 30, {27, '1'}}},
      // a sequence of no key and a paste are neither, too
      {unknown + paste + "s" + values + "\n", {'s', v, 30, {}}},
      {"s0 0 -4" + unknown + " 4 -3 3" + paste + " 50 30\n", {'s', v, 30, {}}},
      {"s" + paste + values + unknown + "\n" + paste + unknown, {'s', v, 30, {}}},
      {"s" + values + "\n" + unknown + "x" + paste + "y" + unknown, {'s', v, 30, {'x', 'y'}}},
  };
  for (const Case& c : cases) {
    for (const auto& reads : splits(c.input)) {
      Console console(reads);
      Console::Run got = console.run();
      ASSERT_EQ(got, c.run) << "input " << testing::PrintToString(c.input) << " in " << reads.size()
                            << " reads; menu " << got.menu << ", nmax " << got.nmax << ", "
                            << got.keys.size() << " keys left";
    }
  }
}

TEST(KeyQueue, ManyLineEndsAfterTheValuesAreAllKeys) {
  const std::string input = "s0 0 -4 4 -3 3 50 30\n";
  for (size_t n : {1u, 100u, 5000u, 100000u}) {
    for (size_t chunk : {1u, 512u, 4096u, 65536u}) {
      std::string all = input + std::string(n, '\n');
      std::vector<std::string> reads;
      for (size_t at = 0; at < all.size(); at += chunk) reads.push_back(all.substr(at, chunk));
      Console::Run got = Console(reads).run();
      EXPECT_EQ(got.nmax, 30) << n << " " << chunk;
      EXPECT_EQ(got.keys, std::vector<int>(n, '\n')) << n << " " << chunk;
    }
  }
}

TEST(KeyQueue, TheFlagOfTheFastPathFollowsTheKeys) {
  bool waiting = false;
  KeyQueue q(&waiting);
  q.add_bytes(bytes("\x1bOPx"));
  EXPECT_FALSE(waiting) << "raised before a poll";
  q.refresh(true);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(q.take_code(false), 0);
  EXPECT_TRUE(waiting);  // its second code
  // A line read drops the second code; the x is the line's.
  EXPECT_EQ(q.line_peek(), 'x');
  EXPECT_FALSE(waiting) << "a key reported that is no longer there";
  EXPECT_FALSE(q.has_key());
  // A screen that takes no keys: none is reported.
  q.add_key({'k', 0});
  q.refresh(false);
  EXPECT_FALSE(waiting);
  q.refresh(true);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(q.take_code(false), 'k');
  EXPECT_FALSE(waiting);
}

TEST(KeyQueue, AnAnswerThatComesLateIsNoKey) {
  bool waiting = false;
  KeyQueue q(&waiting);
  // alone, in two reads: never a key waiting
  q.add_bytes(bytes("\x1b[?62;"));
  q.add_bytes(bytes("4c"));
  q.refresh(true);
  EXPECT_FALSE(waiting);
  EXPECT_FALSE(q.has_key());
  // among keys, which keep their order
  q.add_bytes(bytes("x\x1b_Gi=31;OK\x1b\\\x1b[4;600;800ty\x1b[A"));
  std::vector<int> codes;
  while (auto c = q.take_code(false)) codes.push_back(*c);
  EXPECT_EQ(codes, (std::vector<int>{'x', 'y', 0, scan::up}));
}

TEST(KeyQueue, TheFocusBackIsNoKeyButIsTold) {
  // inside tmux: tmux painted the pane again when its window is shown
  bool waiting = false;
  KeyQueue q(&waiting);
  q.add_bytes(bytes("\x1b[O"));
  EXPECT_FALSE(q.take_focus_in());
  q.add_bytes(bytes("a\x1b["));
  q.add_bytes(bytes("Ib"));
  EXPECT_TRUE(q.take_focus_in());
  EXPECT_FALSE(q.take_focus_in()) << "told once";
  std::vector<int> codes;
  while (auto c = q.take_code(false)) codes.push_back(*c);
  EXPECT_EQ(codes, (std::vector<int>{'a', 'b'}));
}

TEST(KeyQueue, AMouseReportIsAnEventInItsPlaceAmongTheKeys) {
  using Action = platform::MouseEvent::Action;
  bool waiting = false;
  KeyQueue q(&waiting);
  // alone, in two reads: an event, and never a key waiting
  q.add_bytes(bytes("\x1b[<0;12"));
  EXPECT_TRUE(q.held());
  q.add_bytes(bytes(";3M"));
  EXPECT_FALSE(q.held());
  q.refresh(true);
  EXPECT_FALSE(waiting);
  EXPECT_FALSE(q.has_key());
  EXPECT_FALSE(q.take_code(false));
  EXPECT_FALSE(q.take_mouse()) << "the program's reads drop the events before them";
  // in the order they came, among keys
  q.add_bytes(bytes("\x1b[<0;12;3Mx\x1b[<0;12;3m\x1b[?1;2c\x1b[M#!!y"));
  EXPECT_EQ(q.take_mouse(), (platform::MouseEvent{Action::press, 0, false, false, false, 11, 2}));
  EXPECT_FALSE(q.take_mouse()) << "a key comes first";
  EXPECT_EQ(q.take_code(false), 'x');
  EXPECT_EQ(q.take_mouse(), (platform::MouseEvent{Action::release, 0, false, false, false, 11, 2}));
  EXPECT_EQ(q.take_mouse(), (platform::MouseEvent{Action::release, 3, false, false, false, 0, 0}));
  EXPECT_EQ(q.take_code(false), 'y');
  EXPECT_FALSE(q.has_key());
  // the poll drops them: a mouse left on does not fill the queue
  q.add_bytes(bytes("\x1b[<35;1;1M\x1b[<35;2;1M"));
  q.refresh(true);
  EXPECT_FALSE(waiting);
  EXPECT_FALSE(q.take_mouse());
}

TEST(KeyQueue, BytesHeldAreSettledWhenNoMoreCome) {
  bool waiting = false;
  KeyQueue q(&waiting);
  q.add_bytes(bytes("\x1b"));
  EXPECT_TRUE(q.held());
  EXPECT_TRUE(q.front_incomplete());
  q.refresh(true);
  EXPECT_FALSE(waiting) << "not yet known to be a key";
  q.settle(KeyQueue::key_wait_ms - 1);
  q.refresh(true);
  EXPECT_FALSE(waiting) << "settled too soon";
  q.settle(KeyQueue::key_wait_ms);
  q.refresh(true);
  EXPECT_TRUE(waiting);
  // once settled, what comes after it does not join it
  q.add_bytes(bytes("[A"));
  std::vector<int> codes;
  while (auto c = q.take_code(false)) codes.push_back(*c);
  EXPECT_EQ(codes, (std::vector<int>{27, '[', 'A'}));
}

// Bytes typed on a terminal as the console takes them: the reads one after
// the other, each after its pause (none before the first), in which the
// queue settles what has waited that long; the codes taken after each read
// and each pause, and at the end, when nothing more comes.
std::vector<int> typed(const std::vector<std::string>& reads, const std::vector<int>& pauses_ms) {
  KeyQueue q;
  std::vector<int> codes;
  auto take = [&] {
    while (auto c = q.take_code(false)) codes.push_back(*c);
  };
  for (size_t i = 0; i < reads.size(); i++) {
    if (i > 0) {
      q.settle(pauses_ms[i]);
      take();
    }
    q.add_bytes(bytes(reads[i]));
    take();
  }
  q.settle(KeyQueue::sequence_wait_ms);
  take();
  EXPECT_FALSE(q.held());
  return codes;
}

TEST(KeyQueue, ASequenceSplitByAPauseIsWholeAndOnlyALoneEscapeIsEscape) {
  const int at_once = 0, short_pause = 10, slow_line = 150, gone = KeyQueue::sequence_wait_ms;
  const std::string report = "\x1b[<35;10;10M", paste = "\x1b[200~xq\x1b[201~";
  struct Case {
    std::vector<std::string> reads;
    int pause_ms;
    std::vector<int> codes;
  };
  const Case cases[] = {
      // a mouse report split by a slow line, wherever it is split
      {{"\x1b[<35;10", ";10M"}, slow_line, {}},
      {{"\x1b[", "<35;10;10M"}, slow_line, {}},
      {{"\x1b[<35;10;10", "Mq"}, slow_line, {'q'}},
      {{"\x1b[<", "35;10", ";10M"}, slow_line, {}},
      // cut short for good: Alt-[, then the keys of the rest
      {{"\x1b[<3", "5M"}, gone, {'[', '<', '3', '5', 'M'}},
      // sequences of no key, split or not
      {{"\x1b[5x"}, at_once, {}},
      {{"\x1b[5", "xq"}, slow_line, {'q'}},
      {{"\x1b[27;5", ";9~"}, slow_line, {}},
      {{"\x1bO", "z"}, slow_line, {}},
      {{"\x1b]11;rgb:0/0/0", "\x07"}, slow_line, {}},
      {{"\x1bP!|00\x1b", "\\"}, slow_line, {}},
      // a paste, dropped whole however it is split; one that never ends is
      // over once nothing more comes
      {{paste + "u"}, at_once, {'u'}},
      {{"\x1b[20", "0~xq\x1b[201~u"}, slow_line, {'u'}},
      {{"\x1b[200~x", "q\x1b[201~u"}, slow_line, {'u'}},
      {{"\x1b[200~xq\x1b[2", "01~u"}, slow_line, {'u'}},
      {{"\x1b[200~xq", "u"}, gone, {'u'}},
      {{"\x1b[200~xq\x1b[2", "01~u"}, gone, {'0', '1', '~', 'u'}},
      // known keys, split
      {{"\x1b[", "A"}, slow_line, {0, scan::up}},
      {{"\x1bO", "P"}, slow_line, {0, scan::f1}},
      {{"\x1b[1;5", "A"}, slow_line, {0, scan::up}},
      {{"\x1b[", "A"}, gone, {'[', 'A'}},
      // Escape: alone only where nothing came at once after it
      {{"\x1b"}, at_once, {27}},
      {{"\x1b", "[A"}, short_pause, {0, scan::up}},
      {{"\x1b", "[A"}, slow_line, {27, '[', 'A'}},
      {{"\x1b", "x"}, short_pause, {'x'}},
      {{"\x1b", "x"}, slow_line, {27, 'x'}},
      {{"\x1b", "\x1b"}, short_pause, {27}},
      {{"\x1b", "\x1b"}, slow_line, {27, 27}},
      {{"\x1b", "\x1b[A"}, short_pause, {0, scan::up}},
      {{"\x1b\x1b[5x"}, at_once, {}},
      {{"\x1b" + report}, at_once, {27}},
      // a character split
      {{"\xc3", "\xa4"}, slow_line, {0xe4}},
      {{"\x1b\xc3", "\xa4"}, slow_line, {0xe4}},
      {{"\xc3", "\xa4"}, gone, {other, other}},
  };
  for (const Case& c : cases) {
    std::string shown = testing::PrintToString(c.reads) + " apart by " + std::to_string(c.pause_ms) + " ms";
    std::vector<int> pauses(c.reads.size(), c.pause_ms);
    EXPECT_EQ(typed(c.reads, pauses), c.codes) << shown;
    // the same however a read is split further, its parts at once
    for (size_t r = 0; r < c.reads.size(); r++) {
      for (size_t at = 1; at < c.reads[r].size(); at++) {
        std::vector<std::string> reads = c.reads;
        reads.insert(reads.begin() + static_cast<std::ptrdiff_t>(r + 1), reads[r].substr(at));
        reads[r].resize(at);
        std::vector<int> split = pauses;
        split.insert(split.begin() + static_cast<std::ptrdiff_t>(r + 1), 0);
        EXPECT_EQ(typed(reads, split), c.codes) << shown << ", read " << r << " split at " << at;
      }
    }
  }
}

TEST(KeyQueue, ASequenceBegunWaitsLongerThanALoneEscape) {
  struct Case {
    std::string_view typed;
    int wait_ms;
  };
  const Case cases[] = {
      {"", 0},
      {"x", 0},
      {"\x1b", KeyQueue::key_wait_ms},
      {"\x1b\x1b", KeyQueue::key_wait_ms},
      {"\xc3", KeyQueue::sequence_wait_ms},
      {"\x1b[", KeyQueue::sequence_wait_ms},
      {"\x1bO", KeyQueue::sequence_wait_ms},
      {"\x1b]11;", KeyQueue::sequence_wait_ms},
      {"\x1bP!", KeyQueue::sequence_wait_ms},
      {"\x1b_G", KeyQueue::sequence_wait_ms},
      {"\x1b\x1b[1;5", KeyQueue::sequence_wait_ms},
      {"\x1b[<35;10", KeyQueue::sequence_wait_ms},
      {"\x1b[200~xq", KeyQueue::sequence_wait_ms},
      {"\x1b[200~xq\x1b[20", KeyQueue::sequence_wait_ms},
  };
  for (const Case& c : cases) {
    KeyQueue q;
    q.add_bytes(bytes(c.typed));
    EXPECT_EQ(q.rest_wait_ms(), c.wait_ms) << testing::PrintToString(std::string(c.typed));
    // a short wait settles none of the sequences
    q.settle(KeyQueue::key_wait_ms);
    EXPECT_EQ(q.held(), c.wait_ms == KeyQueue::sequence_wait_ms) << testing::PrintToString(std::string(c.typed));
  }
}

TEST(KeyQueue, KeysOfAWindowAndOfTheTerminalInTheOrderTyped) {
  KeyQueue q;
  q.add_bytes(bytes("a\x1b"));
  q.add_key({0, scan::f1});
  q.add_bytes(bytes("\xc3"));
  q.add_key({'w', 0});
  std::vector<int> codes;
  while (auto c = q.take_code(false)) codes.push_back(*c);
  // a key of the terminal cut off by one of the window is whole as it is
  EXPECT_EQ(codes, (std::vector<int>{'a', 27, 0, scan::f1, other, 'w'}));
  q.add_key({3, 0});
  EXPECT_TRUE(q.next_is(3, false));
  q.take_code(false);
  q.add_bytes(bytes("\x03"));
  EXPECT_FALSE(q.next_is(3, false));
  EXPECT_TRUE(q.next_is(3, true));
}

}  // namespace
