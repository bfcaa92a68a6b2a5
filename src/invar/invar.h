// The renderers' room: the escape-time and period pictures (invar, invarc)
// with their dialogues (invar2, invarc2), as the original's algorithm, and
// the work on a picture's columns on worker threads (columns.h). They may
// include the platform's surface (platform/graphics.h, platform/console.h)
// and the map that the program supplies (program/map.h); the work on the
// columns also the run's settings and the signal masks, for its workers.
// Nothing of the screens, keys or files.
//
// The invariant-set renderers and their dialogues.
#pragma once

#include <cstdint>

// Both draw the parameter plane, as the original: each pixel's point is the
// parameter of its orbit, and (xs, ys) the start value of every orbit. With
// dyn they draw the dynamic plane of the parameter (xs, ys) instead: each
// pixel's point is the start value of its orbit. The dialogues read the same
// eight values for either plane.
void invar(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
           int16_t nmax, bool dyn = false);
void invar2(bool dyn = false);
void invarc(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
            int16_t nmax, bool dyn = false);
void invarc2(bool dyn = false);

// The dialogue of both modes alone: the eight prompts and reads, a value
// whose read stores nothing 0. For the explorer, which draws the picture
// of the values itself.
void dialogue(double* xs, double* ys, double* xmin, double* xmax, double* ymin, double* ymax, double* rmax,
              int16_t* nmax);

// The colour that the renderer of mode ('s' or 'p') gives pixel (l, m) of
// a grid of maxx + 1 by maxy + 1 pixels, computed by the renderers' own
// orbit, or -1 when the drawing was stopped first. In the dynamic plane
// the pixel's point is the start value and (xs, ys) the parameter. For
// the explorer, which computes its views in passes, pixel by pixel.
int16_t pixel_colour(char mode, bool dynamic, double xs, double ys, double xmin, double xmax, double ymin,
                     double ymax, double rmax, int16_t nmax, int16_t maxx, int16_t maxy, int16_t l, int16_t m);

// The quantised coordinate of the period search.
int16_t q(double v);
