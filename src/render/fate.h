// The fate of an orbit: what it did, as one value; and the colourings, each
// a function of a fate. The two pictures of the original are the first two
// colourings; another picture is another function of the same fate.
#pragma once

#include <cstdint>

namespace render {

// What an orbit did, from its start value with its parameter (a, b): it
// stepped while its point lay strictly inside the disc and fewer than nmax
// steps were made, and ended after k steps (some of them perhaps skipped:
// see orbit.h).
struct Fate {
  int16_t nmax = 0;     // the steps it was allowed
  int16_t k = 0;        // the steps counted, made or skipped
  int16_t skipped = 0;  // of those, skipped whole periods of a cycle
  bool left = false;    // it left the disc: the point after k steps lies on or outside the circle
  // The last point: the point after k steps; where the orbit ended as soon
  // as it was seen to repeat itself (a colouring without the tail), the
  // point after seen steps, on the cycle.
  double x = 0, y = 0;
  double a = 0, b = 0;  // the parameter
  int period = 0;       // the period of the exact cycle seen, 0 where none was seen
  int16_t seen = 0;     // where it was seen: the point after seen steps is the point after seen - period
  // The tail, kept for a colouring that reads it: pair j holds the point
  // after nmax - 7 + j steps, each coordinate quantised by q(); a pair that
  // no step of the orbit wrote is 0 (so, where nmax < 8, pairs 0 to
  // 7 - nmax, and the pairs of an orbit that left before its last steps).
  int16_t tail[8][2] = {};
};

// A colouring: the colour of a pixel as a function of the fate of its
// orbit, with the largest colour of the screen: one of the screen's colours
// 0 .. largest for the original's pictures, a 24-bit colour 0xRRGGBB for
// the others. tail: the orbit keeps the tail for it, and so makes the last
// eight steps of a cycle whose other steps it skips (without the tail it
// ends where the cycle is seen).
struct Colouring {
  uint32_t (*colour)(const Fate& fate, int16_t largest);
  int16_t largest;
  bool tail;
};

inline uint32_t colour_of(const Colouring& c, const Fate& fate) { return c.colour(fate, c.largest); }

// The escape-time picture: an orbit that left before its nmax steps is
// coloured by its steps, k % largest + 1; the others are left (0).
Colouring escape_time(int16_t largest);

// The period picture: an orbit that made all nmax steps is coloured by the
// period its tail shows, the first i of 1 .. 7 whose pair equals pair 0,
// else 8; the others are left (0).
Colouring period_of_tail();

// The multiplier of the cycle of a fate (period > 0), through its last
// point: the product of the period points of the cycle, in the extended
// format. r is its modulus, t its argument in turns, in (-0.5, 0.5].
struct Multiplier {
  double r = 0, t = 0;
};
Multiplier multiplier_of(const Fate& fate);

// What a raw file keeps of a fate, a pixel's readings: the steps counted n,
// the fraction nf of a continuous escape value n + nf (0 where the orbit
// did not leave), the period p of its cycle (0 where none), and the
// multiplier's modulus mr and argument in turns mt (0 where no cycle).
struct Reading {
  uint32_t n = 0;
  float nf = 0;
  uint32_t p = 0;
  float mr = 0, mt = 0;
};
Reading reading_of(const Fate& fate);

}  // namespace render
