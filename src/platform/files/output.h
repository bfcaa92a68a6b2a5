// The file a picture is written to: replaced whole, or written as it
// stands, by the rule of target.h.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/files/png.h"

namespace platform {

// Writes a file's bytes on the file opened for them, fully buffered, errno
// 0: seekable where it is the new file that replaces a regular file, else
// (a device, a FIFO, standard output) in order only, from its first byte
// to its last. False, with the reason in why, when it could not.
using FileWriter = std::function<bool(std::FILE* file, bool seekable, std::string& why)>;

// Writes a file to path by the rule of platform/files/target.h, as save_png
// below says.
bool save_file(const std::string& path, const FileWriter& write, mode_t new_file_mode, std::string& error);

// Writes the picture to path by the rule of platform/files/target.h: a
// regular file (or none) whole or not at all, into a temporary file of its
// folder renamed over it once complete, with the permissions, and where
// the program may the owner and group, of the file it replaces, or those
// of a new file (new_file_mode: the run's, 0666 less the umask); a device
// or FIFO as it stands. False, with the reason in error, when it could not
// be written; a file replaced is then as it was.
bool save_png(const std::string& path, const PackedPicture& picture, const PngTexts& texts, mode_t new_file_mode,
              std::string& error);

}  // namespace platform
