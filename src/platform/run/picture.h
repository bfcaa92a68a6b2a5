// The run's room: the picture as a plain value (this header: the mode, the
// eight values, the plane, the grid and the columns, and the text the
// command line and a picture's file give them in), the run's settings
// (settings.h), and what came of the run, its exit status (outcome.h): the
// values the run is made of. The run itself, which holds them with the
// screen and the keyboard, stands at the platform's surface
// (platform/run.h). What needs to know what is drawn is handed a Picture.
// It may include the reads, and the terminal's description (the choice of
// images among the settings).
//
// One picture, and the rules that every room draws it by.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/fate.h"

namespace platform {

// The largest grid, in either direction: its coordinates are 16-bit.
inline constexpr int largest_grid = 32767;

// The grid of a screen that has none of its own (a window, no screen),
// where none is asked for: the original's VGA screen.
inline constexpr int default_width = 640;
inline constexpr int default_height = 480;

// Which plane the pixels map to: the parameter plane, as the original
// draws it (each pixel's point the parameter of its orbit, xs + i ys the
// start value of all), or the dynamic plane of the parameter xs + i ys
// (each pixel's point the start value of its orbit).
enum class Plane { parameter, dynamic };

// How the pixels are coloured from what each orbit did: the original's two
// pictures of the mode (classic), or one of the 24-bit colourings: by the
// period of the cycle an orbit settles on, by its multiplier, by a smooth
// escape value.
enum class Colours { classic, period, multiplier, smooth };

// When an orbit has left: its point on or outside the circle of radius
// rmax, as the original tests (disc), or its real part at least rmax, the
// exponential's own test (real).
enum class Escape { disc, real };

// A double as its bits. A value of doubles is compared bit for bit as the
// same value of Bits (Of<Bits>, laid out as Of<double>), field by field by
// its defaulted ==: so -0 is not 0, and a NaN is the NaN it is, and a value
// is always the same as itself; no field is left out.
struct Bits {
  uint64_t bits = 0;
  bool operator==(const Bits&) const = default;
};
static_assert(sizeof(Bits) == sizeof(double) && alignof(Bits) == alignof(double));

template <template <class> class Of>
Of<Bits> bits_of(const Of<double>& value) {
  return std::bit_cast<Of<Bits>>(value);
}

// One picture: what the renderer draws, the file records, and the progress
// counts. Its values are doubles (Real); two pictures are the same (==)
// where they are bit for bit.
template <class Real>
struct PictureOf {
  char mode = 0;  // 's' escape time, 'p' period; 0 while not known
  Real xs{}, ys{}, xmin{}, xmax{}, ymin{}, ymax{}, rmax{};
  int16_t nmax = 0;
  Plane plane = Plane::parameter;
  int width = 0, height = 0;  // the grid; 0: the screen's own
  int first = 0, last = -1;   // the columns drawn; last < 0: to the last one
  Colours colours = Colours::classic;
  Escape escape = Escape::disc;

  bool operator==(const PictureOf&) const requires std::same_as<Real, Bits> = default;
  bool operator==(const PictureOf& other) const requires std::same_as<Real, double> {
    return bits_of(*this) == bits_of(other);
  }
};
using Picture = PictureOf<double>;

// The last column of the picture that is drawn: the one asked for, or the
// grid's last where none was asked for or the one asked for lies beyond it.
inline int last_column_drawn(const Picture& p) {
  return p.last < 0 || p.last >= p.width ? p.width - 1 : p.last;
}

// "MODE XS YS XMIN XMAX YMIN YMAX RMAX NMAX": the mode and the eight values
// as the command line takes them, each double so that it reads back bit for
// bit (%.17g, and INF or NAN with a sign).
std::string values_text(const Picture& p);

// The same, word by word, each value read whole by the dialogue's rules,
// into p's mode and values; false, with the one-line reason in error, where
// the words are not such, and p is then as it was.
bool parse_values(const std::vector<std::string_view>& words, Picture& p, std::string& error);

// "X,Y": two doubles, each read whole by the dialogue's rules and within the
// range of the doubles; false, with the one-line reason in error (naming
// the option), and x and y as they were, where the text is not such.
bool parse_point(std::string_view text, const std::string& option, double& x, double& y, std::string& error);

// "parameter" or "dynamic"; false for any other text, and plane is then as
// it was.
std::string plane_text(Plane plane);
bool parse_plane(std::string_view text, Plane& plane);

// "classic", "period", "multiplier", "smooth"; and "disc" or "real": false
// for any other text, and the value is then as it was.
std::string colours_text(Colours colours);
// The engine's colouring of a picture's colours: classic, the mode's own
// picture, is given.
inline render::Colouring colouring_of(Colours colours, const render::Colouring& classic) {
  switch (colours) {
    case Colours::period: return render::period_colours();
    case Colours::multiplier: return render::multiplier_colours();
    case Colours::smooth: return render::smooth_colours();
    case Colours::classic: break;
  }
  return classic;
}
bool parse_colours(std::string_view text, Colours& colours);
std::string escape_text(Escape escape);
bool parse_escape(std::string_view text, Escape& escape);

// "WxH", each from 1 to largest_grid.
std::string size_text(int width, int height);
bool parse_size(std::string_view text, int& width, int& height);

}  // namespace platform
