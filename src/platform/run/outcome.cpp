/*
 * Records what becomes of the screens, the files and the dialogue's values, and turns the records
 * into an exit status with its reason. The note_ calls only store; status goes through the records
 * in a fixed order, and the first case that fits decides the message, which failure_outcome
 * prints.
 */
#include "platform/run/outcome.h"

#include <cstdio>

#include "platform/reads/printable.h"

namespace platform {

void Outcome::note_open(bool opened, const std::string& failure) {
  // A later successful open does not clear an earlier reason, so status still reports it.
  if (opened) opens_++;
  else if (!failure.empty()) open_failure_ = failure;
}

void Outcome::note_written(bool written, const std::string& failure) {
  written_ = written;
  write_failure_ = failure;
}

void Outcome::note_read(bool stored) {
  values_asked_++;
  // A stored read adds 1, a failed one 0, so the values read never outnumber those asked for.
  values_read_ += stored;
}

std::string unheld_grid_text(int width, int height) {
  return "the grid of " + size_text(width, height) + " cannot be held: not enough memory";
}

int failure_outcome(const std::string& reason) {
  std::fprintf(stderr, "expiter: %s\n", reason.c_str());
  return 1;
}

// The value counts matter only where no screen opened: 3 stored of 8 asked gives "only 3 of the 8
// values", 8 of 8 the empty window.
int Outcome::status(const std::string& output, const std::string& raw, Plane plane) const {
  std::string message;
  // the files asked for, as one subject: "a.png", "a.png and a.exr"
  std::string file = output.empty() ? std::string() : target_name(output);
  if (!raw.empty()) file += (file.empty() ? "" : " and ") + target_name(raw);
  if (!open_failure_.empty())
    message = open_failure_ + (file.empty() ? "" : "; " + file + " not written");
  else if (file.empty())
    return 0;
  else if (written_)
    return 0;
  else if (!write_failure_.empty())
    message = write_failure_;
  else if (opens_ == 0 && values_asked_ > 0 && values_read_ == 0)
    message = file + " not written: no values were read from standard input";
  else if (opens_ == 0 && values_read_ < values_asked_)
    message = file + " not written: only " + std::to_string(values_read_) + " of the " +
              std::to_string(values_asked_) + " values were read from standard input";
  else if (opens_ == 0)
    message = file + " not written: the window of the " + plane_text(plane) +
              " plane is empty (an upper bound not above its lower bound)";
  else
    message = file + " not written: the picture was ended before it was complete";
  return failure_outcome(message);
}

}  // namespace platform
