// Fuzzes the reading of a picture's file (--from): libpng with its limits
// up to the pixels, then the text chunks read as the command line reads its
// values. The input is the file. Besides the sanitizers' checks (no crash,
// no read out of bounds, no huge allocation: libFuzzer's own limit on
// memory), what is read must be usable: a mode, and a grid in the range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "program/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* file = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  Options options;
  std::string error;
  // Bad checksums pass, so that the fuzzer gets past them to what follows.
  bool ok = read_picture_file(file, options, error, false);
  std::fclose(file);
  if (ok) {
    if (!options.values || (options.mode != 's' && options.mode != 'p')) std::abort();
    if (options.width < 1 || options.width > 32767 || options.height < 1 || options.height > 32767)
      std::abort();
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    std::abort();  // the reason is one line
  }
  return 0;
}
