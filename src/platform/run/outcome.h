// What came of the run: whether the screens asked for were had, the
// picture completed and the file written; and from that the exit status.
#pragma once

#include <string>

#include "platform/run/picture.h"

namespace platform {

class Outcome {
 public:
  // For the graphics services: a screen was opened (or not, with the
  // reason), the picture completed, the file written (or not, with the
  // reason).
  void note_open(bool opened, const std::string& failure = {});
  void note_complete() { completed_ = true; }
  void note_written(bool written, const std::string& failure = {});

  // For the console: a value of the dialogue was asked for, and its read
  // stored it or not (the dialogue itself takes what it gets), so that a
  // file not written can say why.
  void note_read(bool stored);

  // The exit status earned: 0, or 1 with the reason on standard error (the
  // files output and raw asked for (empty: none) and not written, a screen
  // asked for and not had), for a run that draws in that plane.
  int status(const std::string& output, const std::string& raw = {}, Plane plane = Plane::parameter) const;

 private:
  int opens_ = 0;
  std::string open_failure_;
  bool completed_ = false;
  bool written_ = false;
  std::string write_failure_;
  int values_asked_ = 0, values_read_ = 0;
};

// Why a grid of width x height is not had: "the grid of WxH cannot be held:
// not enough memory".
std::string unheld_grid_text(int width, int height);

// A run that cannot go on: the reason on standard error, one line, and the
// exit status 1.
int failure_outcome(const std::string& reason);

}  // namespace platform
