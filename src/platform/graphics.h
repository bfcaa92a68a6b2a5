// The platform's room: what the original took from its platform, and what
// the program needs beyond it, in rooms of one job each.
//
//   graphics.h, console.h  the original's calls (initgraph ... closegraph,
//                          clrscr, getch, kbhit, the formatted reads and
//                          writes): the one surface the renderers include
//                          (the work on the columns also the run's
//                          settings and the signal masks, for its workers)
//   run.h                  the one run that those calls reach: the
//                          settings, the screen, the keyboard and its one
//                          wait, the outcome; made once by main and handed
//                          to the explorer
//   files/     the picture as a PNG file: written whole, its record read
//   screens/   the graphics screens behind those calls: half blocks,
//              graphics terminal, window, none
//   images/    the 16 colours, and the bytes of a graphics terminal's
//              pictures (sixel, kitty, iTerm2)
//   run/       the picture as a value, the run's settings and its outcome
//   terminal/  the controlling terminal: modes, signals, its one
//              description (--graphics probe writes it out), the
//              session of a picture on it, the progress line
//   keys/      the one queue of keys, from the terminal and the window
//   reads/     text from outside: the formatted reads, words, quoting
//
// A room includes only rooms listed below it here (the files the
// palette, the screens the run's picture), never one above; these three
// files may include every room. Nothing of the platform includes the
// program or the renderers.
//
// Graphics services: one screen at a time, the held run's, found by
// detection when opened.
#pragma once

#include <cstdint>

inline constexpr int16_t grOk = 0;
inline constexpr int16_t grNotDetected = -2;

void initgraph(int16_t* driver, int16_t* mode, const char* path);
int16_t graphresult();
int16_t getmaxx();
int16_t getmaxy();
int16_t getmaxcolor();
void putpixel(int16_t x, int16_t y, int16_t color);
void closegraph();

// The picture that the next initgraph opens the screen for: its mode ('s'
// or 'p'), its eight values and its plane (dynamic: the dynamic plane of
// the parameter (xs, ys); else the parameter plane), which its file
// records. Named by the renderer before it opens the screen, as the
// original's initgraph takes no picture; the explorer opens the run's
// screen for its picture itself (Run::open).
void describe_picture(char mode, double xs, double ys, double xmin, double xmax, double ymin,
                      double ymax, double rmax, int16_t nmax, bool dynamic);

// The columns of the grid of the open screen that are drawn: all of them,
// 0 to getmaxx(), or the stripe asked for.
int16_t first_column();
int16_t last_column();

// Column x of the picture on the open screen is drawn whole, in column
// order: for a screen that shows how far the drawing is.
void column_drawn(int16_t x);

// Every column of the picture on the open screen is drawn: a screen that
// keeps its picture (a file) takes it now, before the wait for the last key.
void picture_complete();
