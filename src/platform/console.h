// Console services: the text screen and the keyboard.
#pragma once

#include <cstdint>

void clrscr();
int getch();

namespace con {

// The keyboard poll is made before every step of every orbit, so its common
// path is a flag test and a countdown; only every few hundred calls does it
// look at the clock, and only every millisecond or so at the input.
extern bool key_waiting;
extern int poll_countdown;
int kbhit_slow();

void printf(const char* text);
int scanf(const char* format, double* value);
int scanf(const char* format, int16_t* value);

}  // namespace con

inline int kbhit() {
  if (con::key_waiting) return 1;
  if (--con::poll_countdown > 0) return 0;
  return con::kbhit_slow();
}
