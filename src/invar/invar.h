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
