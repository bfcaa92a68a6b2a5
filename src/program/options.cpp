#include "program/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstring>

#include "platform/files/png.h"
#include "platform/reads/reader.h"

namespace {

constexpr int largest_grid = 32767;
constexpr int most_threads = 1024;

const char* const value_names[] = {"XS", "YS", "XMIN", "XMAX", "YMIN", "YMAX", "RMAX", "NMAX"};

// Options without a letter of their own.
enum : int { opt_screen = 256, opt_graphics, opt_from, opt_columns };

// The options: to add one, a line here, a case in parse_options and a line
// in help_text.
const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"size", required_argument, nullptr, 's'},
    {"screen", required_argument, nullptr, opt_screen},
    {"graphics", required_argument, nullptr, opt_graphics},
    {"from", required_argument, nullptr, opt_from},
    {"columns", required_argument, nullptr, opt_columns},
    {"threads", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// '+': the first argument that is not an option ends them, so that negative
// values need no "--"; ':': a missing value is told apart.
const char short_options[] = "+:o:s:j:hV";

std::string quoted(std::string_view text) {
  std::string q;
  q.push_back('\'');
  q.append(platform::printable(text));
  q.push_back('\'');
  return q;
}

// A decimal number of at most six digits, nothing else.
bool parse_count(std::string_view text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

bool parse_pair(std::string_view text, char separator, int& a, int& b) {
  size_t at = text.find(separator);
  return at != std::string_view::npos && parse_count(text.substr(0, at), a) &&
         parse_count(text.substr(at + 1), b);
}

// One value of the dialogue, read by its own rules and whole.
bool parse_double(std::string_view word, double& value) {
  platform::StringSource in(word);
  return platform::read_double(in, &value) == platform::read_stored && in.rest().empty();
}

bool parse_int16(std::string_view word, int16_t& value) {
  platform::StringSource in(word);
  return platform::read_int16(in, &value) == platform::read_stored && in.rest().empty();
}

// The name of an option as given: the long one where typed so (up to a
// "="), else the letter.
std::string option_name(int letter, const char* typed) {
  if (typed && std::strncmp(typed, "--", 2) == 0) {
    std::string name(typed);
    return name.substr(0, name.find('='));
  }
  return std::string("-") + static_cast<char>(letter);
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace

bool parse_size(std::string_view text, int& width, int& height) {
  int w, h;
  if (!parse_pair(text, 'x', w, h) || w < 1 || w > largest_grid || h < 1 || h > largest_grid) return false;
  width = w;
  height = h;
  return true;
}

bool parse_values(const std::vector<std::string_view>& words, Options& o, std::string& error) {
  if (words.empty()) {
    error = "missing MODE";
    return false;
  }
  if (words[0] != "s" && words[0] != "p") {
    error = "bad MODE " + quoted(words[0]) + " (s or p)";
    return false;
  }
  double* doubles[] = {&o.xs, &o.ys, &o.xmin, &o.xmax, &o.ymin, &o.ymax, &o.rmax};
  for (size_t i = 1; i < words.size() && i < 9; i++) {
    bool ok = i < 8 ? parse_double(words[i], *doubles[i - 1]) : parse_int16(words[i], o.nmax);
    if (!ok) {
      error = "bad value " + quoted(words[i]) + " for " + value_names[i - 1] +
              (i < 8 ? " (a decimal number)" : " (an integer: decimal, 0x hexadecimal, 0 octal)");
      return false;
    }
  }
  if (words.size() < 9) {
    error = "missing value " + std::string(value_names[words.size() - 1]) +
            " (MODE and eight values: XS YS XMIN XMAX YMIN YMAX RMAX NMAX)";
    return false;
  }
  if (words.size() > 9) {
    error = "extra argument " + quoted(words[9]) + " after NMAX";
    return false;
  }
  o.mode = words[0][0];
  o.values = true;
  return true;
}

bool read_picture_file(std::FILE* file, Options& o, std::string& error, bool check_crc) {
  platform::PngTexts texts;
  if (!platform::read_png_texts(file, texts, error, check_crc)) return false;
  const std::string* values = nullptr;
  const std::string* size = nullptr;
  for (const auto& [keyword, text] : texts) {
    if (keyword == "expiter") values = &text;
    if (keyword == "expiter size") size = &text;
  }
  if (!values || !size) {
    error = "not a picture of this program (no text chunk \"expiter\" or \"expiter size\")";
    return false;
  }
  Options read = o;
  std::string why;
  if (!parse_values(words_of(*values), read, why)) {
    error = "chunk \"expiter\": " + why;
    return false;
  }
  int width, height;
  if (!parse_size(*size, width, height)) {
    error = "chunk \"expiter size\": bad size " + quoted(*size);
    return false;
  }
  if (!read.size_given) {
    read.width = width;
    read.height = height;
  }
  o = read;
  return true;
}

bool parse_options(int argc, char** argv, Options& o, std::string& error) {
  optind = 0;  // from the start, also when called again
  opterr = 0;
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, short_options, long_options, &index);
    if (c == -1) break;
    std::string name = index >= 0 ? std::string("--") + long_options[index].name
                                  : std::string("-") + static_cast<char>(c);
    std::string_view value = optarg ? optarg : "";
    switch (c) {
      case 'o':
        if (value.empty()) {
          error = "empty file name for " + name;
          return false;
        }
        o.output = value;
        break;
      case 's':
        if (!parse_size(value, o.width, o.height)) {
          error = "bad size " + quoted(value) + " for " + name + " (WxH, W and H from 1 to 32767)";
          return false;
        }
        o.size_given = true;
        break;
      case opt_screen:
        if (value == "auto") o.screen = platform::ScreenKind::automatic;
        else if (value == "window") o.screen = platform::ScreenKind::window;
        else if (value == "terminal") o.screen = platform::ScreenKind::terminal;
        else if (value == "none") o.screen = platform::ScreenKind::none;
        else {
          error = "bad screen " + quoted(value) + " for " + name + " (auto, window, terminal or none)";
          return false;
        }
        break;
      case opt_graphics:
        o.probe = value == "probe";
        if (!o.probe && !platform::parse_graphics_choice(value, o.graphics)) {
          error = "bad graphics " + quoted(value) + " for " + name + " (auto, kitty, sixel, iterm2, blocks or probe)";
          return false;
        }
        break;
      case opt_from:
        if (value.empty()) {
          error = "empty file name for " + name;
          return false;
        }
        o.from = value;
        break;
      case opt_columns:
        if (!parse_pair(value, ':', o.first, o.last) || o.first > o.last) {
          error = "bad columns " + quoted(value) + " for " + name + " (FIRST:LAST, 0 <= FIRST <= LAST)";
          return false;
        }
        o.columns = true;
        break;
      case 'j':
        if (!parse_count(value, o.threads) || o.threads > most_threads) {
          error = "bad thread count " + quoted(value) + " for " + name + " (0 to 1024; 0: one a processor)";
          return false;
        }
        o.threads_given = true;
        break;
      case 'h':
        o.help = true;
        break;
      case 'V':
        o.version = true;
        break;
      case ':':
        error = "option " + quoted(option_name(optopt, argv[optind - 1])) + " needs a value";
        return false;
      default:
        if (optopt && std::strncmp(argv[optind - 1], "--", 2) == 0 && std::strchr(argv[optind - 1], '='))
          error = "option " + quoted(option_name(optopt, argv[optind - 1])) + " takes no value";
        else
          error = "unknown or ambiguous option " + quoted(option_name(optopt, argv[optind - 1]));
        return false;
    }
  }
  if (o.help || o.version) return true;
  if (o.probe && optind < argc) {
    error = "--graphics probe draws nothing: no MODE or values after it";
    return false;
  }

  if (optind < argc) {
    std::vector<std::string_view> words(argv + optind, argv + argc);
    if (!o.from.empty()) {
      error = "--from cannot be given together with MODE and values";
      return false;
    }
    if (!parse_values(words, o, error)) return false;
  }
  if (!o.from.empty()) {
    std::FILE* file = std::fopen(o.from.c_str(), "rb");
    if (!file) {
      error = "cannot read " + platform::printable(o.from) + ": " + std::strerror(errno);
      return false;
    }
    std::string why;
    bool ok = read_picture_file(file, o, why);
    std::fclose(file);
    if (!ok) {
      error = "--from " + platform::printable(o.from) + ": " + why;
      return false;
    }
  }
  if (o.screen == platform::ScreenKind::none && o.output.empty()) {
    error = "--screen none needs --output FILE";
    return false;
  }
  if (o.screen == platform::ScreenKind::terminal && o.size_given) {
    error = "--size cannot be given with --screen terminal (its grid is the terminal's)";
    return false;
  }
  if (o.columns) {
    if (!o.width) {
      error = "--columns needs the size of the whole picture (--size, or --from)";
      return false;
    }
    if (o.screen == platform::ScreenKind::terminal) {
      error = "--columns cannot be given with --screen terminal";
      return false;
    }
    if (o.last >= o.width) {
      error = "bad columns " + quoted(std::to_string(o.first) + ":" + std::to_string(o.last)) +
              " for --columns (LAST below the width, " + std::to_string(o.width) + ")";
      return false;
    }
  }
  return true;
}

const char help_text[] =
    "Usage: expiter [OPTIONS] [MODE XS YS XMIN XMAX YMIN YMAX RMAX NMAX]\n"
    "Draws the parameter plane of z -> c*exp(z). Without MODE and values the\n"
    "program asks for them (the menu and the dialogue, in German).\n"
    "\n"
    "  MODE                s (escape time) or p (period)\n"
    "  XS YS               the start value of every orbit\n"
    "  XMIN XMAX YMIN YMAX the window of the parameter plane\n"
    "  RMAX NMAX           the radius of the iteration disc, the iteration maximum\n"
    "  The values are read as the dialogue reads them: NMAX 0x10 is 16, 010 is 8.\n"
    "\n"
    "Options (they come before MODE):\n"
    "  -o, --output FILE    write the complete picture to FILE as a PNG\n"
    "  -s, --size WxH       the grid of the picture, W and H from 1 to 32767\n"
    "                       (the window's, or the picture's without a screen)\n"
    "      --screen KIND    auto (window, else terminal), window, terminal, or none\n"
    "                       (none: no screen, the picture for --output only;\n"
    "                       without MODE, the menu key and the values are then\n"
    "                       read from standard input)\n"
    "      --graphics KIND  how the terminal shows the picture: auto (as\n"
    "                       EXPITER_GRAPHICS says, else ask the terminal),\n"
    "                       kitty, sixel, iterm2 (inline images), or blocks\n"
    "                       (two pixels a character); probe asks the terminal\n"
    "                       as the picture would, prints what it answered and\n"
    "                       the choice, and ends (for a report when no picture\n"
    "                       shows)\n"
    "      --from FILE.png  the mode, the values and the size of a picture\n"
    "                       written by this program, to draw it again\n"
    "      --columns F:L    only columns F to L of the picture of --size\n"
    "  -j, --threads N      compute on N threads (0: one a processor)\n"
    "  -h, --help           show this help and end\n"
    "  -V, --version        show the version and end\n"
    "\n"
    "Exit status: 0; 1 when a file asked for was not written or a screen asked\n"
    "for could not be had; 2 for a bad option or value.\n";
