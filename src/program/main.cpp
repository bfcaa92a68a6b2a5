// exponentielle Iteration: the start menu. Options, where given, come
// first: they may give the mode and the values, so that the menu and the
// dialogue are skipped, and ask for a screen, a size and a file.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "explore/explorer.h"
#include "explore/orbit.h"
#include "invar/invar.h"
#include "platform/console.h"
#include "platform/files/target.h"
#include "platform/reads/printable.h"
#include "platform/run.h"
#include "platform/run/outcome.h"
#include "platform/run/picture.h"
#include "platform/run/settings.h"
#include "platform/terminal/description.h"
#include "program/options.h"
#include "study/find.h"

// The menu; the key read.
static int8_t menu_key() {
  int8_t Inp;

  clrscr();
  con::printf("exponentielle Iteration\n\n");
  con::printf("komplexe Ebene:\n");
  con::printf("z -> c * exp(z)\n\n");
  con::printf("x -> exp(x) * (a*cos(y) - b*sin(y))\n");
  con::printf("y -> exp(x) * (a*sin(y) + b*cos(y))\n\n");
  con::printf("Modus:\n");
  con::printf("Standard.......s\n");
  con::printf("Periode........p\n");
  Inp = (int8_t)getch();
  return Inp;
}

// dyn: the dynamic plane, for the values that the dialogue reads.
static void menu(bool dyn) {
  int8_t Inp = menu_key();
  if (Inp == 's' || Inp == 'S')
    invar2(dyn);
  else
    invarc2(dyn);
}

// The explorer without values: the menu and the dialogue first, as always,
// then the explorer from the picture of what was typed.
static int explore_after_dialogue(platform::Run& run, platform::Picture p) {
  int8_t Inp = menu_key();
  p.mode = Inp == 's' || Inp == 'S' ? 's' : 'p';
  dialogue(&p.xs, &p.ys, &p.xmin, &p.xmax, &p.ymin, &p.ymax, &p.rmax, &p.nmax);
  return explore::run(run, p);
}

static int run_program(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse_options(argc, argv, o, error)) {
    std::fprintf(stderr, "expiter: %s\n", error.c_str());
    return 2;
  }
  if (o.help) {
    std::fputs(help_text, stdout);
    return 0;
  }
  if (o.version) {
    std::puts("expiter " EXPITER_VERSION);
    return 0;
  }
  if (o.probe) return platform::probe_terminal(stdout, platform::graphics_choice(o.settings));
  if (o.orbit) {
    explore::View view{o.picture, {}};
    std::fputs(explore::orbit_text(explore::orbit_at(view, explore::Point{o.orbit_x, o.orbit_y})).c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (o.find) {
    const platform::Picture& p = o.picture;
    study::Found found = study::find(o.goal, p.xs, p.ys, o.find_x, o.find_y);
    if (found.outcome != study::Outcome::found) {
      std::fprintf(stderr, "expiter: --find: %s\n", study::failure_text(o.goal, found).c_str());
      return 1;
    }
    std::fputs(study::found_text(found).c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // The files must be ones that can be written, before anything is drawn.
  for (const std::string& file : {o.settings.output, o.settings.raw}) {
    if (!file.empty() && !platform::output_writable(file, !o.values, error)) {
      std::fprintf(stderr, "expiter: cannot write %s: %s\n", platform::target_name(file).c_str(),
                   error.c_str());
      return 1;
    }
  }

  // The one run: what the original's calls reach, and what the explorer is
  // handed.
  platform::Run run(o.settings);
  platform::HoldRun held(run);
  if (o.settings.explore) return o.values ? explore::run(run, o.picture) : explore_after_dialogue(run, o.picture);
  if (o.values) {
    const platform::Picture& p = o.picture;
    bool dyn = p.plane == platform::Plane::dynamic;
    if (p.mode == 's')
      invar(p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.rmax, p.nmax, dyn);
    else
      invarc(p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.rmax, p.nmax, dyn);
  } else {
    menu(o.picture.plane == platform::Plane::dynamic);
  }
  return run.exit_status(o.picture.plane);
}

// Where the memory (or a thread) runs out, the run ends with a line that
// says so, the screen closed first (with the run, as the exception leaves
// it), and never with an abort.
int main(int argc, char** argv) {
  try {
    return run_program(argc, argv);
  } catch (const std::bad_alloc&) {
    return platform::failure_outcome("not enough memory");
  } catch (const std::system_error& e) {
    return platform::failure_outcome(e.what());
  }
}
