// The run: the original's calls reach the run held, and once it is gone the
// one held before; the one wait takes what was typed on a screen with a
// keyboard of its own (as in a window) into the one queue once, wherever
// it is waited for: the key of getch, the poll while drawing, the
// explorer's events, after the end of the input too.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/reads/reader.h"
#include "platform/screens/screen.h"
#include "support/run.h"

namespace {

// The keyboard of such a screen: what is typed, from any thread, waits in
// its own list, and its descriptor is readable until the run takes it.
struct OwnKeyboard {
  struct Typed {
    bool is_mouse;
    platform::Key key;
    platform::MouseEvent mouse;
  };
  std::mutex mutex;
  std::vector<Typed> typed;
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int taken = 0;  // what the run took, one by one

  ~OwnKeyboard() { ::close(fd); }
  void type(const Typed& t) {
    std::lock_guard lock(mutex);
    typed.push_back(t);
    uint64_t one = 1;
    EXPECT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  void key(int16_t code, int16_t scan = 0) { type({false, {code, scan}, {}}); }
  void mouse(const platform::MouseEvent& m) { type({true, {}, m}); }
};

class OwnKeyboardScreen final : public platform::Screen {
 public:
  explicit OwnKeyboardScreen(OwnKeyboard& keyboard) : keyboard_(keyboard) {}
  int16_t maxx() const override { return 9; }
  int16_t maxy() const override { return 9; }
  int16_t maxcolor() const override { return 15; }
  void put(int16_t, int16_t, int16_t) override {}
  void service() override {}
  void flush() override {}
  int keyboard_fd() const override { return keyboard_.fd; }
  bool take_input(platform::KeyQueue& queue) override {
    std::lock_guard lock(keyboard_.mutex);
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(keyboard_.fd, &count, sizeof count);
    for (const OwnKeyboard::Typed& t : keyboard_.typed) {
      if (t.is_mouse) queue.add_mouse(t.mouse);
      else queue.add_key(t.key);
    }
    keyboard_.taken += static_cast<int>(keyboard_.typed.size());
    bool any = !keyboard_.typed.empty();
    keyboard_.typed.clear();
    return any;
  }

 private:
  OwnKeyboard& keyboard_;
};

TEST(Run, TheOriginalsCallsReachTheRunHeldAndAfterItTheOneBefore) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "o", 1), 1);
  {
    platform::TestRun outer({}, {}, keys[0]);
    {
      platform::TestRun inner;  // no input at all
      platform::push_key('i');
      EXPECT_EQ(getch(), 'i');
      EXPECT_EQ(getch(), platform::end_of_input_byte);
    }
    EXPECT_EQ(getch(), 'o') << "the run held before is not held again";
  }
  ::close(keys[0]);
  ::close(keys[1]);
}

TEST(OneWait, WhatIsTypedOnAScreenOfItsOwnKeyboardReachesTheQueueOnce) {
  OwnKeyboard keyboard;
  // No input at all: its end comes at the first look, and only the
  // screen's keys are still to come.
  platform::TestRun run([&] { return std::make_unique<OwnKeyboardScreen>(keyboard); });
  ASSERT_EQ(run.open(platform::Picture{}), platform::Run::Opened::ok);

  // The explorer's wait sleeps until the screen has something: the mouse
  // and the keys, in the order typed. (Every wait here has a time limit,
  // so that a wait that never looks at the screen fails instead of
  // hanging.)
  constexpr int limit_ms = 60000;
  std::thread typist([&] {
    keyboard.mouse({platform::MouseEvent::Action::motion, 3, false, false, false, 5, 6});
    keyboard.key('q');
  });
  platform::InputEvent e = run.event(limit_ms);
  typist.join();
  ASSERT_EQ(e.kind, platform::InputEvent::Kind::mouse);
  EXPECT_EQ(e.mouse.column, 5);
  EXPECT_EQ(e.mouse.row, 6);
  e = run.event(limit_ms);
  ASSERT_EQ(e.kind, platform::InputEvent::Kind::key);
  EXPECT_EQ(e.key.code, 'q');
  EXPECT_EQ(run.event(0).kind, platform::InputEvent::Kind::none) << "something taken twice";

  // The poll while drawing sees the keys within its milliseconds; getch
  // gives them, and drops the mouse between them.
  keyboard.key('b');
  keyboard.mouse({platform::MouseEvent::Action::press, 0, false, false, false, 3, 4});
  keyboard.key(0, platform::scan::up);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!kbhit() && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(kbhit());
  EXPECT_EQ(getch(), 'b');
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), platform::scan::up);
  EXPECT_FALSE(kbhit()) << "a key taken twice";
  EXPECT_EQ(keyboard.taken, 5);
  run.close();
}

}  // namespace
