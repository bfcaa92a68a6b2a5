// The run of a test or a benchmark: made with the screens it draws on and
// the settings and input it needs, and held while it lives, so that the
// original's calls (the renderers', getch, kbhit) reach it; the run held
// before is held again after it.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/run.h"

namespace platform {

class TestRun : public Run {
 public:
  // Every open gets a screen of screens (none: detection); the keyboard
  // reads input (-1: none at all, its end come at the first look).
  explicit TestRun(ScreenFactory screens = {}, const Settings& settings = {}, int input = -1)
      : Run(settings, std::move(screens), input), held_(*this) {}

 private:
  HoldRun held_;
};

// The settings of a picture on n workers (0: one a processor), of the
// columns first to last (last < 0: to the last one).
inline Settings on_workers(int n, int first = 0, int last = -1) {
  Settings s;
  s.threads = n;
  s.first = first;
  s.last = last;
  return s;
}

// A key typed on another keyboard (as in a window), into the held run's
// queue: the next poll sees it.
inline void push_key(int16_t code) { held_run().keys().add_key({code, 0}); }

}  // namespace platform
