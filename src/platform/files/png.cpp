// PNG files through libpng. libpng reports a failure by longjmp to the
// setjmp of the call that failed: each such call stands in a function of
// its own that holds only plain data, so that no destructor is skipped,
// and the libpng state is destroyed by its caller either way.
#include "platform/files/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/run/picture.h"
#include "platform/images/palette.h"

namespace platform {
namespace {

constexpr png_alloc_size_t largest_chunk = 64 * 1024;
constexpr png_uint_32 most_chunks = 64;
constexpr int most_texts = 16;
constexpr size_t longest_text = 1000;
constexpr size_t longest_keyword = 79;

struct Failure {
  char message[200];
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

std::string reason(const Failure& failure) {
  return failure.message[0] ? failure.message : "out of memory";
}

bool write_all_rows(png_structp png, png_infop info, std::FILE* file, const PackedPicture& picture,
                    png_text* texts, int count, uint8_t* row, PngCompression compression) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  if (compression == PngCompression::fast) {
    // Runs of one colour are what the picture has; a small window and little
    // memory make zlib cheap to set up for a few kilobytes.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_window_bits(png, 12);
    png_set_compression_mem_level(png, 4);
  }
  if (picture.rgb()) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()),
                 static_cast<png_uint_32>(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  } else {
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()),
                 static_cast<png_uint_32>(picture.height()), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; i++) {
      const Rgb& c = vga_palette[static_cast<size_t>(i)];
      palette[i] = {c.r, c.g, c.b};
    }
    png_set_PLTE(png, info, palette, 16);
  }
  png_set_text(png, info, texts, count);
  png_write_info(png, info);
  for (int y = 0; y < picture.height(); y++) {
    picture.row(y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

struct Found {
  int count;
  char keyword[most_texts][longest_keyword + 1];
  char text[most_texts][longest_text];
  size_t length[most_texts];
};

void read_exactly(png_structp png, std::FILE* file, uint8_t* data, size_t length) {
  if (std::fread(data, 1, length, file) != length)
    png_error(png, std::ferror(file) ? "the file cannot be read" : "the file ends too early");
}

void pass_over(png_structp png, std::FILE* file, uint64_t length) {
  uint8_t buffer[16384];
  while (length > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, sizeof buffer));
    read_exactly(png, file, buffer, n);
    length -= n;
  }
}

// What libpng is given of the file: the chunks before the image data as
// they stand; then, the image data and every other chunk passed over, the
// text chunks after it (where ImageMagick, for one, writes them); and at
// the end chunk the head of an empty image data chunk, at which libpng's
// reading of the head ends. So every text chunk, wherever it stands, is
// read and checked by libpng with the same limits, and the image data is
// never decompressed. After the image data the limits are kept here: a
// few dozen chunks, each of at most 64 KiB.
struct Stream {
  std::FILE* file;
  uint64_t pass = 8;  // bytes of the file to hand on as they stand: the signature first
  uint8_t head[8] = {};  // the head of the next chunk, read ahead or made up
  size_t head_at = sizeof head;  // how much of it is handed on
  bool after_image = false;
  png_uint_32 chunks_after = 0;
};

bool is_text(const uint8_t* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
         std::memcmp(type, "iTXt", 4) == 0;
}

// Reads the head of the next chunk that libpng is to see, and how much of
// the file follows it as it stands.
void next_chunk(png_structp png, Stream* s) {
  for (;;) {
    read_exactly(png, s->file, s->head, sizeof s->head);
    s->head_at = 0;
    png_uint_32 length = png_get_uint_32(s->head);
    const uint8_t* type = s->head + 4;
    bool image = std::memcmp(type, "IDAT", 4) == 0;
    if (!s->after_image && !image) {
      s->pass = uint64_t{length} + 4;  // libpng checks the length and all
      return;
    }
    if (length > PNG_UINT_31_MAX) png_error(png, "PNG unsigned integer out of range");
    if (image) {
      s->after_image = true;
      pass_over(png, s->file, uint64_t{length} + 4);
      continue;
    }
    if (std::memcmp(type, "IEND", 4) == 0) {
      const uint8_t empty_image[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
      std::memcpy(s->head, empty_image, sizeof empty_image);
      s->pass = 0;
      return;
    }
    if (++s->chunks_after > most_chunks) png_error(png, "too many chunks after the image data");
    if (length > largest_chunk) png_error(png, "chunk data is too large");
    if (is_text(type)) {
      s->pass = uint64_t{length} + 4;
      return;
    }
    pass_over(png, s->file, uint64_t{length} + 4);
  }
}

void read_from_stream(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<Stream*>(png_get_io_ptr(png));
  while (length > 0) {
    size_t n;
    if (s->head_at < sizeof s->head) {
      n = std::min(length, sizeof s->head - s->head_at);
      std::memcpy(data, s->head + s->head_at, n);
      s->head_at += n;
    } else if (s->pass > 0) {
      n = static_cast<size_t>(std::min<uint64_t>(length, s->pass));
      read_exactly(png, s->file, data, n);
      s->pass -= n;
    } else {
      next_chunk(png, s);
      continue;
    }
    data += n;
    length -= n;
  }
}

bool read_texts(png_structp png, png_infop info, Stream* stream, Found* found) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, stream, read_from_stream);
  png_read_info(png, info);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  if (count > most_texts) png_error(png, "too many text chunks");
  for (int i = 0; i < count; i++) {
    size_t length = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                            texts[i].compression == PNG_ITXT_COMPRESSION_zTXt
                        ? texts[i].itxt_length
                        : texts[i].text_length;
    if (length > longest_text) png_error(png, "a text chunk too long");
    if (std::strlen(texts[i].key) > longest_keyword) png_error(png, "a keyword too long");
    std::strcpy(found->keyword[i], texts[i].key);
    if (length > 0) std::memcpy(found->text[i], texts[i].text, length);
    found->length[i] = length;
  }
  found->count = count;
  return true;
}

// libpng's state of one file, destroyed with it.
struct Writing {
  png_structp png = nullptr;
  png_infop info = nullptr;
  explicit Writing(Failure* failure)
      : png(png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_error, on_warning)),
        info(png ? png_create_info_struct(png) : nullptr) {}
  ~Writing() { png_destroy_write_struct(&png, &info); }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;
};

struct Reading {
  png_structp png = nullptr;
  png_infop info = nullptr;
  explicit Reading(Failure* failure)
      : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, on_error, on_warning)),
        info(png ? png_create_info_struct(png) : nullptr) {}
  ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
};

}  // namespace

PackedPicture::PackedPicture(int first, int last, int height, bool rgb)
    : first_(first), last_(last), height_(height), rgb_(rgb),
      bytes_((static_cast<size_t>(last - first + 1) + band_columns - 1) / band_columns * piece_bytes() *
                 static_cast<size_t>(height),
             0) {}

void PackedPicture::row(int y, uint8_t* out) const {
  size_t left = stride();
  const size_t piece = piece_bytes();
  for (size_t band = 0; left > 0; band++) {
    size_t n = std::min<size_t>(left, piece);
    std::memcpy(out, &bytes_[(band * static_cast<size_t>(height_) + static_cast<size_t>(y)) * piece], n);
    out += n;
    left -= n;
  }
}

bool write_png(std::FILE* file, const PackedPicture& picture, const PngTexts& texts,
               std::string& error, PngCompression compression) {
  std::vector<png_text> chunks(texts.size());
  for (size_t i = 0; i < texts.size(); i++) {
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(texts[i].first.c_str());
    chunks[i].text = const_cast<char*>(texts[i].second.c_str());
    chunks[i].text_length = texts[i].second.size();
  }
  std::vector<uint8_t> row(picture.stride());
  Failure failure{};
  Writing w(&failure);
  if (!w.info ||
      !write_all_rows(w.png, w.info, file, picture, chunks.data(), static_cast<int>(chunks.size()), row.data(),
                      compression)) {
    error = reason(failure);
    return false;
  }
  return true;
}

bool read_png_texts(std::FILE* file, PngTexts& texts, std::string& error, bool check_crc) {
  Failure failure{};
  auto found = std::make_unique<Found>();
  Reading r(&failure);
  if (!r.info) {
    error = reason(failure);
    return false;
  }
  png_set_user_limits(r.png, largest_grid, largest_grid);
  png_set_chunk_cache_max(r.png, most_chunks);
  png_set_chunk_malloc_max(r.png, largest_chunk);
  // A chunk beyond the limits is one of libpng's benign errors, by default
  // only a warning after which the chunk is read all the same.
  png_set_benign_errors(r.png, 0);
  if (!check_crc) png_set_crc_action(r.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  Stream stream{file};
  if (!read_texts(r.png, r.info, &stream, found.get())) {
    error = reason(failure);
    return false;
  }
  texts.clear();
  for (int i = 0; i < found->count; i++)
    texts.emplace_back(found->keyword[i], std::string(found->text[i], found->length[i]));
  return true;
}

namespace {

// A file in memory, for libpng to write into.
struct MemoryFile {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* file = ::open_memstream(&data, &size);
  MemoryFile() = default;
  ~MemoryFile() {
    if (file) std::fclose(file);
    std::free(data);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  // Everything written, or false.
  bool close() {
    bool ok = std::fclose(file) == 0;
    file = nullptr;
    return ok;
  }
};

}  // namespace

namespace {

// A band of a grid as a PNG, its pixels put by fill.
template <class Fill>
bool write_band(int x0, int x1, int height, bool rgb, std::string& png, Fill fill) {
  std::string error;
  MemoryFile memory;
  try {
    PackedPicture band(x0, x1 - 1, height, rgb);
    fill(band);
    // The fastest compression: a band is sent many times while it is drawn.
    if (!memory.file || !write_png(memory.file, band, {}, error, PngCompression::fast) || !memory.close())
      return false;
    png.assign(memory.data, memory.size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

bool write_png_band(const PixelGrid& grid, int x0, int x1, int height, std::string& png) {
  return write_band(x0, x1, height, false, png, [&](PackedPicture& band) {
    for (int y = 0; y < height; y++)
      for (int x = x0; x < x1; x++) band.put(x, y, grid.at(x, y));
  });
}

bool write_png_band_rgb(const RgbGrid& grid, int x0, int x1, int height, std::string& png) {
  return write_band(x0, x1, height, true, png, [&](PackedPicture& band) {
    for (int y = 0; y < height; y++)
      for (int x = x0; x < x1; x++) band.put_rgb(x, y, grid.at(x, y));
  });
}

}  // namespace platform
