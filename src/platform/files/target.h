// Where the file of -o goes, by one rule. A regular file, or none yet, is
// replaced whole: a new file is written beside it and renamed over it. A
// symbolic link is followed, and the file it leads to is replaced in that
// file's own folder. Anything else that can be opened for writing (a
// character device such as /dev/null, a FIFO, standard output as "-") is
// written as it stands; the rest (a folder, a disk, a socket, a terminal)
// is refused. Nothing but a regular file is ever renamed over or removed.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/reads/printable.h"  // target_name, the name for messages

namespace platform {

struct Target {
  enum Kind { replaced, in_place } kind = replaced;
  std::string path;              // replaced: the file, links followed; in place: the name to open
  bool standard_output = false;  // in place, on the program's own standard output ("-")
  bool exists = false;           // replaced: there is a file to replace
  uid_t owner = 0;               // the file replaced: its owner, group and permission bits
  gid_t group = 0;
  mode_t mode = 0;
};

// The folder that path names a file in: "." for a bare name.
std::string folder_of(const std::string& path);

// Where path leads by the rule; false with the reason, in a few words,
// when it leads nowhere that may be written.
bool find_target(const std::string& path, Target& target, std::string& why);

// Asked before anything is drawn: can the picture be written to path?
// False with the reason when it cannot. dialogue: the menu and the
// dialogue write to standard output, which then cannot also take the
// picture.
bool output_writable(const std::string& path, bool dialogue, std::string& why);

// Why a file whose folder cannot be written to cannot be replaced.
std::string folder_refusal(const std::string& folder, int error, bool replacing);

// A reason for errno error, in the user's words where strerror's are not.
std::string reason_of(int error);

}  // namespace platform
