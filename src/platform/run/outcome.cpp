#include "platform/run/outcome.h"

#include <cstdio>

#include "platform/reads/printable.h"
#include "platform/run/settings.h"

namespace platform {
namespace {

struct Outcome {
  int opens = 0;
  std::string open_failure;
  bool completed = false;
  bool written = false;
  std::string write_failure;
  int values_asked = 0, values_read = 0;
};
Outcome outcome;

}  // namespace

void note_open(bool opened, const std::string& failure) {
  if (opened) outcome.opens++;
  else if (!failure.empty()) outcome.open_failure = failure;
}

void note_complete() { outcome.completed = true; }

void note_written(bool written, const std::string& failure) {
  outcome.written = written;
  outcome.write_failure = failure;
}

void note_read(bool stored) {
  outcome.values_asked++;
  outcome.values_read += stored;
}

std::string unheld_grid_text(int width, int height) {
  return "the grid of " + size_text(width, height) + " cannot be held: not enough memory";
}

int failure_outcome(const std::string& reason) {
  std::fprintf(stderr, "expiter: %s\n", reason.c_str());
  return 1;
}

int picture_outcome(Plane plane) {
  std::string message;
  const std::string& output = settings().output;
  const std::string file = output.empty() ? std::string() : target_name(output);
  if (!outcome.open_failure.empty())
    message = outcome.open_failure + (file.empty() ? "" : "; " + file + " not written");
  else if (file.empty())
    return 0;
  else if (outcome.written)
    return 0;
  else if (!outcome.write_failure.empty())
    message = outcome.write_failure;
  else if (outcome.opens == 0 && outcome.values_asked > 0 && outcome.values_read == 0)
    message = file + " not written: no values were read from standard input";
  else if (outcome.opens == 0 && outcome.values_read < outcome.values_asked)
    message = file + " not written: only " + std::to_string(outcome.values_read) + " of the " +
              std::to_string(outcome.values_asked) + " values were read from standard input";
  else if (outcome.opens == 0)
    message = file + " not written: the window of the " + plane_text(plane) +
              " plane is empty (an upper bound not above its lower bound)";
  else
    message = file + " not written: the picture was ended before it was complete";
  return failure_outcome(message);
}

}  // namespace platform
