// The explorer's room: the explorer's views as plain values and the
// actions that turn one view into the next (this header: zoom, box, pan,
// the mode, NMAX, the dynamic plane of a parameter, a new grid, and the
// view's command line and status line), what the orbit under the pointer
// does (orbit.h), the passes of a view on the workers (passes.h), the
// explorer's state as one value with the history of views and the table of
// the events and the actions they call (actions.h), what is drawn over the
// view (overlay.h), and the explorer's loop (explorer.h). The views, their
// actions, the state and the orbits know no screen, no keys, no files: the
// loop turns the input into events for the table, has the passes compute
// the pictures of the views the actions give, and shows them on the screen.
// It may include the renderers (their dialogue), the platform's rooms and
// the engine (render/: the orbit, its fate, the jobs and the pool of
// workers).
//
// A pixel's point is the renderers' own (render::point): column l and row
// m of a grid of
// width x height pixels stand for
//   a = xmin + (l * dx) / width,
//   b = ymin + ((height - 1 - m) * dy) / height,
// with dx = xmax - xmin and dy = ymax - ymin rounded to double, each formed
// in the extended format and rounded once. The actions compute in the
// extended format too, and round each new bound once to double.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "platform/run/picture.h"

namespace explore {

using platform::Plane;

// The parameter-plane view that the dynamic plane was entered from, kept to
// go back to it (where not kept, every value 0). Its values are doubles
// (Real), compared bit for bit as a picture's are (platform::Bits).
template <class Real>
struct OriginOf {
  bool entered = false;  // the dynamic plane was entered from it
  Real xs{}, ys{}, xmin{}, xmax{}, ymin{}, ymax{};
  int width = 0, height = 0;

  bool operator==(const OriginOf&) const requires std::same_as<Real, platform::Bits> = default;
  bool operator==(const OriginOf& other) const requires std::same_as<Real, double> {
    return platform::bits_of(*this) == platform::bits_of(other);
  }
};
using Origin = OriginOf<double>;

// A view: the picture drawn, always of the whole grid (its width and height
// from 1 to 32767, its columns from the first to the last), and in the
// dynamic plane the way back. Two views are the same (==) where the picture
// and the way back are, bit for bit.
struct View {
  platform::Picture picture;
  Origin origin;

  bool operator==(const View&) const = default;
};

struct Pixel {
  int16_t l = 0, m = 0;  // column and row, row 0 at the top
  bool operator==(const Pixel&) const = default;
};

struct Point {
  double x = 0, y = 0;
};

// The point of a pixel, exactly as the renderers compute it.
double pixel_x(const View& view, int16_t l);
double pixel_y(const View& view, int16_t m);
Point pixel_point(const View& view, Pixel pixel);

// Why an action left the view as it was.
enum class Refusal {
  none,
  too_fine,   // a pixel would be fewer than min_ulps units in the last place
  too_wide,   // a bound or an extent would leave the doubles
  empty_box,  // the box has no width or no height
  nmax_limit  // NMAX is already at the end of 1 .. 32767 asked for
};

// A zoom in (or a box) is refused where a pixel would come out narrower than
// this many units in the last place of the view's bounds (or narrower than
// the smallest normal double): below that neighbouring pixels fall on the
// same few doubles.
inline constexpr int min_ulps = 4;

// The view an action gives, or the old view and the reason it stayed.
struct Move {
  View view;
  Refusal refusal = Refusal::none;
};

// The word for the status line, "" for none.
const char* refusal_text(Refusal refusal);

// Zoom by 2 about a pixel: the pixel's point stays that pixel's point, bit
// for bit, and the view's width and height halve (in) or double (out).
// Where bounds of exactly half (or twice) the extent cannot keep the point
// (a point much nearer 0 than the bounds), the extent is moved by at most
// 256 units in its last place (6e-14 of it) to keep it; where the doubles
// cannot keep it at all, it moves by less than half a unit in the last
// place of the bounds. Zooming in and then out about the same pixel (or out
// and then in) gives back the view bit for bit where its bounds are short
// binaries, as values typed by hand such as -4, 2.625 or 0.125 are, and
// the views zoomed from them.
Move zoom_in_at(const View& view, Pixel pixel);
Move zoom_out_at(const View& view, Pixel pixel);

// Zoom by 2 about the view's centre.
Move zoom_in(const View& view);
Move zoom_out(const View& view);

// The box between two corner pixels (in either order) at the shape of the
// grid: the box between their points, widened in its short direction about
// its centre, becomes the view, so that its pixels are square (as far as
// the bounds round) and it holds all of the box as dragged. A box already
// of the grid's shape has the corners' points for its bounds.
Move zoom_box(const View& view, Pixel corner, Pixel other);

// That box in the view's pixels, to show it while it is dragged: the
// columns and rows whose points are nearest its bounds, from -1 to the
// width or the height where it reaches beyond the grid (the corners' own
// where it has no width or no height).
struct PixelBox {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const PixelBox&) const = default;
};
PixelBox zoom_box_pixels(const View& view, Pixel corner, Pixel other);

// Move the view by a quarter of its width (dx = +1 right, -1 left) or of its
// height (dy = +1 up, -1 down).
Move pan(const View& view, int dx, int dy);

// The escape-time picture <-> the period picture.
View toggle_mode(const View& view);

// The colouring that c gives: classic -> period -> multiplier -> smooth ->
// classic.
View next_colours(const View& view);

// NMAX twice or half, within 1 .. 32767.
inline constexpr int16_t largest_nmax = 32767;
Move nmax_twice(const View& view);
Move nmax_half(const View& view);

// The window of the dynamic plane, -4 .. 4 x -3 .. 3 widened in one
// direction to the shape of the grid, so that its pixels are square (on a
// grid of 4:3, that window exactly).
void fitted_window(int width, int height, double& xmin, double& xmax, double& ymin, double& ymax);

// In the parameter plane: the dynamic plane of the parameter under the
// pixel, over the fitted window, with the same mode, RMAX and NMAX. In the
// dynamic plane: back to the parameter-plane view it was entered from (at
// the grid of now), with the mode, RMAX and NMAX of now; where it was entered
// from none (a run that began in the dynamic plane), the parameter plane of
// the start value 0 over the fitted window.
View toggle_plane(const View& view, Pixel pixel);

// The dynamic plane of the parameter under the pixel of a parameter-plane
// view (of the view's own parameter, in a dynamic plane), on a grid of
// width x height pixels over the fitted window, with the view's mode, RMAX
// and NMAX, and the way back to the view (a dynamic plane's own way back):
// j's way into the dynamic plane, and the view beside the parameter plane.
View dynamic_plane_of(const View& view, Pixel pixel, int width, int height);

// The view on a grid of width x height pixels: the centre and the extent of
// a pixel stay, the extents follow the numbers of columns and rows.
Move resized(const View& view, int width, int height);

// The command line that draws the view again:
//   expiter --size WxH [--dynamic] [--colour NAME] [--escape real] MODE XS YS XMIN XMAX YMIN YMAX RMAX NMAX
// W and H the numbers of columns and rows, the colouring where it is not
// classic, the escape test where it is not the disc's, the values as the
// picture's text gives them (every double in "%.17g", which reads back bit
// for bit).
std::string command_line(const View& view);

// The status line, for a view with the pointer over a pixel, fitted to
// width cells (0 for no limit), what is needed most first:
//   [MESSAGE | ]P X Y: VERDICT | MODE | NMAX N | PLANE | XMIN XMAX YMIN YMAX
// P is "c" in the parameter plane, "z0" in the dynamic plane, and X Y the
// pixel's point; VERDICT that of its orbit (orbit.h), where the colouring is
// not classic an escape as "escape V", V its continuous escape value k + nf
// to three decimals (cut, not rounded: its whole part is k); MODE "escape
// time" or "period", then ", colour NAME" where the colouring is not classic
// and ", escape real" for the real part's escape test; PLANE "parameter
// plane, z0 XS YS" or "dynamic plane, c XS YS".
// With pointer false the point and the verdict are left out, with an empty
// message the message. Every number is in the fewest digits that read back
// as the same double. Where the whole line is wider, the numbers lose digits
// first, never so many that one is more than half a pixel from its value;
// then the fields go, in this order, until the line fits: the bounds, the
// verdict's detail (a period's step and multiplier), the plane, the message
// (first cut after a whole word to the room the rest leaves, ending in
// "..."), NMAX and, with the pointer, the mode; those gone before the last
// are then put back where they still fit, the most needed first. Where the
// last field alone is wider, its numbers lose more digits, and then it is
// cut.
struct Verdict;
std::string status_line(const View& view, bool pointer, Pixel pixel, const Verdict& verdict,
                        const std::string& message, int width);

}  // namespace explore
