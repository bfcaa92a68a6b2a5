#include "platform/files/exr.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <exception>
#include <new>

#include "platform/files/output.h"
#include "platform/files/target.h"

#ifdef EXPITER_HAVE_OPENEXR
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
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

// The library writes through a stream of its own kind: these three put
// its bytes on the file opened for them, keep the first error's errno, and
// throw the library's exception for it.
class Stream : public Imf::OStream {
 public:
  Stream() : Imf::OStream("the raw file") {}
  uint64_t tellp() override { return position_; }
  int error() const { return error_; }

 protected:
  [[noreturn]] void fail(int error) {
    if (!error_) error_ = error ? error : EIO;
    throw Iex::IoExc("write failed");
  }
  uint64_t position_ = 0;
  int error_ = 0;
};

// The new file that replaces a regular file: written where the library
// asks, as it goes back to the table of the chunks' offsets at the end.
class SeekableFile : public Stream {
 public:
  explicit SeekableFile(std::FILE* file) : file_(file) {}
  void write(const char c[], int n) override {
    if (std::fwrite(c, 1, static_cast<size_t>(n), file_) != static_cast<size_t>(n)) fail(errno);
    position_ += static_cast<uint64_t>(n);
  }
  void seekp(uint64_t position) override {
    if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) fail(errno);
    position_ = position;
  }

 private:
  std::FILE* file_;
};

// A device, a FIFO or standard output takes the bytes in order only, and
// the library fills in the table of offsets, near the start, only at the
// end. So the file is written twice, and compressed twice (zlib gives the
// same bytes for the same rows each time): the first pass keeps only the
// head (the header and that table, once filled in) and counts the rest;
// the second sends the head of the first, then its own chunks as they
// come, each where the first pass put it.
class Measured : public Stream {
 public:
  void write(const char c[], int n) override {
    uint64_t end = position_ + static_cast<uint64_t>(n);
    if (position_ < head_end_) {
      uint64_t kept = std::min(end, head_end_);
      if (head_.size() < kept) head_.resize(kept);
      std::copy(c, c + (kept - position_), head_.begin() + static_cast<std::ptrdiff_t>(position_));
    }
    position_ = end;
    size_ = std::max(size_, end);
  }
  void seekp(uint64_t position) override { position_ = position; }
  // The head ends here: once the library has written the header and the
  // table (still empty) and before the first chunk.
  void end_head() {
    head_end_ = position_;
    head_.resize(position_);
  }
  const std::string& head() const { return head_; }
  uint64_t size() const { return size_; }

 private:
  std::string head_;
  uint64_t head_end_ = UINT64_MAX;
  uint64_t size_ = 0;
};

class InOrder : public Stream {
 public:
  InOrder(std::FILE* file, const std::string& head) : file_(file), head_(head) {}
  void write(const char c[], int n) override {
    uint64_t end = position_ + static_cast<uint64_t>(n);
    if (end <= head_.size()) {  // the head of this pass: the first pass's is sent instead
      position_ = end;
      return;
    }
    if (sent_ == 0) {
      if (position_ != head_.size()) fail(EIO);
      put(head_.data(), head_.size());
    }
    if (position_ != sent_) fail(EIO);
    put(c, static_cast<size_t>(n));
    position_ = end;
  }
  void seekp(uint64_t position) override { position_ = position; }
  uint64_t sent() const { return sent_; }

 private:
  void put(const char* c, size_t n) {
    if (std::fwrite(c, 1, n, file_) != n) fail(errno);
    sent_ += n;
  }
  std::FILE* file_;
  const std::string& head_;
  uint64_t sent_ = 0;
};

// The header of the raw file of raw, a grid of width columns.
Imf::Header header_of(const RawPicture& raw, int width, const PngTexts& attributes) {
  Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(width - 1, raw.height() - 1));
  Imath::Box2i data(Imath::V2i(raw.first(), 0), Imath::V2i(raw.last(), raw.height() - 1));
  Imf::Header header(display, data, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
  header.channels().insert("N", Imf::Channel(Imf::UINT));
  header.channels().insert("NF", Imf::Channel(Imf::FLOAT));
  header.channels().insert("P", Imf::Channel(Imf::UINT));
  header.channels().insert("MR", Imf::Channel(Imf::FLOAT));
  header.channels().insert("MT", Imf::Channel(Imf::FLOAT));
  for (const auto& [keyword, text] : attributes) header.insert(keyword, Imf::StringAttribute(text));
  return header;
}

// The slices of the readings: a pixel's fields stand side by side, a
// column's pixels one after the other.
Imf::FrameBuffer frame_of(const RawPicture& raw, const Imf::Header& header) {
  const render::Reading* r = raw.data();
  const Imath::Box2i& window = header.dataWindow();
  size_t x_stride = raw.column_bytes(), y_stride = sizeof(render::Reading);
  Imf::FrameBuffer frame;
  frame.insert("N", Imf::Slice::Make(Imf::UINT, &r->n, window, x_stride, y_stride));
  frame.insert("NF", Imf::Slice::Make(Imf::FLOAT, &r->nf, window, x_stride, y_stride));
  frame.insert("P", Imf::Slice::Make(Imf::UINT, &r->p, window, x_stride, y_stride));
  frame.insert("MR", Imf::Slice::Make(Imf::FLOAT, &r->mr, window, x_stride, y_stride));
  frame.insert("MT", Imf::Slice::Make(Imf::FLOAT, &r->mt, window, x_stride, y_stride));
  return frame;
}

// One pass of the library over the readings, into out; after runs once
// the header is written (and before the first row). False, with the
// reason, where it failed (or the library met an error of out's at the
// end, which it keeps to itself).
template <class After>
bool write_pass(Stream& out, const RawPicture& raw, int width, const PngTexts& attributes, After after,
                std::string& why) {
  try {
    Imf::Header header = header_of(raw, width, attributes);
    // One thread: the library's own workers would start with the program's
    // signals open.
    Imf::OutputFile file(out, header, 0);
    after();
    file.setFrameBuffer(frame_of(raw, header));
    file.writePixels(raw.height());
  } catch (const std::bad_alloc&) {  // the table of offsets is written as the file ends, above
    why = "not enough memory";
    return false;
  } catch (const std::exception& e) {
    why = out.error() ? reason_of(out.error()) : std::string("OpenEXR: ") + e.what();
    return false;
  }
  if (out.error()) {
    why = reason_of(out.error());
    return false;
  }
  return true;
}

bool write_exr(std::FILE* file, bool seekable, const RawPicture& raw, int width, const PngTexts& attributes,
               std::string& why) {
  if (seekable) {
    SeekableFile out(file);
    return write_pass(out, raw, width, attributes, [] {}, why);
  }
  Measured measured;
  if (!write_pass(measured, raw, width, attributes, [&] { measured.end_head(); }, why)) return false;
  InOrder out(file, measured.head());
  if (!write_pass(out, raw, width, attributes, [] {}, why)) return false;
  if (out.sent() != measured.size()) {
    why = "the OpenEXR library wrote it otherwise the second time";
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
