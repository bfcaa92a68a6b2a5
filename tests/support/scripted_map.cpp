/*
 * Answers fktX and fktY from the one global scripted_map, which must have its step set before
 * either is called.
 */
#include "support/scripted_map.h"

#include "render/map.h"

ScriptedMap scripted_map;

double fktX(double x, double y, double l, double m) {
  if (scripted_map.record) scripted_map.calls.push_back({'x', x, y, l, m});
  return scripted_map.step(x, y, l, m).first;
}

double fktY(double x, double y, double l, double m) {
  if (scripted_map.record) scripted_map.calls.push_back({'y', x, y, l, m});
  return scripted_map.step(x, y, l, m).second;
}
