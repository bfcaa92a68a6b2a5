// exponentielle Iteration: the start menu. Options, where given, come
// first: they may give the mode and the values, so that the menu and the
// dialogue are skipped, and ask for a screen, a size and a file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "invar/columns.h"
#include "invar/invar.h"
#include "platform/console.h"
#include "platform/files/output.h"
#include "platform/files/target.h"
#include "program/options.h"

static void menu() {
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
  platform::note_mode(Inp == 's' || Inp == 'S' ? 's' : 'p');
  if (Inp == 's' || Inp == 'S')
    invar2();
  else
    invarc2();
}

int main(int argc, char** argv) {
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
  // The file must be one that can be written, before anything is drawn.
  if (!o.output.empty() && !platform::output_writable(o.output, !o.values, error)) {
    std::fprintf(stderr, "expiter: cannot write %s: %s\n", platform::target_name(o.output).c_str(),
                 error.c_str());
    return 1;
  }

  platform::PictureRequest request;
  request.screen = o.screen;
  request.width = o.width;
  request.height = o.height;
  if (!o.size_given) request.size_from = o.from;
  request.output = o.output;
  if (o.columns) {
    request.first = o.first;
    request.last = o.last;
    set_columns(o.first, o.last);
  }
  platform::request_picture(request);
  platform::set_graphics_choice(o.graphics);
  if (o.threads_given) set_threads(o.threads);

  if (o.values) {
    platform::note_mode(o.mode);
    for (double v : {o.xs, o.ys, o.xmin, o.xmax, o.ymin, o.ymax, o.rmax}) platform::note_value(v);
    platform::note_value(o.nmax);
    if (o.mode == 's')
      invar(o.xs, o.ys, o.xmin, o.xmax, o.ymin, o.ymax, o.rmax, o.nmax);
    else
      invarc(o.xs, o.ys, o.xmin, o.xmax, o.ymin, o.ymax, o.rmax, o.nmax);
  } else {
    menu();
  }
  return platform::picture_outcome();
}
