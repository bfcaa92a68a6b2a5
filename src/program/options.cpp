/*
 * Turns the command line into an Options value, or into one line of error text that main prints
 * before it ends with status 2. A getopt_long loop stores each option as it comes and checks its
 * own value at once. A table of conflicts is then searched twice: once on the options alone, and
 * again after the values or the file of --from have been read into o.picture. Between the two
 * searches the settings and the picture are made to agree on size, columns, colouring and escape
 * test. The order matters, because later steps overwrite fields that the first search still needs
 * as the options left them.
 */
#include "program/options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files/exr.h"
#include "platform/files/record.h"
#include "platform/reads/printable.h"
#include "platform/reads/words.h"

namespace {

// The largest N that -j takes. The error text of its case in parse_options writes the number out
// by hand, so the two must change together.
constexpr int most_threads = 1024;

// Options without a letter of their own.
enum : int { opt_screen = 256, opt_graphics, opt_from, opt_columns, opt_orbit, opt_find, opt_dynamic, opt_colour, opt_escape, opt_raw };

// The options: to add one, a line here, a case in parse_options and a line
// in help_text.
constexpr option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"raw", required_argument, nullptr, opt_raw},
    {"size", required_argument, nullptr, 's'},
    {"screen", required_argument, nullptr, opt_screen},
    {"graphics", required_argument, nullptr, opt_graphics},
    {"from", required_argument, nullptr, opt_from},
    {"columns", required_argument, nullptr, opt_columns},
    {"orbit", required_argument, nullptr, opt_orbit},
    {"find", required_argument, nullptr, opt_find},
    {"explore", no_argument, nullptr, 'e'},
    {"dynamic", no_argument, nullptr, opt_dynamic},
    {"colour", required_argument, nullptr, opt_colour},
    {"color", required_argument, nullptr, opt_colour},
    {"escape", required_argument, nullptr, opt_escape},
    {"threads", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// '+': the first argument that is not an option ends them, so that negative
// values need no "--"; ':': a missing value is told apart.
constexpr char short_options[] = "+:o:s:j:ehV";

// The name of an option as given: the long one where typed so (up to a
// "="), else the letter.
std::string option_name(int letter, const char* typed) {
  // A long option is recognised by its two dashes; a null argument or anything else falls through
  // to the letter.
  if (typed && std::strncmp(typed, "--", 2) == 0) {
    // "--size=0x5" gives "--size". Without a "=", find returns npos and substr keeps the whole
    // word.
    std::string name(typed);
    return name.substr(0, name.find('='));
  }
  // The cast holds for the one-letter options; the opt_ values start at 256 and do not fit a char,
  // so they need the long form above.
  return std::string("-") + static_cast<char>(letter);
}

// A whole number from 0 to study::largest_period, digits only.
bool parse_period(std::string_view text, int& value) {
  // The number is stored before the bound is tested, so value may be changed even where the answer
  // is false. Zero passes here; parse_goal sets the lower limit.
  return platform::parse_count(text, value) && value <= study::largest_period;
}

// KIND of --find: root:P, mu:P:R,T (R > 0) or misiurewicz:Q:P, P from 1.
bool parse_goal(std::string_view text, study::Goal& goal, const std::string& name) {
  // Filled on the side and copied to goal only at the end, so that a refused KIND leaves the
  // caller's goal as it was.
  study::Goal g;
  // Only the first colon splits here: "mu:3:0.5,0.25" gives the kind "mu" and the rest
  // "3:0.5,0.25", which its own branch splits again.
  size_t colon = text.find(':');
  std::string_view kind = text.substr(0, colon);
  // The test for npos is needed: npos + 1 wraps to 0, and the rest would then be the whole text.
  std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  // Without a colon no branch below is entered but the last, so a bare "root" is refused.
  bool ok = colon != std::string_view::npos;
  if (ok && kind == "root") {
    g.kind = study::Kind::root;
    ok = parse_period(rest, g.period);
  } else if (ok && kind == "mu") {
    g.kind = study::Kind::mu;
    // "3:0.5,0.25" is split into the period 3 and the point R = 0.5, T = 0.25.
    size_t at = rest.find(':');
    // Takes parse_point's own message, which is dropped: the caller tells of the whole KIND in one
    // line instead.
    std::string error;
    // The order of the tests counts: at is known to be a position before it is used to cut, and r
    // and t are looked at only once parse_point has read them. An infinite R would pass g.r > 0,
    // hence the isfinite beside it.
    ok = at != std::string_view::npos && parse_period(rest.substr(0, at), g.period) &&
         platform::parse_point(rest.substr(at + 1), name, g.r, g.t, error) && g.r > 0 && std::isfinite(g.r) &&
         std::isfinite(g.t);
  } else if (ok && kind == "misiurewicz") {
    g.kind = study::Kind::misiurewicz;
    // The steps before the cycle come first, then the period: "misiurewicz:2:1" gives preperiod 2
    // and period 1. A preperiod of 0 is let through.
    size_t at = rest.find(':');
    ok = at != std::string_view::npos && parse_period(rest.substr(0, at), g.preperiod) &&
         parse_period(rest.substr(at + 1), g.period);
  } else {
    ok = false;
  }
  // The lower limit of the period, in one place for the three kinds: "root:0" reads well above and
  // is refused here.
  if (!ok || g.period < 1) return false;
  goal = g;
  return true;
}

// Whether the command line draws: not where it only tells what an orbit
// does or what was found.
bool draws(const Options& o) { return !o.orbit && !o.find; }

// The options that cannot be given together, each with its line, in the
// order they are told: the first that holds is. Those of the options are
// told before MODE and values and --from's file are read, the rest once
// they are (with the values and the size of the file).
enum class Stage { options, whole };

// One row of the table below. The tests are lambdas that capture nothing, so they convert to plain
// function pointers and the table can be constexpr; whatever a test needs must come through o or
// words.
struct Conflict {
  Stage stage;
  bool (*holds)(const Options& o, bool words);  // words: MODE and values follow the options
  const char* line;
};

// The order of the rows decides which line is told when several hold: --orbit with both --explore
// and --output is told of --explore. A row that reads o.values or the width belongs to
// Stage::whole, as these are settled only after the first search. The rows that compare the plane,
// the colouring or the escape test while --from is given belong to Stage::options, since reading
// the file afterwards puts its own values in the same fields.
constexpr Conflict conflicts[] = {
    {Stage::options, [](const Options& o, bool) { return !o.settings.raw.empty() && !platform::raw_files_built(); },
     "--raw is not built in: this expiter is built without OpenEXR (Debian: libopenexr-dev)"},
    {Stage::options, [](const Options& o, bool) { return !o.settings.raw.empty() && o.settings.raw == o.settings.output; },
     "--raw and --output cannot name the same file"},
    {Stage::options, [](const Options& o, bool words) { return o.probe && words; },
     "--graphics probe draws nothing: no MODE or values after it"},
    {Stage::options, [](const Options& o, bool words) { return words && !o.from.empty(); },
     "--from cannot be given together with MODE and values"},
    {Stage::options,
     [](const Options& o, bool) { return !o.from.empty() && o.picture.plane == platform::Plane::dynamic; },
     "--dynamic cannot be given together with --from (the file gives the plane)"},
    {Stage::options,
     [](const Options& o, bool) { return !o.from.empty() && o.picture.colours != platform::Colours::classic; },
     "--colour cannot be given together with --from (the file gives the colouring)"},
    {Stage::options,
     [](const Options& o, bool) { return !o.from.empty() && o.picture.escape != platform::Escape::disc; },
     "--escape cannot be given together with --from (the file gives the escape test)"},
    {Stage::whole, [](const Options& o, bool) { return o.orbit && o.settings.explore; },
     "--orbit cannot be given with --explore"},
    {Stage::whole, [](const Options& o, bool) { return o.orbit && !o.values; },
     "--orbit needs MODE and values (or --from)"},
    {Stage::whole, [](const Options& o, bool) { return o.orbit && !o.settings.output.empty(); },
     "--orbit draws nothing: no --output with it"},
    {Stage::whole, [](const Options& o, bool) { return o.orbit && o.colours_given; },
     "--orbit draws nothing: no --colour with it"},
    {Stage::whole, [](const Options& o, bool) { return o.orbit && !o.settings.raw.empty(); },
     "--orbit draws nothing: no --raw with it"},
    {Stage::whole, [](const Options& o, bool) { return o.settings.explore && !o.settings.raw.empty(); },
     "--raw cannot be given with --explore"},
    {Stage::whole, [](const Options& o, bool) { return o.find && o.orbit; },
     "--find cannot be given with --orbit"},
    {Stage::whole, [](const Options& o, bool) { return o.find && o.settings.explore; },
     "--find cannot be given with --explore"},
    {Stage::whole, [](const Options& o, bool) { return o.find && !o.values; },
     "--find needs MODE and values (or --from)"},
    {Stage::whole, [](const Options& o, bool) { return o.find && !o.settings.output.empty(); },
     "--find draws nothing: no --output with it"},
    {Stage::whole, [](const Options& o, bool) { return o.find && o.picture.plane == platform::Plane::dynamic; },
     "--find finds parameters: not in the dynamic plane (--dynamic, or --from its file)"},
    {Stage::whole, [](const Options& o, bool) { return o.find && !o.settings.raw.empty(); },
     "--find draws nothing: no --raw with it"},
    {Stage::whole,
     [](const Options& o, bool) {
       // draws(o) keeps the rows about screens and columns away from --orbit and --find, which
       // print text and open no screen.
       return draws(o) && o.settings.explore && o.settings.screen == platform::ScreenKind::none;
     },
     "--explore needs a screen (not --screen none)"},
    {Stage::whole, [](const Options& o, bool) { return draws(o) && o.settings.explore && o.columns; },
     "--explore cannot be given with --columns"},
    {Stage::whole,
     [](const Options& o, bool) {
       const platform::Settings& s = o.settings;
       // Refuses a run whose picture would go nowhere: no screen and neither file. The explorer is
       // left out because it has its own row for --screen none, where a file would not help.
       return draws(o) && !s.explore && s.screen == platform::ScreenKind::none && s.output.empty() && s.raw.empty();
     },
     "--screen none needs --output FILE or --raw FILE.exr"},
    {Stage::whole,
     [](const Options& o, bool) { return draws(o) && !o.settings.explore && o.columns && !o.settings.width; },
     "--columns needs the size of the whole picture (--size, or --from)"},
    {Stage::whole,
     [](const Options& o, bool) {
       // Holds only for a terminal asked for by name; with --screen auto this row lets --columns
       // through.
       return draws(o) && !o.settings.explore && o.columns && o.settings.screen == platform::ScreenKind::terminal;
     },
     "--columns cannot be given with --screen terminal"},
};

// The line of the first conflict of the stage that holds, or null.
const char* conflict(Stage stage, const Options& o, bool words) {
  // The stage is compared first, so a test of the other stage is not even called, and cannot read
  // fields that are not settled yet.
  for (const Conflict& c : conflicts)
    if (c.stage == stage && c.holds(o, words)) return c.line;
  // Null means that the stage found nothing. The other results are string literals, so the pointer
  // stays valid after the call.
  return nullptr;
}

}  // namespace

// True means that o can be acted on; false means that error holds the reason, without the
// program's name, and that o may be half filled and is not to be used. Options are applied from
// left to right, so where one is repeated the later value replaces the earlier. The state of
// getopt_long is global, so two calls must not run at once.
bool parse_options(int argc, char** argv, Options& o, std::string& error) {
  using platform::quoted;
  using platform::ScreenKind;
  // A reference, not a copy: what the cases write to s is what main later hands to the run.
  platform::Settings& s = o.settings;
  optind = 0;  // from the start, also when called again
  // Keeps getopt_long from printing messages of its own; the cases ':' and default put them in
  // error instead.
  opterr = 0;
  for (;;) {
    // Set back in every round, because getopt_long writes it only for a long option; still -1, it
    // tells that a letter was typed.
    int index = -1;
    int c = getopt_long(argc, argv, short_options, long_options, &index);
    // The end of the options: optind now stands at MODE, or at argc where nothing follows.
    if (c == -1) break;
    // The name for the error texts, taken from the table and so in full even where the user
    // shortened it: "--thr 5000" is reported as --threads.
    std::string name = index >= 0 ? std::string("--") + long_options[index].name
                                  : std::string("-") + static_cast<char>(c);
    // optarg is null for an option without a value, and a string_view must not be made from a null
    // pointer.
    std::string_view value = optarg ? optarg : "";
    switch (c) {
      case 'o':
        // An empty name in the settings stands for "no file", so "--output=" would otherwise pass
        // silently as if the option had not been given.
        if (value.empty()) {
          error = "empty file name for " + name;
          return false;
        }
        s.output = value;
        break;
      case opt_raw:
        if (value.empty()) {
          error = "empty file name for " + name;
          return false;
        }
        // Stored even in a build that cannot write such files; the first search of the conflicts
        // refuses it then.
        s.raw = value;
        break;
      case 's':
        if (!platform::parse_size(value, s.width, s.height)) {
          error = "bad size " + quoted(value) + " for " + name + " (WxH, W and H from 1 to " +
                  std::to_string(platform::largest_grid) + ")";
          return false;
        }
        // Recorded apart from the numbers, because after --from is read the width alone no longer
        // tells whether the user asked for a size.
        o.size_given = true;
        break;
      case opt_screen:
        if (value == "auto") s.screen = ScreenKind::automatic;
        else if (value == "window") s.screen = ScreenKind::window;
        else if (value == "terminal") s.screen = ScreenKind::terminal;
        else if (value == "none") s.screen = ScreenKind::none;
        else {
          error = "bad screen " + quoted(value) + " for " + name + " (auto, window, terminal or none)";
          return false;
        }
        break;
      case opt_graphics:
        // Assigned, not just set, so that the last one counts: "--graphics probe --graphics sixel"
        // does not probe. The word probe itself never reaches parse_graphics_choice, and
        // s.graphics keeps what it had.
        o.probe = value == "probe";
        if (!o.probe && !platform::parse_graphics_choice(value, s.graphics)) {
          error = "bad graphics " + quoted(value) + " for " + name + " (auto, kitty, sixel, iterm2, blocks or probe)";
          return false;
        }
        break;
      case opt_from:
        if (value.empty()) {
          error = "empty file name for " + name;
          return false;
        }
        // Only the name is kept here. The file is opened after the loop, so a --size that comes
        // later on the command line still takes precedence over the size of the file.
        o.from = value;
        break;
      case opt_columns:
        // FIRST equal to LAST is one column and allowed. LAST cannot be held against the width
        // yet, as --size may still follow or the size may come from a file; that is done at the
        // end.
        if (!platform::parse_pair(value, ':', s.first, s.last) || s.first > s.last) {
          error = "bad columns " + quoted(value) + " for " + name + " (FIRST:LAST, 0 <= FIRST <= LAST)";
          return false;
        }
        o.columns = true;
        break;
      case opt_orbit:
        // parse_point gets the name of the option and writes the error itself, so nothing is added
        // here.
        if (!platform::parse_point(value, name, o.orbit_x, o.orbit_y, error)) return false;
        o.orbit = true;
        break;
      case opt_find:
        // Two words: KIND, then the seed X,Y.
        if (!parse_goal(value, o.goal, name)) {
          error = "bad kind " + quoted(value) + " for " + name +
                  " (root:P, mu:P:R,T with R > 0, or misiurewicz:Q:P; P from 1 and Q from 0 to " +
                  std::to_string(study::largest_period) + ")";
          return false;
        }
        // getopt_long hands over one value for an option, which is KIND; the seed is the next
        // word, still at argv[optind], and has to be there before it is read.
        if (optind >= argc) {
          error = "option " + quoted(name) + " needs KIND and X,Y";
          return false;
        }
        // Read by hand, so that a seed with a minus sign, such as -1,2, is not taken for an
        // option.
        if (!platform::parse_point(argv[optind], name, o.find_x, o.find_y, error)) return false;
        // Steps over the seed. Otherwise getopt_long would see it as the first word that is no
        // option and stop there: in "--find root:3 0.5,1 -j 2" the -j would be lost.
        optind++;
        o.find = true;
        break;
      case opt_dynamic:
        o.picture.plane = platform::Plane::dynamic;
        break;
      case opt_colour:
        // Goes to the picture, not to the settings: those are filled after --from has been read,
        // from whichever of the two gave the colouring.
        if (!platform::parse_colours(value, o.picture.colours)) {
          error = "bad colouring " + quoted(value) + " for " + name + " (classic, period, multiplier or smooth)";
          return false;
        }
        // Tells "--colour classic" from no --colour at all, which the value alone cannot; the row
        // that refuses a colouring with --orbit needs that.
        o.colours_given = true;
        break;
      case opt_escape:
        if (!platform::parse_escape(value, o.picture.escape)) {
          error = "bad escape test " + quoted(value) + " for " + name + " (disc or real)";
          return false;
        }
        break;
      case 'j':
        // 1024 passes and 1025 does not; 0 passes too and leaves the number to the program.
        if (!platform::parse_count(value, s.threads) || s.threads > most_threads) {
          error = "bad thread count " + quoted(value) + " for " + name + " (0 to 1024; 0: one a processor)";
          return false;
        }
        break;
      case 'e':
        s.explore = true;
        break;
      case 'h':
        // The loop goes on, so a bad option after -h is still an error and the help is not shown.
        o.help = true;
        break;
      case 'V':
        o.version = true;
        break;
      // Returned, in place of '?', because of the ':' in short_options; optopt then holds the
      // option that lacks its value.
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
  // Neither conflicts nor values are looked at for these two: "-h --orbit 0,0" shows the help,
  // though --orbit alone would be refused for want of values.
  if (o.help || o.version) return true;
  // One word is enough to count as MODE and values; whether the words are complete is for
  // parse_values to say.
  bool words = optind < argc;
  // The first search, before any value is read or file opened. It also makes sure that words and
  // --from do not come together, so at most one of the two blocks below fills the picture.
  if (const char* line = conflict(Stage::options, o, words)) {
    error = line;
    return false;
  }

  if (words) {
    // The views point into argv itself, nothing is copied.
    std::vector<std::string_view> given(argv + optind, argv + argc);
    if (!platform::parse_values(given, o.picture, error)) return false;
    o.values = true;
  }
  if (!o.from.empty()) {
    std::FILE* file = std::fopen(o.from.c_str(), "rb");
    if (!file) {
      error = "cannot read " + platform::printable(o.from) + ": " + std::strerror(errno);
      return false;
    }
    std::string why;
    bool ok = platform::read_record(file, o.picture, why);
    // Closed before the result is looked at, so that both ways out release it.
    std::fclose(file);
    if (!ok) {
      error = "--from " + platform::printable(o.from) + ": " + why;
      return false;
    }
    // Values from a file count as values given: the menu is skipped, and --orbit and --find are
    // content.
    o.values = true;
    // The size of the file, unless another was given.
    if (!o.size_given) {
      s.width = o.picture.width;
      s.height = o.picture.height;
      // Remembers which file the size came from; it stays as it was where --size was given.
      s.size_from = o.from;
    }
  }
  // The colouring and the escape test, given or of the file: the run's
  // settings hold them for every picture it draws.
  s.colours = o.picture.colours;
  s.escape = o.picture.escape;
  // The picture of the command line, whole: at the grid and the columns
  // asked for (a grid of 0: the screen's own).
  o.picture.width = s.width;
  // Whatever size and columns the record brought are overwritten from here on by those of the
  // settings, so the two agree: with --size 200x100 and --from, the picture is 200 by 100.
  o.picture.height = s.height;
  o.picture.first = s.first;
  o.picture.last = s.last;
  // The second search: the values, the plane of the file and the final width are known now, so
  // rows such as "--columns needs the size" can be judged.
  if (const char* line = conflict(Stage::whole, o, words)) {
    error = line;
    return false;
  }
  // --orbit and --find are complete here; what follows concerns only the grid of a drawn picture.
  if (!draws(o)) return true;
  if (s.explore) {
    // The screen's own grid, not that of --from, unless --size asks for one.
    if (!o.size_given) {
      // The size taken from the file is undone in the settings and the picture alike, 0 standing
      // for the screen's own grid, and the name of its file goes with it.
      s.width = s.height = 0;
      s.size_from.clear();
      o.picture.width = o.picture.height = 0;
    }
    return true;
  }
  // Columns count from 0, so with a width of 100 the last one is 99 and "0:100" is refused. The
  // width is not 0 here, since the second search has already refused --columns without a size; and
  // FIRST needs no test, being at most LAST.
  if (o.columns && s.last >= s.width) {
    error = "bad columns " + quoted(std::to_string(s.first) + ":" + std::to_string(s.last)) +
            " for --columns (LAST below the width, " + std::to_string(s.width) + ")";
    return false;
  }
  return true;
}

// Printed by main on standard output for --help. A const array at namespace scope is private to
// its source file unless declared extern beforehand, so the use in main.cpp relies on the
// declaration in the header included above. The limits and the lists of words are written out by
// hand: a change to a bound, to a word that a case accepts or to the exit statuses of main has to
// be made here too.
const char help_text[] =
    "Usage: expiter [OPTIONS] [MODE XS YS XMIN XMAX YMIN YMAX RMAX NMAX]\n"
    "Draws the parameter plane of z -> c*exp(z), or with --dynamic the dynamic\n"
    "plane of one c. Without MODE and values the program asks for them (the\n"
    "menu and the dialogue, in German).\n"
    "\n"
    "  MODE                s (escape time) or p (period)\n"
    "  XS YS               the start value of every orbit (with --dynamic: the\n"
    "                      parameter c = XS + i*YS of every orbit)\n"
    "  XMIN XMAX YMIN YMAX the window of the plane\n"
    "  RMAX NMAX           the radius of the iteration disc, the iteration maximum\n"
    "  The values are read as the dialogue reads them, each whole, with nothing\n"
    "  after it, not even a blank: NMAX 0x10 is 16, 010 is 8, 08 an error. A\n"
    "  value beyond its range is an error too (the dialogue wraps it or takes\n"
    "  the largest double): NMAX from -32768 to 32767, the others at most\n"
    "  1.7976931348623157e+308 in magnitude (or +INF, -INF, +NAN, -NAN); a\n"
    "  decimal too small for a double is 0, with its sign.\n"
    "\n"
    "Options (they come before MODE):\n"
    "  -o, --output FILE    write the complete picture to FILE as a PNG: a file\n"
    "                       replaced whole, a device or FIFO written as it stands\n"
    "                       (- for standard output, with MODE and values given)\n"
    "      --raw FILE.exr   also write what every pixel's orbit did as an OpenEXR\n"
    "                       file (ZIP), by the same rule as --output: channels N\n"
    "                       (steps, UINT), NF (the escape's fraction, FLOAT), P\n"
    "                       (period, UINT, 0: no cycle), MR and MT (the cycle's\n"
    "                       multiplier, modulus and argument in turns, FLOAT)\n"
    "  -s, --size WxH       the grid of the picture, W and H from 1 to 32767\n"
    "                       (the window's; the terminal's, drawn from its top\n"
    "                       left corner as far as it fits; or the picture's\n"
    "                       without a screen)\n"
    "      --screen KIND    auto (window, else terminal; with --size and a file,\n"
    "                       --output or --raw, window, else none), window,\n"
    "                       terminal, or none (none: no screen, the picture for\n"
    "                       the files only; without MODE, the menu key and the\n"
    "                       values are then read from standard input)\n"
    "      --graphics KIND  how the terminal shows the picture: auto (as\n"
    "                       EXPITER_GRAPHICS says, else ask the terminal),\n"
    "                       kitty, sixel, iterm2 (inline images), or blocks\n"
    "                       (two pixels a character); probe asks the terminal\n"
    "                       as the picture would, prints what it answered and\n"
    "                       the choice, and ends (for a report when no picture\n"
    "                       shows)\n"
    "      --dynamic        the dynamic plane of c = XS + i*YS: each pixel's point\n"
    "                       is the start value of its orbit (also for the values\n"
    "                       that the dialogue reads)\n"
    "      --from FILE.png  the mode, the values, the plane, the colouring, the\n"
    "                       escape test and the size of a picture written by\n"
    "                       this program, to draw it again\n"
    "      --columns F:L    only columns F to L of the picture of --size\n"
    "      --colour NAME    (also --color) how the pixels are coloured: classic (the\n"
    "                       picture of MODE, the default), or in 24-bit colour,\n"
    "                       whatever MODE: period (each period of a settled orbit\n"
    "                       its colour, 1 to 64 and beyond), multiplier (the\n"
    "                       cycle's multiplier: its argument as hue, its modulus\n"
    "                       as brightness) or smooth (the continuous escape value)\n"
    "      --escape TEST    when an orbit has left: disc (the default, the\n"
    "                       original's |z| >= RMAX) or real (Re z >= RMAX)\n"
    "  -j, --threads N      compute on N threads (0: one a processor)\n"
    "  -e, --explore        explore from the picture of MODE and values (or --from,\n"
    "                       or the menu and the dialogue), in the window (the status\n"
    "                       line in its title) or on the terminal (its images or\n"
    "                       half blocks, the status line on its last row): wheel\n"
    "                       zoom in/out by 2 about the pointer, + - about the\n"
    "                       centre, left drag a box to zoom to, arrows pan by a\n"
    "                       quarter, u r back and forward, m escape time <-> period,\n"
    "                       c the colouring (classic, period, multiplier, smooth),\n"
    "                       n N NMAX twice or half, j the dynamic plane of the\n"
    "                       parameter under the pointer and back, o the orbit under\n"
    "                       the pointer drawn over the view (o again hides it), f\n"
    "                       the root of the component under the pointer found\n"
    "                       (as --find root:P, P the period of its pixel) and\n"
    "                       marked (F removes the mark), l two views side by\n"
    "                       side, the right the dynamic plane of the parameter\n"
    "                       under the pointer in the left (keys act on the view\n"
    "                       under the pointer; l again one view), w write the\n"
    "                       view as a PNG (the -o file, else expiter-N.png), q or\n"
    "                       Esc end and print the views' command lines on\n"
    "                       standard output (then \"found c X Y\" for a root\n"
    "                       marked; standard output may be a file or a pipe: the\n"
    "                       explorer is then on the terminal of standard input,\n"
    "                       else on /dev/tty)\n"
    "      --orbit X,Y      print the orbit of the point (X, Y) of the picture's\n"
    "                       plane, one step a line (K X Y, from step 0, as far\n"
    "                       as the renderers go), then its verdict: \"verdict:\n"
    "                       escape K\", \"verdict: period P at step K multiplier\n"
    "                       R T\" (R the modulus of the cycle's multiplier, T its\n"
    "                       argument in turns) or \"verdict: none N\"; draws\n"
    "                       nothing and ends (needs MODE and values, or --from)\n"
    "      --find KIND X,Y  find by Newton's method from the seed c = X + iY, in\n"
    "                       the parameter plane of the start value XS + iYS:\n"
    "                       root:P (where a cycle of period P has the multiplier\n"
    "                       1), mu:P:R,T (the multiplier R*exp(2*pi*i*T), R > 0)\n"
    "                       or misiurewicz:Q:P (the start value's orbit lands\n"
    "                       after exactly Q steps on a cycle of exactly period\n"
    "                       P); prints \"found c X Y\" and \"cycle P z X Y\n"
    "                       multiplier R T\"; at most 100 steps, converged where\n"
    "                       a step is within 1e-17 of the values (or within 1e-10\n"
    "                       and no longer shrinking); status 1 where it does not\n"
    "                       converge or converges to a lower period or\n"
    "                       preperiod; draws nothing (needs MODE and values, or\n"
    "                       --from)\n"
    "  -h, --help           show this help and end\n"
    "  -V, --version        show the version and end\n"
    "\n"
    "Exit status: 0; 1 when a file asked for was not written, a screen asked\n"
    "for could not be had or --find found nothing; 2 for a bad option or value.\n";
