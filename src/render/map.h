// The map: the two components of the next point of an orbit, for the
// exponential map z -> c * exp(z) in real components. It stands in the
// engine's room (render/job.h), over the maths, so that every room that
// steps an orbit includes it downward.
//
// fktX and fktY are the two parts of one step, fkt, which the compiler knows
// to be pure: a step that calls fktX and then fktY at the same point makes
// one call, and evaluates exp(x), sin(y) and cos(y) once each. Each result
// is its formula evaluated in the extended format, rounded once to double.
//
// The engine built with EXPITER_MAP_LINKED calls a map linked in from
// elsewhere instead: the tests that bring a map of their own use that.
#pragma once

#ifdef EXPITER_MAP_LINKED

double fktX(double x, double y, double l, double m);
double fktY(double x, double y, double l, double m);

#else

// fktX + i fktY: a pair returned in two registers, which the compiler merges
// like any other value.
[[gnu::const]] __complex__ double fkt(double x, double y, double l, double m);

inline double fktX(double x, double y, double l, double m) { return __real__ fkt(x, y, l, m); }

inline double fktY(double x, double y, double l, double m) { return __imag__ fkt(x, y, l, m); }

#endif
