// The fate of an orbit: what it did, as one value; and the colourings, each
// a function of a fate. The two pictures of the original are the first two
// colourings; another picture is another function of the same fate.
#pragma once

#include <cstdint>

namespace render {

// The multiplier of a cycle: its modulus r and its argument t in turns, in
// (-0.5, 0.5].
struct Multiplier {
  double r = 0, t = 0;
};

// A fate in full keeps the points of an orbit's last steps, this many, to
// find a cycle within the tolerance: periods up to longest_near, each point
// of the last near_window within near_tolerance of the point a period
// before (docs/arithmetic.md).
inline constexpr int kept_last = 128;
inline constexpr int longest_near = 64;
inline constexpr int near_window = 64;
inline constexpr double near_tolerance = 0x1p-30;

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
  // The point before the last (the point after k - 1 steps; the start
  // value where k = 0), kept by an orbit followed in full.
  double px = 0, py = 0;
  // In full (full: fill() has filled them): the fraction nf in [0, 1) of the
  // continuous escape value k + nf of an orbit that left (0 for the
  // others); the smallest period of the cycle it settled on, exact or
  // within the tolerance (0: none found), and its multiplier.
  bool full = false;
  float nf = 0;
  int cycle = 0;
  Multiplier mu = {};
};

// The rest of the fate of an orbit that has ended (its left known), in
// full: the escape fraction from its last two points (by the disc's test,
// or the real part's: real); the cycle of an exact period (walked from its
// last point), else the smallest period within the tolerance among last,
// the points of its last steps as the orbit keeps them (Orbit::last; null
// where it made none), and the multiplier of the cycle.
struct Disc;
void fill(Fate& fate, const double (*last)[2], const Disc& disc, bool real);

// The super-logarithm (base e) in its linear form, the height of a point
// for the escape fraction: H(e^x) = H(x) + 1, and H(x) = x - 1 on (0, 1];
// so H(x) = e^x - 2 for x <= 0. Continuous and increasing over all the
// doubles (the infinite one beyond the largest by one more level); not a
// number stays so.
double slog(double x);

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
  bool full = false;  // it reads the fate in full (fill())
};

inline uint32_t colour_of(const Colouring& c, const Fate& fate) { return c.colour(fate, c.largest); }

// The escape-time picture: an orbit that left before its nmax steps is
// coloured by its steps, k % largest + 1; the others are left (0).
Colouring escape_time(int16_t largest);

// The period picture: an orbit that made all nmax steps is coloured by the
// period its tail shows, the first i of 1 .. 7 whose pair equals pair 0,
// else 8; the others are left (0).
Colouring period_of_tail();

// The multiplier of the exact cycle of a fate (period > 0), through its
// last point: the product of the period points of the cycle, in the
// extended format.
Multiplier multiplier_of(const Fate& fate);

// The 24-bit colourings, 0xRRGGBB, each of the fate in full (MODE has no
// say in them; docs/arithmetic.md):
//   period      a settled pixel in the colour of its period (period_colour),
//               a pixel that left in a dark shade of its escape value, the
//               others black;
//   multiplier  a settled pixel by its multiplier, the argument round the
//               colour wheel once a turn and the modulus in brightness (the
//               boundaries, |mu| near 1, near white), a pixel that left in
//               grey by its escape value, the others black;
//   smooth      a pixel that left by its continuous escape value k + nf,
//               without bands; the others black.
Colouring period_colours();
Colouring multiplier_colours();
Colouring smooth_colours();

// The colour of a cycle of period p >= 1 in the period colouring: the
// periods 1 to 8 each in a colour of their own chosen by hand, 9 to
// longest_near by the golden angle round the colour wheel, every longer
// one white.
uint32_t period_colour(int p);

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
// From a fate in full; from another, only n, and p of an exact cycle.
Reading reading_of(const Fate& fate);

}  // namespace render
