// A map for the renderer tests: each step is what the test says it is, and
// every call is recorded.
#pragma once

#include <functional>
#include <utility>
#include <vector>

struct MapCall {
  char component;  // 'x' or 'y'
  double x, y, l, m;
};

struct ScriptedMap {
  std::function<std::pair<double, double>(double x, double y, double l, double m)> step;
  std::vector<MapCall> calls;
  bool record = true;
};

extern ScriptedMap scripted_map;
