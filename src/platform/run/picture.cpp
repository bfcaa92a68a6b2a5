/*
 * Turns a picture's values and options into text and back. Numbers go out in a form that the
 * dialogue's own reader takes in again, and come back through that reader over a string, so both
 * follow one syntax. The parsers return false on refusal and leave their results untouched; those
 * for the values and for a point also give the reason in error.
 */
#include "platform/run/picture.h"

#include <cmath>
#include <cstdio>

#include "platform/reads/printable.h"
#include "platform/reads/reader.h"
#include "platform/reads/words.h"

namespace platform {
namespace {

// In the order of the words after MODE, so word i has the name value_names[i - 1].
constexpr char value_names[][5] = {"XS", "YS", "XMIN", "XMAX", "YMIN", "YMAX", "RMAX", "NMAX"};

// As the dialogue's read takes it back: %.17g, and INF or NAN with a sign.
std::string number(double v) {
  // The reader knows INF and NAN only after a sign, so the plus is written too.
  if (std::isnan(v)) return std::signbit(v) ? "-NAN" : "+NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "+INF";
  char text[40];
  // Seventeen significant digits are enough to get the same double back: 0.1 is written
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// One value of the dialogue, read by its own rules and whole. A number
// beyond the range of its type is refused, where the dialogue keeps the
// largest double or the low 16 bits.
enum class Read { taken, bad, beyond };

// An empty word ends the read at once and is bad, as is "1.5x", which leaves the x unread.
Read parse_double(std::string_view word, double& value) {
  StringSource in(word);
  bool beyond = false;
  if (read_double(in, &value, &beyond) != read_stored || !in.rest().empty()) return Read::bad;
  return beyond ? Read::beyond : Read::taken;
}

// The prefix chooses the base: 010 is 8 and 0x10 is 16, while 08 stops before the 8 and so is bad.
Read parse_int16(std::string_view word, int16_t& value) {
  StringSource in(word);
  bool beyond = false;
  if (read_int16(in, &value, &beyond) != read_stored || !in.rest().empty()) return Read::bad;
  return beyond ? Read::beyond : Read::taken;
}

}  // namespace

std::string values_text(const Picture& p) {
  std::string text(1, p.mode);
  for (double v : {p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.rmax}) {
    text.push_back(' ');
    text.append(number(v));
  }
  text.push_back(' ');
  text.append(std::to_string(p.nmax));
  return text;
}

bool parse_values(const std::vector<std::string_view>& words, Picture& p, std::string& error) {
  if (words.empty()) {
    error = "missing MODE";
    return false;
  }
  if (words[0] != "s" && words[0] != "p") {
    error = "bad MODE " + quoted(words[0]) + " (s or p)";
    return false;
  }
  // Filled as a copy, so a refusal halfway leaves p as it was, and what the words do not name
  // keeps its value from p.
  Picture read = p;
  double* doubles[] = {&read.xs, &read.ys, &read.xmin, &read.xmax, &read.ymin, &read.ymax, &read.rmax};
  // Words 1 to 7 are doubles and word 8 is NMAX. The count is checked only after this loop, so a
  // bad value is reported before a missing or extra one.
  for (size_t i = 1; i < words.size() && i < 9; i++) {
    Read r = i < 8 ? parse_double(words[i], *doubles[i - 1]) : parse_int16(words[i], read.nmax);
    if (r == Read::bad) {
      error = "bad value " + quoted(words[i]) + " for " + value_names[i - 1] +
              (i < 8 ? " (a decimal number)" : " (an integer: decimal, 0x hexadecimal, 0 octal)");
      return false;
    }
    if (r == Read::beyond) {
      error = "value " + quoted(words[i]) + " for " + value_names[i - 1] + " out of range" +
              (i < 8 ? " (beyond the largest double, 1.7976931348623157e+308)" : " (-32768 to 32767)");
      return false;
    }
  }
  // With four words (MODE XS YS XMIN) the index is 3, which names XMAX, the first value absent.
  if (words.size() < 9) {
    error = "missing value " + std::string(value_names[words.size() - 1]) +
            " (MODE and eight values: XS YS XMIN XMAX YMIN YMAX RMAX NMAX)";
    return false;
  }
  if (words.size() > 9) {
    error = "extra argument " + quoted(words[9]) + " after NMAX";
    return false;
  }
  read.mode = words[0][0];
  p = read;
  return true;
}

// Splits at the first comma: in "1,2,3" the second part is "2,3", whose read leaves ",3", so the
// point is bad.
bool parse_point(std::string_view text, const std::string& option, double& x, double& y, std::string& error) {
  size_t comma = text.find(',');
  double px = 0, py = 0;
  Read rx = comma == std::string_view::npos ? Read::bad : parse_double(text.substr(0, comma), px);
  Read ry = comma == std::string_view::npos ? Read::bad : parse_double(text.substr(comma + 1), py);
  // Bad goes before beyond: "1e999,z" is called a bad point, not one out of range.
  if (rx == Read::bad || ry == Read::bad) {
    error = "bad point " + quoted(text) + " for " + option + " (X,Y: two decimal numbers)";
    return false;
  }
  if (rx == Read::beyond || ry == Read::beyond) {
    error = "point " + quoted(text) + " for " + option + " out of range (beyond the largest double, 1.7976931348623157e+308)";
    return false;
  }
  x = px;
  y = py;
  return true;
}

namespace {

// The value of enum E whose text is text, among known; false where none is.
template <class E, size_t n>
bool parse_known(std::string_view text, const E (&known)[n], std::string (*text_of)(E), E& value) {
  // Compares with the text that text_of writes, so writing and parsing share one spelling. A value
  // left out of known could be written but not parsed.
  for (E each : known) {
    if (text == text_of(each)) {
      value = each;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string plane_text(Plane plane) { return plane == Plane::dynamic ? "dynamic" : "parameter"; }

bool parse_plane(std::string_view text, Plane& plane) {
  constexpr Plane known[] = {Plane::parameter, Plane::dynamic};
  return parse_known(text, known, plane_text, plane);
}

std::string colours_text(Colours colours) {
  switch (colours) {
    case Colours::period: return "period";
    case Colours::multiplier: return "multiplier";
    case Colours::smooth: return "smooth";
    case Colours::classic: break;
  }
  return "classic";
}

bool parse_colours(std::string_view text, Colours& colours) {
  constexpr Colours known[] = {Colours::classic, Colours::period, Colours::multiplier, Colours::smooth};
  return parse_known(text, known, colours_text, colours);
}

std::string escape_text(Escape escape) { return escape == Escape::real ? "real" : "disc"; }

bool parse_escape(std::string_view text, Escape& escape) {
  constexpr Escape known[] = {Escape::disc, Escape::real};
  return parse_known(text, known, escape_text, escape);
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

bool parse_size(std::string_view text, int& width, int& height) {
  int w, h;
  // parse_pair may set w and then fail on h, hence the locals. The checks after it run only once
  // both are set; "0x480" parses but is refused for its zero width.
  if (!parse_pair(text, 'x', w, h) || w < 1 || w > largest_grid || h < 1 || h > largest_grid) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace platform
