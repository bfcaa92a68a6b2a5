// The renderers' room: the escape-time and period pictures (invar, invarc)
// with their dialogues (invar2, invarc2), as the original's. They may
// include the platform's surface (platform/graphics.h, platform/console.h),
// the run's settings and the signal masks, for the workers, and the engine
// (render/) that computes their pictures. Nothing of the screens, keys or
// files.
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
