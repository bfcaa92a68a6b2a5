// The run: everything of the platform that lasts from one call of the
// original's to the next, in one value that main makes once and holds for
// the program's life. It owns the settings of the command line, the screen
// (with the picture kept for the file while it is open), the keyboard and
// its one queue, and the outcome that the exit status comes from. The
// original's calls (graphics.h, console.h) reach it through the hold below;
// the explorer is handed it.
//
// Its parts are defined where they are used: the making of the run, the
// hold and the outcome here (run.cpp), the screen beside the graphics
// services (graphics.cpp), the keyboard and the one wait beside the console
// services (console.cpp).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keys/key_queue.h"
#include "platform/run/outcome.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"

namespace render {
struct Reading;
}

namespace platform {

class Screen;
class PackedPicture;
class RawPicture;

// Makes the screen of every open instead of detection: the seam of the
// tests and benchmarks, given when their run is made.
using ScreenFactory = std::function<std::unique_ptr<Screen>()>;

// What the explorer's wait gives: a key, an event of the mouse, the end of
// all input (where nothing more will ever come), or nothing (the time was
// up, or the screen has a new grid to give).
struct InputEvent {
  enum class Kind { none, key, mouse, ended } kind = Kind::none;
  Key key{};
  MouseEvent mouse{};
};

// The keyboard poll's fast path (kbhit), made before every step of every
// orbit: a flag test and a countdown. The flag is raised only by the poll,
// and lowered by the queue as soon as no key is left or the line reads go
// on; the countdown counts the polls left before the next look at the
// clock.
struct FastPoll {
  bool key_waiting = false;
  int countdown = 1;
};

class Run {
 public:
  // The run of these settings: its screens found by detection, or made by
  // screens where it is given; its keyboard on input (-1: none at all, as
  // for the tests, the end of the input come at the first look). Learns
  // the permissions of a new file, 0666 less the umask, which cannot be
  // read without being set: safe only while no other thread makes files,
  // as when main makes the run.
  explicit Run(const Settings& settings, ScreenFactory screens = {}, int input = STDIN_FILENO);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  FastPoll& fast_poll() { return fast_; }

  const Settings& settings() const { return settings_; }
  mode_t new_file_mode() const { return new_file_mode_; }
  Outcome& outcome() { return outcome_; }
  // What the run has earned, as outcome.h says, for a run that draws in
  // that plane.
  int exit_status(Plane plane = Plane::parameter) const;

  // -- the screen (graphics.cpp) ------------------------------------------

  // Opens the screen for picture p: its mode, values and plane, on the
  // grid and the columns of the settings, else the screen's own; with the
  // picture kept for the file, and the readings for the raw file, that the
  // settings ask for. Noted in the outcome,
  // with the reason where it fails. The screen open before is closed.
  enum class Opened { ok, no_screen, no_memory };
  Opened open(Picture p);
  // What the last open gave, once: then ok.
  Opened take_opened() { return std::exchange(opened_, Opened::ok); }

  // The original's initgraph opens the screen for the picture described
  // last, which is for that open only.
  void describe(const Picture& p) { described_ = p; }
  Picture take_described() { return std::exchange(described_, {}); }

  Screen* screen() const { return screen_.get(); }
  // The picture on the open screen: as opened, at the screen's grid, with
  // the columns drawn.
  const Picture& drawn() const { return drawn_; }

  // A pixel of the picture on the screen and in the file's picture; every
  // so many the screen is serviced, for pixels put without polls between.
  void put(int16_t x, int16_t y, int16_t colour);
  // The same in 24-bit colour, 0xRRGGBB, for a picture of a colouring
  // other than the classic ones.
  void put_rgb(int16_t x, int16_t y, uint32_t rgb);
  // The readings of a pixel, for the raw file; kept only where the
  // settings ask for one (readings_kept).
  bool readings_kept() const { return raw_ != nullptr; }
  void put_reading(int16_t x, int16_t y, const render::Reading& reading);
  // Every column is drawn: the screen is told, and the files written.
  void complete();
  void close();

  // -- the keyboard (console.cpp) -----------------------------------------

  // The next code of a key (getch): the screen shown whole first; the end
  // of input byte once nothing more can come, or at once for a screen that
  // takes no keys.
  int key();
  // The poll behind kbhit: looks at the input every millisecond or so,
  // services the screen, breaks the program on a break key; true while a
  // key waits.
  bool poll();
  // The explorer's next key or mouse event, within timeout_ms (-1: without
  // end). A break key breaks the program.
  InputEvent event(int timeout_ms);
  // The bytes of the dialogue's lines: the next one, or -1 once the lines
  // have ended; and it taken.
  int line_peek();
  void line_take() { keyboard_.queue.line_take(); }

  // The one queue: keys of another keyboard go into it, and the bytes that
  // another reader of the terminal took from the input (the questions to
  // the terminal) and that are not its answers.
  KeyQueue& keys() { return keyboard_.queue; }

  // The text of the menu and the dialogue, on standard output; for the
  // explorer, whose standard output keeps the command line it prints, on
  // the terminal it draws on.
  void write_text(std::string_view text);
  void clear_text();

 private:
  using Clock = std::chrono::steady_clock;

  // Where the keyboard's bytes come from, and the one queue that they and
  // the keys of a screen with a keyboard of its own go into.
  struct Keyboard {
    int fd;
    bool known = false;     // terminal learnt, at the first look
    bool terminal = false;  // fd is the terminal whose modes are managed
    KeyQueue queue;
    Clock::time_point last_check{};
    Clock::time_point last_bytes{};  // when bytes last came
  };
  enum class Reading { keys, lines };

  Keyboard& keyboard();
  bool wait(Reading reading, int timeout_ms);
  bool read_input(Reading reading, short revents);
  int waited_ms() const;  // since the last bytes came
  int rest_wait_ms() const;
  void settle_waited();
  bool taking_keys() const;
  bool window() const;
  int text_output() const;
  std::unique_ptr<Screen> detect(const Picture& p, std::string& failure);

  // While pixels are put without keyboard polls in between (orbits that
  // make no step), the screen is still serviced every so many pixels.
  static constexpr int puts_per_service = 4096;
  void count_put();

  FastPoll fast_;  // first: the poll before every step reads it
  Settings settings_;
  mode_t new_file_mode_ = 0644;
  Outcome outcome_;
  ScreenFactory screens_;
  Keyboard keyboard_;
  Picture described_;
  Picture drawn_;
  Opened opened_ = Opened::ok;
  int put_countdown_ = puts_per_service;
  std::unique_ptr<PackedPicture> kept_;  // the picture for the file, while the screen is open
  std::unique_ptr<RawPicture> raw_;      // the readings for the raw file, while the screen is open
  std::unique_ptr<Screen> screen_;       // last: closed first
};

// The run that the original's calls reach: the one that main holds for the
// program's life (and a test for its own). The one object of the platform
// that the program writes at file scope, beside what the signal handlers
// must reach.
extern Run* held;
inline Run& held_run() { return *held; }

// Holds a run while it lives; the run held before is held again after.
class HoldRun {
 public:
  explicit HoldRun(Run& run) : before_(std::exchange(held, &run)) {}
  ~HoldRun() { held = before_; }
  HoldRun(const HoldRun&) = delete;
  HoldRun& operator=(const HoldRun&) = delete;

 private:
  Run* before_;
};

}  // namespace platform
