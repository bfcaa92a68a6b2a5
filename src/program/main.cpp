// exponentielle Iteration: the start menu. Options, where given, come
// first: they may give the mode and the values, so that the menu and the
// dialogue are skipped, and ask for a screen, a size and a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "invar/columns.h"
#include "invar/invar.h"
#include "platform/console.h"
#include "platform/files/output.h"
#include "platform/screens/screen_graphics_terminal.h"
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

// The folder of the file must be there to be written to, before any drawing.
static bool folder_writable(const std::string& path) {
  std::string folder = platform::folder_of(path);
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
  std::perror(("expiter: cannot write " + platform::printable(path) + ": folder " +
               platform::printable(folder)).c_str());
  return false;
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
  if (o.probe) {
    platform::set_graphics_choice(o.graphics);
    return platform::probe_graphics_terminal(stdout);
  }
  if (!o.output.empty() && !folder_writable(o.output)) return 1;

  platform::PictureRequest request;
  request.screen = o.screen;
  request.width = o.width;
  request.height = o.height;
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
