#include "platform/files/record.h"

#include "platform/reads/printable.h"
#include "platform/reads/words.h"

namespace platform {
namespace {

constexpr char software[] = "Software";
constexpr char values_keyword[] = "expiter";
constexpr char size_keyword[] = "expiter size";
constexpr char plane_keyword[] = "expiter plane";
constexpr char columns_keyword[] = "expiter columns";
constexpr char colour_keyword[] = "expiter colour";
constexpr char escape_keyword[] = "expiter escape";

}  // namespace

PngTexts record_of(const Picture& p) {
  PngTexts texts{{software, "expiter " EXPITER_VERSION}};
  if (p.mode) texts.emplace_back(values_keyword, values_text(p));
  texts.emplace_back(size_keyword, size_text(p.width, p.height));
  if (p.plane == Plane::dynamic) texts.emplace_back(plane_keyword, plane_text(p.plane));
  if (p.colours != Colours::classic) texts.emplace_back(colour_keyword, colours_text(p.colours));
  if (p.escape != Escape::disc) texts.emplace_back(escape_keyword, escape_text(p.escape));
  int last = last_column_drawn(p);
  if (p.first > 0 || last < p.width - 1)
    texts.emplace_back(columns_keyword, std::to_string(p.first) + ":" + std::to_string(last));
  return texts;
}

bool read_record(std::FILE* file, Picture& p, std::string& error, bool check_crc) {
  PngTexts texts;
  if (!read_png_texts(file, texts, error, check_crc)) return false;
  const std::string* values = nullptr;
  const std::string* size = nullptr;
  const std::string* plane = nullptr;
  const std::string* colours = nullptr;
  const std::string* escape = nullptr;
  for (const auto& [keyword, text] : texts) {
    if (keyword == values_keyword) values = &text;
    if (keyword == size_keyword) size = &text;
    if (keyword == plane_keyword) plane = &text;
    if (keyword == colour_keyword) colours = &text;
    if (keyword == escape_keyword) escape = &text;
  }
  // The columns of a stripe are not read: the whole picture of its size is
  // drawn again, from a stripe as from stripes joined by another program,
  // which may keep the first stripe's columns for a picture of another
  // width.
  if (!values || !size) {
    error = std::string("not a picture of this program (no text chunk \"") + values_keyword + "\" or \"" +
            size_keyword + "\")";
    return false;
  }
  Picture read = p;
  std::string why;
  if (!parse_values(words_of(*values), read, why)) {
    error = std::string("chunk \"") + values_keyword + "\": " + why;
    return false;
  }
  if (!parse_size(*size, read.width, read.height)) {
    error = std::string("chunk \"") + size_keyword + "\": bad size " + quoted(*size);
    return false;
  }
  // Files written before there was a dynamic plane have no such chunk.
  read.plane = Plane::parameter;
  if (plane && !parse_plane(*plane, read.plane)) {
    error = std::string("chunk \"") + plane_keyword + "\": bad plane " + quoted(*plane) +
            " (dynamic or parameter)";
    return false;
  }
  // Nor, before there were other colourings and another escape test, of
  // these: the classic pictures, by the disc.
  read.colours = Colours::classic;
  if (colours && !parse_colours(*colours, read.colours)) {
    error = std::string("chunk \"") + colour_keyword + "\": bad colouring " + quoted(*colours) +
            " (classic, period, multiplier or smooth)";
    return false;
  }
  read.escape = Escape::disc;
  if (escape && !parse_escape(*escape, read.escape)) {
    error = std::string("chunk \"") + escape_keyword + "\": bad escape test " + quoted(*escape) +
            " (disc or real)";
    return false;
  }
  p = read;
  return true;
}

PngTexts raw_record_of(const Picture& p) {
  PngTexts texts;
  if (p.mode) texts.emplace_back(values_keyword, values_text(p));
  texts.emplace_back(size_keyword, size_text(p.width, p.height));
  if (p.plane == Plane::dynamic) texts.emplace_back(plane_keyword, plane_text(p.plane));
  if (p.escape != Escape::disc) texts.emplace_back(escape_keyword, escape_text(p.escape));
  return texts;
}

}  // namespace platform
