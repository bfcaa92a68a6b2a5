// The platform's room: what the original took from its platform (these
// calls, console.h) and what the program needs beyond it, in rooms of one
// job each; the rooms and which may include which: docs/layout.md.
//
// Graphics services: one screen at a time, the held run's, found by
// detection when opened.
#pragma once

#include <cstdint>

namespace render {
struct Reading;
}

inline constexpr int16_t grOk = 0;
inline constexpr int16_t grNotDetected = -2;

void initgraph(int16_t* driver, int16_t* mode, const char* path);
int16_t graphresult();
int16_t getmaxx();
int16_t getmaxy();
int16_t getmaxcolor();
void putpixel(int16_t x, int16_t y, int16_t color);
// A pixel in 24-bit colour, 0xRRGGBB: the pixels of a picture whose
// colouring is not the classic one are put so.
void putpixel_rgb(int16_t x, int16_t y, uint32_t rgb);
void closegraph();

// Whether the open screen's picture keeps each pixel's readings, for the
// raw file the command line asks for (--raw); and a pixel's readings for
// it, every pixel's, painted or not.
bool readings_kept();
void putpixel_reading(int16_t x, int16_t y, const render::Reading& reading);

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
