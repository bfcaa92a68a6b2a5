// The orbit of one pixel: its point, the disc test, the points it has stood
// on, and its steps to its fate. Every picture, every view and the verdict
// of one orbit take these, so that each pixel is the same wherever it is
// computed.
//
// All arithmetic on the picture's numbers is done in the 80-bit extended
// format and rounded to double only where a double is stored or passed.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "render/fate.h"
#include "render/map.h"

namespace render {

// The point of cell i of an axis of cells cells from lo, of the extent d:
// lo + i * d / cells, formed in the extended format and rounded once. The
// columns are the cells of the x axis (cells: the grid's columns, the
// largest column + 1); the rows count downward from the top, and row m is
// cell rows - 1 - m of the y axis. With 32768 columns or rows cells is the
// int16_t they wrap to, -32768, as in the original.
inline double point(double lo, double d, int16_t i, int16_t cells) { return lo + (long double)i * d / cells; }

// Is (x, y) strictly inside the disc of radius rmax? The extended way only.
inline bool inside(double x, double y, double rmax) {
  return (long double)rmax * rmax > (long double)x * x + (long double)y * y;
}

// How an orbit is followed, decided once for a whole job: with the tail
// (the period picture); in full (the point before the last and the last
// points kept, for a fate in full: fill()); and by which test it has left,
// the disc's |z| >= rmax or the real part's Re z >= rmax (real).
struct Way {
  bool tail = false, full = false, real = false;
};

// The loop test of the real part: x < rmax, a comparison of two doubles,
// exact as it stands (a point that is not a number is never below).
inline bool below(double x, double rmax) { return x < rmax; }

// The disc of radius rmax, as the loop test asks it: is (x, y) strictly
// inside, rmax^2 > x^2 + y^2 in the extended format? A sum in double below
// inner decides sooner for the points far inside (docs/arithmetic.md).
struct Disc {
  long double r2;  // rmax^2, in extended
  double inner;    // a double sum below this lies inside
  double rmax;     // for the real part's test
  double disc_height, real_height;  // slog of |rmax| and of rmax, for the escape fraction
};

inline Disc disc(double rmax) {
  Disc d;
  d.rmax = rmax;
  d.disc_height = slog(std::fabs(rmax));
  d.real_height = slog(rmax);
  d.r2 = (long double)rmax * rmax;
  d.inner = 0;
  if (d.r2 >= 0x1p-1000L && d.r2 <= 0x1p1000L) d.inner = (double)(d.r2 * (1 - 0x1p-48L));
  return d;
}

inline bool inside(const Disc& d, double x, double y) {
  if (x * x + y * y < d.inner) return true;
  return d.r2 > (long double)x * x + (long double)y * y;
}

// The loop test of the way: the disc's, or the real part's.
template <bool real>
[[gnu::always_inline]] inline bool within(const Disc& d, double x, double y) {
  if constexpr (real)
    return below(x, d.rmax);
  else
    return inside(d, x, y);
}

// The first loop test, of a start value, of the way.
inline bool within(bool real, double x, double y, double rmax) { return real ? below(x, rmax) : inside(x, y, rmax); }

// The points that an orbit has stood on, to see it repeat itself bit for
// bit: the last eight, and one kept at steps 8, 16, 32, ... (Brent's
// method; docs/arithmetic.md).
struct Seen {
  uint64_t x[8], y[8];  // the point after step s at s % 8
  uint64_t kx, ky;      // the point kept, after step kept_at
  int kept_at, next;  // the step of the point kept, and of the next
};

// A quiet NaN: no point that an orbit steps from (one inside the disc) is
// one, so it matches none.
inline constexpr uint64_t none_seen = 0x7ff8000000000001;

inline void forget(Seen& s) {
  for (int i = 0; i < 8; i++) s.x[i] = s.y[i] = none_seen;
  s.kx = s.ky = none_seen;
  s.kept_at = 0;
  s.next = 8;
}

// The point (x, y) after k steps, about to be stepped from: 0, or a period
// p > 0 of the orbit, when it is the point after k - p steps.
[[gnu::always_inline]] inline int period(Seen& s, double x, double y, int16_t k) {
  uint64_t bx = std::bit_cast<uint64_t>(x), by = std::bit_cast<uint64_t>(y);

  for (int i = 0; i < 8; i++) {
    if (s.x[i] == bx) [[unlikely]] {  // y only when an x is seen again
      for (int p = 1; p <= 8; p++)
        if (s.x[(k - p) & 7] == bx && s.y[(k - p) & 7] == by) return p;
      break;
    }
  }
  if (bx == s.kx && by == s.ky) [[unlikely]]
    return k - s.kept_at;
  s.x[k & 7] = bx;
  s.y[k & 7] = by;
  if (k == s.next) [[unlikely]] {
    s.kx = bx;
    s.ky = by;
    s.kept_at = k;
    s.next = 2 * k;
  }
  return 0;
}

// The quantised coordinate of the tail: v * 10000 truncated toward zero to
// 64 bits, of which the low 16 are kept. A product beyond the 64-bit range,
// or not a number, gives the integer indefinite of the x87 conversion,
// 0x8000000000000000, whose low 16 bits are 0.
int16_t q(double v);

// An orbit under way, toward its fate: from the start value, steps while
// the point lies strictly inside the disc and fewer than nmax steps are
// made, skipping whole periods of a cycle seen exactly, so that it ends as
// the step-by-step orbit does (docs/arithmetic.md).
struct Orbit {
  Fate fate;  // its point and steps so far
  int i;      // its pixel's place in the work, or -1 when no orbit is under way here
  Seen seen;
  // In full: the points after steps nmax - kept_last + 1 .. nmax, the point
  // after step s at s % kept_last (those its steps reached).
  double last[kept_last][2];
};

// Starts an orbit from (x0, y0) with the parameter (a, b); its first loop
// test holds.
template <Way way>
[[gnu::always_inline]] inline void start(Orbit& o, int i, double x0, double y0, double a, double b,
                                         int16_t nmax) {
  constexpr bool tail = way.tail;
  Fate& f = o.fate;
  o.i = i;
  f.nmax = nmax;
  f.x = x0;
  f.y = y0;
  f.a = a;
  f.b = b;
  f.k = 0;
  f.skipped = 0;
  f.period = 0;
  f.seen = 0;
  if (tail)
    for (auto& pair : f.tail) pair[0] = pair[1] = 0;
  forget(o.seen);
}

// One step of an orbit under way, with the parameter's real part a (the
// fate's, held where the loop keeps it), and the loop test after it: false
// when the orbit has ended.
template <Way way>
[[gnu::always_inline]] inline bool step(Orbit& o, double a, const Disc& d, int16_t nmax) {
  constexpr bool tail = way.tail;
  Fate& f = o.fate;
  double xn, yn;
  int16_t j;
  int p, left;

  // Not yet seen to repeat itself, as at nearly every step: told so, the
  // compiler lays the usual way out straight, whatever else the file holds.
  if (f.period == 0) [[likely]] {
    if ((p = period(o.seen, f.x, f.y, f.k)) > 0) [[unlikely]] {
      f.period = p;
      f.seen = f.k;
      if (!tail) {  // makes all nmax steps: counted, not made
        f.skipped = (int16_t)(nmax - f.k);
        f.k = nmax;
        return false;
      }
      left = nmax - 8 - f.k;
      if (left >= p) {
        f.skipped = (int16_t)(left / p * p);
        f.k = (int16_t)(f.k + f.skipped);
      }
    }
  }
  xn = fktX(f.x, f.y, a, f.b);
  yn = fktY(f.x, f.y, a, f.b);
  if (tail && f.k >= nmax - 8) {
    j = (int16_t)(f.k - nmax + 8);
    f.tail[j][0] = q(xn);
    f.tail[j][1] = q(yn);
  }
  if (way.full) {
    f.px = f.x;
    f.py = f.y;
    if (f.k >= nmax - kept_last) {
      o.last[(f.k + 1) % kept_last][0] = xn;
      o.last[(f.k + 1) % kept_last][1] = yn;
    }
  }
  f.x = xn;
  f.y = yn;
  f.k++;
  return within<way.real>(d, f.x, f.y) && f.k < nmax;
}

// The orbit has ended: whether it left. (Before nmax steps it ended because
// it left; an orbit seen to repeat itself never leaves.)
template <bool real>
inline void ended(Fate& f, const Disc& d) {
  f.left = f.k < f.nmax || !within<real>(d, f.x, f.y);
}

// The orbit of the way has ended: whether it left, and in full the rest of
// its fate.
template <Way way>
[[gnu::always_inline]] inline void finish(Orbit& o, const Disc& d) {
  ended<way.real>(o.fate, d);
  if (way.full) fill(o.fate, o.last, d, way.real);
}

// The fate of an orbit that makes no step (its start value has left, or
// nmax is below 1), in full where the way asks.
inline Fate no_step(double x0, double y0, double a, double b, int16_t nmax, const Disc& d, Way way = {}) {
  Fate f{.nmax = nmax, .x = x0, .y = y0, .a = a, .b = b};
  f.px = x0;
  f.py = y0;
  if (way.real)
    ended<true>(f, d);
  else
    ended<false>(f, d);
  if (way.full) fill(f, nullptr, d, way.real);
  return f;
}

// The fate of one orbit alone, from (x0, y0) with the parameter (a, b),
// followed the way given, with the steps the renderers make; visit(k, x, y) is told its start
// value (k = 0) and the point after each step made. Without the tail it
// ends where it is seen to repeat itself.
template <Way way, class Visit>
Fate follow(double x0, double y0, double a, double b, double rmax, int16_t nmax, Visit visit) {
  Disc d = disc(rmax);
  Orbit o;

  visit((int16_t)0, x0, y0);
  if (!(within(way.real, x0, y0, rmax) && 0 < nmax)) return no_step(x0, y0, a, b, nmax, d, way);
  start<way>(o, 0, x0, y0, a, b, nmax);
  for (;;) {
    int16_t made = (int16_t)(o.fate.k - o.fate.skipped);
    bool on = step<way>(o, a, d, nmax);
    if (o.fate.k - o.fate.skipped != made) visit(o.fate.k, o.fate.x, o.fate.y);
    if (!on) break;
  }
  finish<way>(o, d);
  return o.fate;
}

}  // namespace render
