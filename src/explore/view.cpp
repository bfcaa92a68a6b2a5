#include "explore/view.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

static_assert(LDBL_MANT_DIG == 64, "the views are computed in the 80-bit extended format");

namespace explore {
namespace {

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// One axis of a view: its bounds, and the point of cell i of its cells, as
// the renderers compute it (i is the column, or height - row; cells is
// width + 1, or height + 1).
struct Axis {
  double lo, hi;
};

double axis_point(Axis axis, int16_t i, int16_t cells) {
  double d = axis.hi - axis.lo;
  return axis.lo + (long double)i * d / cells;
}

double extent(Axis axis) { return axis.hi - axis.lo; }

// The spacing of the doubles at v.
long double ulp(double v) {
  double a = std::fabs(v);
  return (long double)std::nextafter(a, INFINITY) - a;
}

bool finite(Axis axis) {
  return std::isfinite(axis.lo) && std::isfinite(axis.hi) && std::isfinite(extent(axis));
}

// Would the cells of the axis be too fine for the doubles to tell apart?
bool too_fine(Axis axis, int16_t cells) {
  long double cell = (long double)extent(axis) / cells;
  return cell < min_ulps * std::max(ulp(axis.lo), ulp(axis.hi)) || cell < DBL_MIN;
}

// The bit patterns from first to last (of positive doubles, which are
// ordered as their patterns), the shortest binaries first: for t from most
// down to least, those that end in exactly t zero bits, each time the
// nearest to middle first; to visit(pattern) until it says true, at most
// budget of them.
template <class Visit>
bool shortest_first(int64_t first, int64_t last, int64_t middle, int most, int least, int& budget, Visit visit) {
  for (int t = most; t >= least && budget > 0; t--) {
    const int64_t step = (int64_t)1 << t;
    const int64_t a = first / step + (first % step != 0), b = last / step;
    if (a > b) continue;
    const int64_t c = std::clamp(middle / step, a, b);
    for (int64_t off = 0; budget > 0 && (c - off >= a || c + off + 1 <= b); off++) {
      for (int64_t n : {c - off, c + off + 1}) {
        if (n < a || n > b || (n & 1) == 0) continue;
        budget--;
        if (visit(n * step)) return true;
      }
    }
  }
  return false;
}

// The doubles in [low, high], the shortest binaries first as above, of
// each sign, and 0 before all; those that end in at least round zero bits
// (round), or the others.
constexpr int round_bits = 24;

template <class Visit>
bool doubles_between(long double low, long double high, long double centre, bool round, int budget, Visit visit) {
  if (round && low <= 0 && 0 <= high && visit(0.0)) return true;
  auto pattern = [](long double v, bool up) {
    double d = (double)v;
    if (up && d < v) d = std::nextafter(d, INFINITY);
    if (!up && d > v) d = std::nextafter(d, 0.0);
    return (int64_t)std::bit_cast<uint64_t>(d);
  };
  int most = round ? 62 : round_bits - 1, least = round ? round_bits : 0;
  // The magnitudes of each sign in the window.
  for (int sign : {1, -1}) {
    long double a = sign > 0 ? std::fmax(low, 0.0L) : std::fmax(-high, 0.0L);
    long double b = sign > 0 ? high : -low;
    if (!(a <= b) || !(b > 0)) continue;
    int64_t first = std::max<int64_t>(pattern(a, true), 1), last = pattern(b, false);
    int64_t middle = pattern(std::clamp(sign * centre, a, b), false);
    if (first > last) continue;
    if (shortest_first(first, last, middle, most, least, budget, [&](int64_t n) {
          double v = std::bit_cast<double>((uint64_t)n);
          return std::isfinite(v) && visit(sign * v);
        }))
      return true;
  }
  return false;
}

// Zoom an axis by the factor (1/2 or 2) about cell i: the point p of the
// cell stays that cell's point, bit for bit wherever the doubles can hold
// it, and the extent becomes e = factor * extent exactly, or where the
// doubles cannot hold both, a double a few units in the last place from e.
//
// The new bounds are found for one extent x at a time, in this order, the
// first that keep the point taken, first of those whose extent is x
// exactly, then of any:
// - a round extent (one that ends in at least 24 zero bits, more than e
//   does) within near units of e: the one that a zoom in had to move the
//   extent from (below), so that a zoom out about the same pixel finds it;
// - e itself;
// - the other extents within near units of e, from the shortest binary (the
//   most trailing zero bits) to the longest, of the same length the nearest
//   to e first. These are needed for a point finer than the bounds (as one
//   near 0 between bounds far from it), which bounds of extent e can hold
//   only by chance: moving the extent by a unit moves the point by i / cells
//   of a unit.
// For an extent x, the lower bound is one of the doubles about the lower
// bound that the point gives, p - i * x / cells (as many as can give the
// same point), and the upper bound the lower plus x; in this order: a round
// one of these doubles, the shortest first; the old lower bound moved by
// its share of the change of the extent (i / cells of it), with the upper
// the lower plus x, or the old upper bound moved by its share (the rest);
// the others, the shortest first. So bounds typed by hand, or zoomed from
// them, come back where a zoom out can tell them; otherwise a zoom out moves
// back by the same arithmetic that moved in. Each bound is rounded once.
// Where nothing keeps the point, it moves by less than half a unit in the
// last place of the bounds, a small fraction of a pixel.
Axis zoom_axis(Axis axis, int16_t i, int16_t cells, long double factor) {
  const int64_t near = 256;
  const int lows = 64;
  double p = axis_point(axis, i, cells);
  double d = extent(axis);
  double e = (double)(d * factor);
  if (!(e > 0) || !std::isfinite(e)) return Axis{NAN, NAN};  // refused as too wide

  Axis found;
  bool exact = true;
  auto fits = [&](double x) {
    return same_bits(axis_point(found, i, cells), p) && (!exact || same_bits(extent(found), x));
  };
  auto holds = [&](double x) {
    long double lo = p - (long double)i * x / cells;
    long double h = 2 * (ulp(p) + ulp((double)lo));
    auto from_lower = [&](double v) {
      found = Axis{v, (double)(v + (long double)x)};
      return fits(x);
    };
    if (doubles_between(lo - h, lo + h, lo, true, lows, from_lower)) return true;
    long double change = (long double)d - x;
    Axis moved{(double)(axis.lo + i * change / cells), (double)(axis.hi - (cells - i) * change / cells)};
    if (from_lower(moved.lo)) return true;
    found = moved;
    if (fits(x)) return true;
    return doubles_between(lo - h, lo + h, lo, false, lows, from_lower);
  };
  const int64_t ue = (int64_t)std::bit_cast<uint64_t>(e);
  auto extents = [&](int most, int least) {
    int budget = 2 * near + 1;
    return shortest_first(std::max<int64_t>(ue - near, 1), ue + near, ue, most, least, budget, [&](int64_t n) {
      double x = std::bit_cast<double>((uint64_t)n);
      return n != ue && std::isfinite(x) && holds(x);
    });
  };

  int rounder = std::max(round_bits, std::countr_zero((uint64_t)ue) + 1);
  for (bool pass : {true, false}) {
    exact = pass;
    if (extents(62, rounder) || holds(e) || extents(rounder - 1, 0)) return found;
  }
  long double change = (long double)d - e;
  double lo = (double)(axis.lo + i * change / cells);
  return Axis{lo, (double)(lo + (long double)e)};
}

// Zoom an axis by the factor about its centre.
Axis zoom_centre(Axis axis, long double factor) {
  long double d = extent(axis);
  long double centre = axis.lo + d / 2;
  long double e = d * factor;
  return Axis{(double)(centre - e / 2), (double)(centre + e / 2)};
}

Axis x_axis(const View& v) { return Axis{v.xmin, v.xmax}; }
Axis y_axis(const View& v) { return Axis{v.ymin, v.ymax}; }

int16_t columns(const View& v) { return (int16_t)(v.width + 1); }
int16_t rows(const View& v) { return (int16_t)(v.height + 1); }

bool empty(const View& v) { return !(extent(x_axis(v)) > 0) || !(extent(y_axis(v)) > 0); }

Pixel clamped(const View& v, Pixel p) {
  return Pixel{std::clamp<int16_t>(p.l, 0, v.width), std::clamp<int16_t>(p.m, 0, v.height)};
}

View with_axes(const View& v, Axis x, Axis y) {
  View n = v;
  n.xmin = x.lo;
  n.xmax = x.hi;
  n.ymin = y.lo;
  n.ymax = y.hi;
  return n;
}

// A new view from new axes: refused where it leaves the doubles, or where
// it zooms in (finer) beyond what the doubles tell apart.
Outcome checked(const View& v, Axis x, Axis y, bool finer) {
  if (!finite(x) || !finite(y) || !(extent(x) > 0) || !(extent(y) > 0))
    return Outcome{v, Refusal::too_wide};
  if (finer && (too_fine(x, columns(v)) || too_fine(y, rows(v)))) return Outcome{v, Refusal::too_fine};
  return Outcome{with_axes(v, x, y)};
}

Outcome zoom_at(const View& v, Pixel pixel, long double factor) {
  if (empty(v)) return Outcome{v, Refusal::too_wide};
  pixel = clamped(v, pixel);
  Axis x = zoom_axis(x_axis(v), pixel.l, columns(v), factor);
  Axis y = zoom_axis(y_axis(v), (int16_t)(v.height - pixel.m), rows(v), factor);
  return checked(v, x, y, factor < 1);
}

Outcome zoom_about_centre(const View& v, long double factor) {
  if (empty(v)) return Outcome{v, Refusal::too_wide};
  return checked(v, zoom_centre(x_axis(v), factor), zoom_centre(y_axis(v), factor), factor < 1);
}

Outcome nmax_to(const View& v, int n) {
  n = std::clamp(n, 1, (int)largest_nmax);
  if (n == v.nmax) return Outcome{v, Refusal::nmax_limit};
  View w = v;
  w.nmax = (int16_t)n;
  return Outcome{w};
}

// The axis on a grid of other cells: the centre and the extent of a cell
// stay.
Axis resized_axis(Axis axis, int16_t cells, int16_t new_cells) {
  long double d = extent(axis);
  long double centre = axis.lo + d / 2;
  long double e = d * new_cells / cells;
  return Axis{(double)(centre - e / 2), (double)(centre + e / 2)};
}

}  // namespace

bool same(const View& a, const View& b) {
  const Origin &o = a.origin, &p = b.origin;
  bool origins = o.kept == p.kept &&
                 (!o.kept || (same_bits(o.xs, p.xs) && same_bits(o.ys, p.ys) && same_bits(o.xmin, p.xmin) &&
                              same_bits(o.xmax, p.xmax) && same_bits(o.ymin, p.ymin) &&
                              same_bits(o.ymax, p.ymax) && o.width == p.width && o.height == p.height));
  return origins && a.mode == b.mode && a.plane == b.plane && same_bits(a.xs, b.xs) && same_bits(a.ys, b.ys) &&
         same_bits(a.xmin, b.xmin) && same_bits(a.xmax, b.xmax) && same_bits(a.ymin, b.ymin) &&
         same_bits(a.ymax, b.ymax) && same_bits(a.rmax, b.rmax) && a.nmax == b.nmax && a.width == b.width &&
         a.height == b.height;
}

double pixel_x(const View& view, int16_t l) { return axis_point(x_axis(view), l, columns(view)); }

double pixel_y(const View& view, int16_t m) {
  return axis_point(y_axis(view), (int16_t)(view.height - m), rows(view));
}

Point pixel_point(const View& view, Pixel pixel) { return Point{pixel_x(view, pixel.l), pixel_y(view, pixel.m)}; }

const char* refusal_text(Refusal refusal) {
  switch (refusal) {
    case Refusal::none: return "";
    case Refusal::too_fine: return "no further in: the doubles tell no finer pixels apart";
    case Refusal::too_wide: return "no further: the view would leave the doubles";
    case Refusal::empty_box: return "no box: it has no width or no height";
    case Refusal::nmax_limit: return "NMAX stays within 1 to 32767";
  }
  return "";
}

Outcome zoom_in_at(const View& view, Pixel pixel) { return zoom_at(view, pixel, 0.5L); }
Outcome zoom_out_at(const View& view, Pixel pixel) { return zoom_at(view, pixel, 2.0L); }
Outcome zoom_in(const View& view) { return zoom_about_centre(view, 0.5L); }
Outcome zoom_out(const View& view) { return zoom_about_centre(view, 2.0L); }

Outcome zoom_box(const View& view, Pixel corner, Pixel other) {
  corner = clamped(view, corner);
  other = clamped(view, other);
  Point p = pixel_point(view, corner), q = pixel_point(view, other);
  Axis x{std::min(p.x, q.x), std::max(p.x, q.x)};
  Axis y{std::min(p.y, q.y), std::max(p.y, q.y)};
  if (!(x.lo < x.hi) || !(y.lo < y.hi)) return Outcome{view, Refusal::empty_box};
  return checked(view, x, y, true);
}

Outcome pan(const View& view, int dx, int dy) {
  if (empty(view)) return Outcome{view, Refusal::too_wide};
  long double qx = (long double)extent(x_axis(view)) / 4 * dx;
  long double qy = (long double)extent(y_axis(view)) / 4 * dy;
  Axis x{(double)(view.xmin + qx), (double)(view.xmax + qx)};
  Axis y{(double)(view.ymin + qy), (double)(view.ymax + qy)};
  return checked(view, x, y, false);
}

View toggle_mode(const View& view) {
  View v = view;
  v.mode = view.mode == 's' ? 'p' : 's';
  return v;
}

Outcome nmax_twice(const View& view) { return nmax_to(view, 2 * view.nmax); }
Outcome nmax_half(const View& view) { return nmax_to(view, view.nmax / 2); }

void fitted_window(int16_t width, int16_t height, double& xmin, double& xmax, double& ymin, double& ymax) {
  long double w = width + 1, h = height + 1;
  long double x = 4, y = 3;
  // 8 x 6 widened: in height where the grid is taller than 4:3, else in width.
  if (4 * h >= 3 * w)
    y = 4 * h / w;
  else
    x = 3 * w / h;
  xmin = (double)-x;
  xmax = (double)x;
  ymin = (double)-y;
  ymax = (double)y;
}

View toggle_plane(const View& view, Pixel pixel) {
  View v = view;
  if (view.plane == Plane::parameter) {
    Point c = pixel_point(view, clamped(view, pixel));
    v.origin = Origin{true, view.xs, view.ys, view.xmin, view.xmax, view.ymin, view.ymax, view.width, view.height};
    v.plane = Plane::dynamic;
    v.xs = c.x;
    v.ys = c.y;
    fitted_window(view.width, view.height, v.xmin, v.xmax, v.ymin, v.ymax);
    return v;
  }
  v.plane = Plane::parameter;
  v.origin = Origin{};
  if (!view.origin.kept) {
    v.xs = v.ys = 0;
    fitted_window(view.width, view.height, v.xmin, v.xmax, v.ymin, v.ymax);
    return v;
  }
  const Origin& o = view.origin;
  v.xs = o.xs;
  v.ys = o.ys;
  v.xmin = o.xmin;
  v.xmax = o.xmax;
  v.ymin = o.ymin;
  v.ymax = o.ymax;
  v.width = o.width;
  v.height = o.height;
  Outcome back = resized(v, view.width, view.height);
  return back.view;
}

Outcome resized(const View& view, int16_t width, int16_t height) {
  View v = view;
  v.width = width;
  v.height = height;
  if (width == view.width && height == view.height) return Outcome{v};
  Axis x = x_axis(view), y = y_axis(view);
  if (width != view.width) x = resized_axis(x, columns(view), columns(v));
  if (height != view.height) y = resized_axis(y, rows(view), rows(v));
  if (empty(view) || !finite(x) || !finite(y)) return Outcome{v, Refusal::too_wide};
  return Outcome{with_axes(v, x, y)};
}

std::string number(double v) {
  if (std::isinf(v)) return v < 0 ? "-INF" : "+INF";
  if (std::isnan(v)) return std::signbit(v) ? "-NAN" : "+NAN";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string command_line(const View& view) {
  std::string s = "expiter --size " + std::to_string(view.width + 1) + "x" + std::to_string(view.height + 1);
  if (view.plane == Plane::dynamic) s += " --dynamic";
  s += ' ';
  s += view.mode;
  for (double v : {view.xs, view.ys, view.xmin, view.xmax, view.ymin, view.ymax, view.rmax}) {
    s += ' ';
    s += number(v);
  }
  s += ' ';
  s += std::to_string(view.nmax);
  return s;
}

std::string status_line(const View& view, bool pointer, Pixel pixel, const std::string& verdict,
                        const std::string& message) {
  bool dynamic = view.plane == Plane::dynamic;
  std::string s;
  if (!message.empty()) s = message + " | ";
  if (pointer) {
    Point p = pixel_point(view, clamped(view, pixel));
    s += (dynamic ? "z0 " : "c ") + number(p.x) + " " + number(p.y) + " | ";
  }
  s += number(view.xmin) + " " + number(view.xmax) + " " + number(view.ymin) + " " + number(view.ymax) + " | ";
  s += view.mode == 's' ? "escape time" : "period";
  s += (dynamic ? " | dynamic plane, c " : " | parameter plane, z0 ") + number(view.xs) + " " + number(view.ys);
  s += " | NMAX " + std::to_string(view.nmax);
  if (pointer && !verdict.empty()) s += " | " + verdict;
  return s;
}

}  // namespace explore
