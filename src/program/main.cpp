// exponentielle Iteration: the start menu.
#include <cstdint>

#include "invar/invar.h"
#include "platform/console.h"

int main() {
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
  if (Inp == 's' || Inp == 'S')
    invar2();
  else
    invarc2();
}
