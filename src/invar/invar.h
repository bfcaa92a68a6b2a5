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

void invar(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
           int16_t nmax);
void invar2();
void invarc(double xs, double ys, double xmin, double xmax, double ymin, double ymax, double rmax,
            int16_t nmax);
void invarc2();

// The quantised coordinate of the period search.
int16_t q(double v);
