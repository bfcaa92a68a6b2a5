// The map interface: the two components of the next point of an orbit.
#pragma once

double fktX(double x, double y, double l, double m);
double fktY(double x, double y, double l, double m);
