// The file a picture is written to: replaced whole, or not at all.
#pragma once

#include <string>

#include "platform/files/png.h"

namespace platform {

// The folder that path names a file in: "." for a bare name.
std::string folder_of(const std::string& path);

// Writes the picture to path as a whole or not at all: into a temporary
// file of the same folder, renamed over path once complete. The file gets
// the permissions of the file it replaces, or those of a new file. False,
// with the reason in error, when it could not be written; path is then as
// it was.
bool save_png(const std::string& path, const PackedPicture& picture, const PngTexts& texts,
              std::string& error);

}  // namespace platform
