// What the renderers and the explorer's verdict of an orbit share: the disc
// test done the extended way, and the points an orbit has stood on, kept to
// see it come back to one exactly.
#pragma once

#include <bit>
#include <cstdint>

// Is (x, y) strictly inside the disc of radius rmax? The extended way only.
inline bool inside(double x, double y, double rmax) {
  return (long double)rmax * rmax > (long double)x * x + (long double)y * y;
}

// The points that an orbit has stood on, kept to see it repeat itself
// exactly: bit for bit, never within a tolerance, as then every later step
// is known. The last eight points catch a short cycle as soon as the orbit
// has gone round it once; for a longer one, one point is kept at steps 8,
// 16, 32, ... and looked for until the next is kept (Brent's method).
struct Seen {
  uint64_t x[8], y[8];  // the point after step s at s % 8
  uint64_t kx, ky;      // the point kept, after step kept
  int kept, next;
};

// A quiet NaN: no point that an orbit steps from (one inside the disc) is
// one, so it matches none.
inline constexpr uint64_t none_seen = 0x7ff8000000000001;

inline void forget(Seen& s) {
  for (int i = 0; i < 8; i++) s.x[i] = s.y[i] = none_seen;
  s.kx = s.ky = none_seen;
  s.kept = 0;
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
    return k - s.kept;
  s.x[k & 7] = bx;
  s.y[k & 7] = by;
  if (k == s.next) [[unlikely]] {
    s.kx = bx;
    s.ky = by;
    s.kept = k;
    s.next = 2 * k;
  }
  return 0;
}
