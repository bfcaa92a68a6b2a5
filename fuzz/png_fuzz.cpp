// Fuzzes the reading of a picture's file (--from): libpng with its limits
// up to the pixels, then the text chunks read as the command line reads its
// values. The input is the file. Besides the sanitizers' checks (no crash,
// no read out of bounds, no huge allocation: libFuzzer's own limit on
// memory), what is read must be usable: a mode, a plane, and a grid in the
// range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/files/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::largest_grid;
  if (size == 0) return 0;
  std::FILE* file = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  platform::Picture picture;
  std::string error;
  // Bad checksums pass, so that the fuzzer gets past them to what follows.
  bool ok = platform::read_record(file, picture, error, false);
  std::fclose(file);
  if (ok) {
    if (picture.mode != 's' && picture.mode != 'p') std::abort();
    if (picture.width < 1 || picture.width > largest_grid || picture.height < 1 || picture.height > largest_grid)
      std::abort();
    if (picture.plane != platform::Plane::parameter && picture.plane != platform::Plane::dynamic) std::abort();
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    std::abort();  // the reason is one line
  }
  return 0;
}
