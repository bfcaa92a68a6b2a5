#include "platform/files/exr.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <exception>
#include <string_view>

#include "platform/files/output.h"
#include "platform/files/target.h"

#ifdef EXPITER_HAVE_OPENEXR
#include <openexr.h>
#endif

namespace platform {

static_assert(sizeof(render::Reading) == 20, "a pixel's readings take 20 bytes, as the manual page says");

RawPicture::RawPicture(int first, int last, int height)
    : first_(first), last_(last), height_(height),
      readings_(static_cast<size_t>(last - first + 1) * static_cast<size_t>(height)) {}

#ifndef EXPITER_HAVE_OPENEXR

bool raw_files_built() { return false; }

bool save_exr(const std::string& path, const RawPicture&, int, const PngTexts&, mode_t, std::string& error) {
  error = target_name(path) + " not written: this expiter is built without OpenEXR (Debian: libopenexr-dev)";
  return false;
}

#else

bool raw_files_built() { return true; }

namespace {

// The library's core writes through a function of ours, each piece at its
// offset in the file. A Sink puts the pieces on the file opened for them
// and keeps the first error's errno and the library's own message.
class Sink {
 public:
  virtual ~Sink() = default;
  // False, with errno set, where the piece could not be put.
  virtual bool put(const void* buffer, uint64_t size, uint64_t offset) = 0;

  int error = 0;        // errno of the first piece not put
  std::string message;  // the library's, of its first error

  static int64_t write(exr_const_context_t context, void* sink, const void* buffer, uint64_t size,
                       uint64_t offset, exr_stream_error_func_ptr_t) {
    Sink& s = *static_cast<Sink*>(sink);
    (void)context;
    if (s.error) return -1;
    if (!s.put(buffer, size, offset)) {
      s.error = errno ? errno : EIO;
      return -1;
    }
    return static_cast<int64_t>(size);
  }
  static void told(exr_const_context_t context, exr_result_t, const char* message) {
    void* sink = nullptr;
    if (exr_get_user_data(context, &sink) == EXR_ERR_SUCCESS && sink && static_cast<Sink*>(sink)->message.empty())
      static_cast<Sink*>(sink)->message = message;
  }
};

// The new file that replaces a regular file: each piece where the library
// puts it, as it goes back to the table of the chunks' offsets at the end.
class SeekableFile : public Sink {
 public:
  explicit SeekableFile(std::FILE* file) : file_(file) {}
  bool put(const void* buffer, uint64_t size, uint64_t offset) override {
    if (offset != position_ && ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    position_ = offset + size;
    return std::fwrite(buffer, 1, size, file_) == size;
  }

 private:
  std::FILE* file_;
  uint64_t position_ = 0;
};

// A device, a FIFO or standard output takes the bytes in order only, and
// the library fills in the table of offsets, near the start, only at the
// end. So the file is written twice, and compressed twice (zlib gives the
// same bytes for the same rows each time): the first pass keeps only the
// head (the header and that table, once filled in) and counts the rest;
// the second sends the head of the first, then its own chunks as they
// come, each where the first pass put it.
class Measured : public Sink {
 public:
  bool put(const void* buffer, uint64_t size, uint64_t offset) override {
    uint64_t end = offset + size;
    if (head_end_ == UINT64_MAX && ended_) head_end_ = offset;  // the first chunk
    if (offset < std::min(head_end_, end) || head_end_ == UINT64_MAX) {
      uint64_t kept = std::min(end, head_end_);
      if (head_.size() < kept) head_.resize(kept);
      const char* c = static_cast<const char*>(buffer);
      std::copy(c, c + (kept - offset), head_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    size_ = std::max(size_, end);
    return true;
  }
  // The head ends where the first piece after the header goes.
  void end_head() { ended_ = true; }
  const std::string& head() {
    if (head_end_ != UINT64_MAX) head_.resize(head_end_);
    return head_;
  }
  uint64_t size() const { return size_; }

 private:
  std::string head_;
  bool ended_ = false;
  uint64_t head_end_ = UINT64_MAX;
  uint64_t size_ = 0;
};

class InOrder : public Sink {
 public:
  InOrder(std::FILE* file, const std::string& head) : file_(file), head_(head) {}
  bool put(const void* buffer, uint64_t size, uint64_t offset) override {
    if (offset + size <= head_.size()) return true;  // the head of this pass: the first pass's is sent instead
    if (sent_ == 0 && (offset != head_.size() || !send(head_.data(), head_.size()))) return fail();
    if (offset != sent_) return fail();
    return send(buffer, size);
  }
  uint64_t sent() const { return sent_; }

 private:
  bool send(const void* buffer, uint64_t size) {
    sent_ += size;
    return std::fwrite(buffer, 1, size, file_) == size;
  }
  bool fail() {
    errno = EIO;
    message = "the OpenEXR library wrote the file otherwise the second time";
    return false;
  }
  std::FILE* file_;
  const std::string& head_;
  uint64_t sent_ = 0;
};

// Where each channel's value of a pixel lies in its reading.
struct ChannelOf {
  const char* name;
  exr_pixel_type_t type;
  size_t offset;
};
constexpr ChannelOf channels[] = {
    {"N", EXR_PIXEL_UINT, offsetof(render::Reading, n)},
    {"NF", EXR_PIXEL_FLOAT, offsetof(render::Reading, nf)},
    {"P", EXR_PIXEL_UINT, offsetof(render::Reading, p)},
    {"MR", EXR_PIXEL_FLOAT, offsetof(render::Reading, mr)},
    {"MT", EXR_PIXEL_FLOAT, offsetof(render::Reading, mt)},
};

// The context of one file, finished (its table written) as it goes.
class Context {
 public:
  explicit Context(Sink& sink) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &sink;
    init.write_fn = &Sink::write;
    init.error_handler_fn = &Sink::told;
    result_ = exr_start_write(&context_, "raw file", EXR_WRITE_FILE_DIRECTLY, &init);
  }
  ~Context() {
    if (context_) exr_finish(&context_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  exr_context_t get() const { return context_; }
  exr_result_t started() const { return result_; }
  // The table of offsets written, and the context ended.
  exr_result_t finish() { return exr_finish(&context_); }

 private:
  exr_context_t context_ = nullptr;
  exr_result_t result_;
};

// The encoding of the chunks, its buffers freed at the end.
class Encoding {
 public:
  explicit Encoding(exr_context_t context) : context_(context) {}
  ~Encoding() {
    if (started_) exr_encoding_destroy(context_, &pipe_);
  }
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

  // The chunk of cinfo, its rows from raw.
  exr_result_t run(const exr_chunk_info_t& cinfo, const RawPicture& raw) {
    exr_result_t r = started_ ? exr_encoding_update(context_, 0, &cinfo, &pipe_)
                              : exr_encoding_initialize(context_, 0, &cinfo, &pipe_);
    if (r != EXR_ERR_SUCCESS) return r;
    bool first = !started_;
    started_ = true;
    const uint8_t* top = reinterpret_cast<const uint8_t*>(raw.data()) +
                         static_cast<size_t>(cinfo.start_y) * sizeof(render::Reading);
    for (int16_t c = 0; c < pipe_.channel_count; c++) {
      exr_coding_channel_info_t& channel = pipe_.channels[c];
      for (const ChannelOf& of : channels)
        if (std::string_view(channel.channel_name) == of.name) channel.encode_from_ptr = top + of.offset;
      channel.user_pixel_stride = static_cast<int32_t>(raw.column_bytes());
      channel.user_line_stride = static_cast<int32_t>(sizeof(render::Reading));
      channel.user_bytes_per_element = 4;
      channel.user_data_type = channel.data_type;
    }
    if (first && (r = exr_encoding_choose_default_routines(context_, 0, &pipe_)) != EXR_ERR_SUCCESS) return r;
    return exr_encoding_run(context_, 0, &pipe_);
  }

 private:
  exr_context_t context_;
  exr_encode_pipeline_t pipe_{};
  bool started_ = false;
};

// One pass of the library over the readings, into sink; after runs once
// the header is written, before the first chunk.
template <class After>
exr_result_t write_pass(Sink& sink, const RawPicture& raw, int width, const PngTexts& attributes, After after) {
  Context context(sink);
  exr_result_t r = context.started();
  if (r != EXR_ERR_SUCCESS) return r;
  exr_context_t f = context.get();
  int part = 0;
  exr_attr_box2i_t display{}, data{};
  display.min.x = 0;
  display.min.y = 0;
  display.max.x = width - 1;
  display.max.y = raw.height() - 1;
  data.min.x = raw.first();
  data.min.y = 0;
  data.max.x = raw.last();
  data.max.y = raw.height() - 1;
  exr_attr_v2f_t centre{};
  if ((r = exr_add_part(f, nullptr, EXR_STORAGE_SCANLINE, &part)) != EXR_ERR_SUCCESS) return r;
  if ((r = exr_initialize_required_attr(f, part, &display, &data, 1.f, &centre, 1.f, EXR_LINEORDER_INCREASING_Y,
                                        EXR_COMPRESSION_ZIP)) != EXR_ERR_SUCCESS)
    return r;
  for (const ChannelOf& of : channels)
    if ((r = exr_add_channel(f, part, of.name, of.type, EXR_PERCEPTUALLY_LINEAR, 1, 1)) != EXR_ERR_SUCCESS) return r;
  for (const auto& [keyword, text] : attributes)
    if ((r = exr_attr_set_string(f, part, keyword.c_str(), text.c_str())) != EXR_ERR_SUCCESS) return r;
  if ((r = exr_write_header(f)) != EXR_ERR_SUCCESS) return r;
  after();
  int32_t lines = 1;
  if ((r = exr_get_scanlines_per_chunk(f, part, &lines)) != EXR_ERR_SUCCESS) return r;
  {
    Encoding encoding(f);
    for (int y = 0; y < raw.height(); y += lines) {
      exr_chunk_info_t cinfo{};
      if ((r = exr_write_scanline_chunk_info(f, part, y, &cinfo)) != EXR_ERR_SUCCESS) return r;
      if ((r = encoding.run(cinfo, raw)) != EXR_ERR_SUCCESS) return r;
    }
  }
  return context.finish();
}

// The reason of a pass that failed with r.
std::string reason(const Sink& sink, exr_result_t r) {
  if (sink.error) return sink.message.empty() || sink.error != EIO ? reason_of(sink.error) : sink.message;
  if (r == EXR_ERR_OUT_OF_MEMORY) return "not enough memory";
  return std::string("OpenEXR: ") + (sink.message.empty() ? exr_get_default_error_message(r) : sink.message);
}

bool write_exr(std::FILE* file, bool seekable, const RawPicture& raw, int width, const PngTexts& attributes,
               std::string& why) {
  exr_result_t r;
  if (seekable) {
    SeekableFile out(file);
    if ((r = write_pass(out, raw, width, attributes, [] {})) == EXR_ERR_SUCCESS && !out.error) return true;
    why = reason(out, r);
    return false;
  }
  Measured measured;
  if ((r = write_pass(measured, raw, width, attributes, [&] { measured.end_head(); })) != EXR_ERR_SUCCESS) {
    why = reason(measured, r);
    return false;
  }
  InOrder out(file, measured.head());
  if ((r = write_pass(out, raw, width, attributes, [] {})) != EXR_ERR_SUCCESS || out.error) {
    why = reason(out, r);
    return false;
  }
  if (out.sent() != measured.size()) {
    why = "the OpenEXR library wrote the file otherwise the second time";
    return false;
  }
  return true;
}

}  // namespace

bool save_exr(const std::string& path, const RawPicture& raw, int width, const PngTexts& attributes,
              mode_t new_file_mode, std::string& error) {
  auto write = [&](std::FILE* file, bool seekable, std::string& why) {
    return write_exr(file, seekable, raw, width, attributes, why);
  };
  return save_file(path, write, new_file_mode, error);
}

#endif

}  // namespace platform
