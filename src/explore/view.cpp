#include "explore/view.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "explore/orbit.h"

#include "render/orbit.h"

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

double axis_point(Axis axis, int16_t i, int16_t cells) { return render::point(axis.lo, axis.hi - axis.lo, i, cells); }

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

// Zoom an axis by the factor (1/2 or 2) about cell i: the cell keeps its
// point bit for bit wherever the doubles can hold it, and the extent becomes
// the factor times the old. How the bounds are chosen: docs/arithmetic.md.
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

const platform::Picture& pic(const View& v) { return v.picture; }

Axis x_axis(const View& v) { return Axis{pic(v).xmin, pic(v).xmax}; }
Axis y_axis(const View& v) { return Axis{pic(v).ymin, pic(v).ymax}; }

int16_t columns(const View& v) { return (int16_t)pic(v).width; }
int16_t rows(const View& v) { return (int16_t)pic(v).height; }

bool empty(const View& v) { return !(extent(x_axis(v)) > 0) || !(extent(y_axis(v)) > 0); }

Pixel clamped(const View& v, Pixel p) {
  return Pixel{std::clamp<int16_t>(p.l, 0, (int16_t)(columns(v) - 1)), std::clamp<int16_t>(p.m, 0, (int16_t)(rows(v) - 1))};
}

View with_axes(const View& v, Axis x, Axis y) {
  View n = v;
  n.picture.xmin = x.lo;
  n.picture.xmax = x.hi;
  n.picture.ymin = y.lo;
  n.picture.ymax = y.hi;
  return n;
}

// A new view from new axes: refused where it leaves the doubles, or where
// it zooms in (finer) beyond what the doubles tell apart.
Move checked(const View& v, Axis x, Axis y, bool finer) {
  if (!finite(x) || !finite(y) || !(extent(x) > 0) || !(extent(y) > 0))
    return Move{v, Refusal::too_wide};
  if (finer && (too_fine(x, columns(v)) || too_fine(y, rows(v)))) return Move{v, Refusal::too_fine};
  return Move{with_axes(v, x, y)};
}

// The cell of row m on the y axis: the rows count downward from the top.
int16_t cell_of_row(const View& v, int16_t m) { return (int16_t)(rows(v) - 1 - m); }

// The box between the points of two corner pixels, widened in its short
// direction about its centre to the shape of the grid, each new bound
// rounded once, and never inside the box; false where the box has no width
// or no height.
bool box_axes(const View& v, Pixel corner, Pixel other, Axis& x, Axis& y) {
  corner = clamped(v, corner);
  other = clamped(v, other);
  Point p = pixel_point(v, corner), q = pixel_point(v, other);
  x = Axis{std::min(p.x, q.x), std::max(p.x, q.x)};
  y = Axis{std::min(p.y, q.y), std::max(p.y, q.y)};
  if (!(x.lo < x.hi) || !(y.lo < y.hi)) return false;
  // Its shape as its pixels give it, not as its points round.
  long double cw = columns(v), ch = rows(v);
  long double w = std::abs(corner.l - other.l) * (long double)extent(x_axis(v)) / cw;
  long double h = std::abs(corner.m - other.m) * (long double)extent(y_axis(v)) / ch;
  auto widen = [](Axis& a, long double e) {
    long double centre = ((long double)a.lo + a.hi) / 2;
    a = Axis{std::min(a.lo, (double)(centre - e / 2)), std::max(a.hi, (double)(centre + e / 2))};
  };
  if (w * ch < h * cw)
    widen(x, h * cw / ch);
  else if (w * ch > h * cw)
    widen(y, w * ch / cw);
  return true;
}

// The cell of the axis whose point is nearest v, from -1 to cells.
int nearest_cell(Axis axis, double v, int cells) {
  long double i = ((long double)v - axis.lo) * cells / extent(axis);
  if (!(i > -1)) return -1;
  if (!(i < cells)) return cells;
  return (int)std::floor(i + 0.5L);
}

Move zoom_at(const View& v, Pixel pixel, long double factor) {
  if (empty(v)) return Move{v, Refusal::too_wide};
  pixel = clamped(v, pixel);
  Axis x = zoom_axis(x_axis(v), pixel.l, columns(v), factor);
  Axis y = zoom_axis(y_axis(v), cell_of_row(v, pixel.m), rows(v), factor);
  return checked(v, x, y, factor < 1);
}

Move zoom_about_centre(const View& v, long double factor) {
  if (empty(v)) return Move{v, Refusal::too_wide};
  return checked(v, zoom_centre(x_axis(v), factor), zoom_centre(y_axis(v), factor), factor < 1);
}

Move nmax_to(const View& v, int n) {
  n = std::clamp(n, 1, (int)largest_nmax);
  if (n == pic(v).nmax) return Move{v, Refusal::nmax_limit};
  View w = v;
  w.picture.nmax = (int16_t)n;
  return Move{w};
}

// The axis on a grid of other cells: the centre and the extent of a cell
// stay.
Axis resized_axis(Axis axis, int cells, int new_cells) {
  long double d = extent(axis);
  long double centre = axis.lo + d / 2;
  long double e = d * new_cells / cells;
  return Axis{(double)(centre - e / 2), (double)(centre + e / 2)};
}

// The numbers of a status line: each in so many significant digits, or in
// fewer where fewer read back as the same double (the shortest that do,
// found once a number).
class Numbers {
 public:
  std::string operator()(double v, int digits) {
    auto known = std::find_if(shortest_.begin(), shortest_.end(),
                              [&](const auto& n) { return same_bits(n.first, v); });
    if (known == shortest_.end()) {
      int k = 1;
      while (k < 17 && !same_bits(std::strtod(text(v, k).c_str(), nullptr), v)) k++;
      known = shortest_.insert(shortest_.end(), {v, k});
    }
    return text(v, std::min(digits, known->second));
  }

 private:
  static std::string text(double v, int digits) {
    char t[40];
    std::snprintf(t, sizeof t, "%.*g", digits, v);
    return t;
  }
  std::vector<std::pair<double, int>> shortest_;
};

// The significant digits that keep any number of the axis's magnitude
// within half a pixel of its value: 10^(e - digits + 1) is at most a pixel,
// e the exponent of the magnitude.
int pixel_digits(Axis axis, int16_t cells) {
  double magnitude = std::max(std::fabs(axis.lo), std::fabs(axis.hi));
  double pixel = (double)((long double)extent(axis) / cells);
  if (!(pixel > 0) || !std::isfinite(pixel) || !(magnitude > 0) || !std::isfinite(magnitude)) return 17;
  int digits = (int)std::floor(std::log10(magnitude)) + 1 - (int)std::floor(std::log10(pixel));
  return std::clamp(digits, 1, 17);
}

// The cells of a text (UTF-8: one a character), and its first cells.
int cells_of(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}

std::string first_cells(const std::string& text, int cells) {
  size_t i = 0;
  for (int n = 0; i < text.size(); i++) {
    if (((unsigned char)text[i] & 0xc0) != 0x80 && n++ == cells) break;
  }
  return text.substr(0, i);
}

// "escape V": the continuous escape value k + nf in three decimals, cut.
std::string escape_value_text(const Verdict& verdict) {
  int thousandths = std::clamp((int)(verdict.nf * 1000), 0, 999);
  char t[40];
  std::snprintf(t, sizeof t, "escape %d.%03d", verdict.k, thousandths);
  return t;
}

// The fields of the status line that can go, in the order they go.
constexpr unsigned bounds_field = 1, detail_field = 2, plane_field = 4, message_field = 8, nmax_field = 16,
                   mode_field = 32, every_field = 63;

// The status line of the fields shown, its numbers in so many digits.
std::string status_fields(const View& view, bool pointer, Pixel pixel, const Verdict& verdict,
                          const std::string& message, unsigned shown, int digits, Numbers& numbers) {
  const platform::Picture& p = view.picture;
  bool dynamic = p.plane == Plane::dynamic;
  auto number = [&](double v) { return numbers(v, digits); };
  std::string s;
  auto add = [&](const std::string& field) { s += (s.empty() ? "" : " | ") + field; };
  if ((shown & message_field) && !message.empty()) add(message);
  if (pointer) {
    Point at = pixel_point(view, clamped(view, pixel));
    add((dynamic ? "z0 " : "c ") + number(at.x) + " " + number(at.y) + ": " +
        (p.colours != platform::Colours::classic && verdict.ending == Ending::escape
             ? escape_value_text(verdict)
             : verdict_text(verdict, number, shown & detail_field)));
  }
  if (shown & mode_field)
    add(std::string(p.mode == 's' ? "escape time" : "period") +
        (p.colours != platform::Colours::classic ? ", colour " + platform::colours_text(p.colours) : "") +
        (p.escape != platform::Escape::disc ? ", escape " + platform::escape_text(p.escape) : ""));
  if (shown & nmax_field) add("NMAX " + std::to_string(p.nmax));
  if (shown & plane_field)
    add((dynamic ? "dynamic plane, c " : "parameter plane, z0 ") + number(p.xs) + " " + number(p.ys));
  if (shown & bounds_field) add(number(p.xmin) + " " + number(p.xmax) + " " + number(p.ymin) + " " + number(p.ymax));
  return s;
}

}  // namespace

double pixel_x(const View& view, int16_t l) { return axis_point(x_axis(view), l, columns(view)); }

double pixel_y(const View& view, int16_t m) { return axis_point(y_axis(view), cell_of_row(view, m), rows(view)); }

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

Move zoom_in_at(const View& view, Pixel pixel) { return zoom_at(view, pixel, 0.5L); }
Move zoom_out_at(const View& view, Pixel pixel) { return zoom_at(view, pixel, 2.0L); }
Move zoom_in(const View& view) { return zoom_about_centre(view, 0.5L); }
Move zoom_out(const View& view) { return zoom_about_centre(view, 2.0L); }

Move zoom_box(const View& view, Pixel corner, Pixel other) {
  Axis x, y;
  if (!box_axes(view, corner, other, x, y)) return Move{view, Refusal::empty_box};
  return checked(view, x, y, true);
}

PixelBox zoom_box_pixels(const View& view, Pixel corner, Pixel other) {
  Axis x, y;
  if (!box_axes(view, corner, other, x, y)) {
    corner = clamped(view, corner);
    other = clamped(view, other);
    return PixelBox{std::min(corner.l, other.l), std::max(corner.l, other.l), std::min(corner.m, other.m),
                    std::max(corner.m, other.m)};
  }
  int w = columns(view), h = rows(view);
  return PixelBox{nearest_cell(x_axis(view), x.lo, w), nearest_cell(x_axis(view), x.hi, w),
                  h - 1 - nearest_cell(y_axis(view), y.hi, h), h - 1 - nearest_cell(y_axis(view), y.lo, h)};
}

Move pan(const View& view, int dx, int dy) {
  if (empty(view)) return Move{view, Refusal::too_wide};
  Axis x = x_axis(view), y = y_axis(view);
  long double qx = (long double)extent(x) / 4 * dx;
  long double qy = (long double)extent(y) / 4 * dy;
  return checked(view, Axis{(double)(x.lo + qx), (double)(x.hi + qx)}, Axis{(double)(y.lo + qy), (double)(y.hi + qy)},
                 false);
}

View next_colours(const View& view) {
  using platform::Colours;
  View v = view;
  Colours& c = v.picture.colours;
  c = c == Colours::classic ? Colours::period
      : c == Colours::period ? Colours::multiplier
      : c == Colours::multiplier ? Colours::smooth
                                 : Colours::classic;
  return v;
}

View toggle_mode(const View& view) {
  View v = view;
  v.picture.mode = view.picture.mode == 's' ? 'p' : 's';
  return v;
}

Move nmax_twice(const View& view) { return nmax_to(view, 2 * view.picture.nmax); }
Move nmax_half(const View& view) { return nmax_to(view, view.picture.nmax / 2); }

void fitted_window(int width, int height, double& xmin, double& xmax, double& ymin, double& ymax) {
  long double w = width, h = height;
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
  platform::Picture& p = v.picture;
  if (p.plane == Plane::parameter) return dynamic_plane_of(view, pixel, p.width, p.height);
  p.plane = Plane::parameter;
  v.origin = Origin{};
  if (!view.origin.entered) {
    p.xs = p.ys = 0;
    fitted_window(p.width, p.height, p.xmin, p.xmax, p.ymin, p.ymax);
    return v;
  }
  const Origin& o = view.origin;
  std::tie(p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.width, p.height) =
      std::tuple(o.xs, o.ys, o.xmin, o.xmax, o.ymin, o.ymax, o.width, o.height);
  return resized(v, view.picture.width, view.picture.height).view;
}

View dynamic_plane_of(const View& view, Pixel pixel, int width, int height) {
  View v = view;
  platform::Picture& p = v.picture;
  if (p.plane == Plane::parameter) {
    Point c = pixel_point(view, clamped(view, pixel));
    v.origin = Origin{true, p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.width, p.height};
    p.plane = Plane::dynamic;
    p.xs = c.x;
    p.ys = c.y;
  }
  p.width = width;
  p.height = height;
  fitted_window(p.width, p.height, p.xmin, p.xmax, p.ymin, p.ymax);
  return v;
}

Move resized(const View& view, int width, int height) {
  View v = view;
  v.picture.width = width;
  v.picture.height = height;
  int old_width = view.picture.width, old_height = view.picture.height;
  if (width == old_width && height == old_height) return Move{v};
  Axis x = x_axis(view), y = y_axis(view);
  if (width != old_width) x = resized_axis(x, old_width, width);
  if (height != old_height) y = resized_axis(y, old_height, height);
  if (empty(view) || !finite(x) || !finite(y)) return Move{v, Refusal::too_wide};
  return Move{with_axes(v, x, y)};
}

std::string command_line(const View& view) {
  const platform::Picture& p = view.picture;
  return "expiter --size " + platform::size_text(p.width, p.height) + (p.plane == Plane::dynamic ? " --dynamic" : "") +
         (p.colours != platform::Colours::classic ? " --colour " + platform::colours_text(p.colours) : "") +
         (p.escape != platform::Escape::disc ? " --escape " + platform::escape_text(p.escape) : "") + " " +
         platform::values_text(p);
}

std::string status_line(const View& view, bool pointer, Pixel pixel, const Verdict& verdict,
                        const std::string& message, int width) {
  Numbers numbers;
  auto line = [&](unsigned shown, int digits, const std::string& text) {
    return status_fields(view, pointer, pixel, verdict, text, shown, digits, numbers);
  };
  if (width <= 0) return line(every_field, 17, message);
  const int fewest = std::max(pixel_digits(x_axis(view), columns(view)), pixel_digits(y_axis(view), rows(view)));
  std::string s;
  unsigned shown = 0;
  // The fields with the longest numbers that fit, down to least digits.
  auto fits = [&](unsigned fields, int least) {
    for (int digits = 17; digits >= least; digits--) {
      std::string t = line(fields, digits, message);
      if (cells_of(t) > width) continue;
      s = t;
      shown = fields;
      return true;
    }
    return false;
  };
  // The fields go in this order until the line fits; then those gone
  // before the last are put back where they still fit, the most needed
  // first. Without the pointer the mode stays, the last field.
  const unsigned order[] = {bounds_field, detail_field, plane_field, message_field, nmax_field,
                            pointer ? mode_field : 0};
  unsigned gone = 0;
  for (int k = 0; k <= (int)std::size(order); k++) {
    if (k > 0) gone |= order[k - 1];
    if (k > 0 && order[k - 1] == message_field && !message.empty()) {
      // The message cut to the room that the rest leaves (where that is at
      // least a few words), after its last whole word.
      std::string rest = line(every_field & ~gone, fewest, "");
      int room = width - cells_of(rest) - cells_of("... | ");
      if (room >= 8) {
        std::string cut = first_cells(message, room);
        size_t blank = cut.rfind(' ');
        bool in_word = cut.size() < message.size() && message[cut.size()] != ' ';
        if (in_word && blank != std::string::npos && blank > 0) cut.resize(blank);
        return cut + "... | " + rest;
      }
    }
    if (fits(every_field & ~gone, fewest)) {
      for (int j = k - 2; j >= 0; j--) fits(shown | order[j], fewest);
      return s;
    }
  }
  // The last field alone: its numbers shorter still, else cut.
  unsigned last = pointer ? 0 : mode_field;
  if (fits(last, 1)) return s;
  return first_cells(line(last, 1, ""), width);
}

}  // namespace explore
