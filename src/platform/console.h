// Console services: the text screen and the keyboard, the held run's.
#pragma once

#include <cstdint>

#include "platform/run.h"

void clrscr();
int getch();

namespace con {

// The keyboard poll is made before every step of every orbit, so its common
// path is a flag test and a countdown (the run's FastPoll); only every few
// hundred calls does it look at the clock, and only every millisecond or so
// at the input.
inline bool key_waiting() { return platform::held_run().fast_poll().key_waiting; }
int kbhit_slow();

void printf(const char* text);
int scanf(const char* format, double* value);
int scanf(const char* format, int16_t* value);

}  // namespace con

inline int kbhit() {
  platform::FastPoll& poll = platform::held_run().fast_poll();
  if (poll.key_waiting) return 1;
  if (--poll.countdown > 0) return 0;
  return con::kbhit_slow();
}
