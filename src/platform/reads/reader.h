// The reads' room: text from outside, read or quoted: the dialogue's
// formatted reads (this header), the plain words of the command line and
// of a picture's record (words.h), and outside text made printable in a
// message (printable.h). It includes no other room.
//
// The formatted reads of the dialogue ("%lf" and "%i"), over any source of
// bytes: the console in the program, a string in the tests and the fuzzer.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte (0 to 255) without taking it, or -1 at the end of input.
  virtual int peek() = 0;
  virtual void take() = 0;
};

// Results of a read, as scanf counts them.
inline constexpr int read_stored = 1;
inline constexpr int read_failed = 0;
inline constexpr int read_end = -1;

// Ctrl-Z (0x1A) ends the input as the end of a file does: it stays unread,
// so every later read ends on it too.
inline constexpr int end_of_input_byte = 0x1a;

// With beyond given, it tells whether the number read lies outside the
// range of its type: a finite decimal that would round to infinity, an
// integer outside -32768 to 32767. What is stored is the same either way
// (the largest double, signed; the low 16 bits): the dialogue keeps that,
// the command line refuses the number.
int read_double(ByteSource& in, double* value, bool* beyond = nullptr);
int read_int16(ByteSource& in, int16_t* value, bool* beyond = nullptr);

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  int peek() override { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void take() override {
    if (pos_ < text_.size()) pos_++;
  }
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace platform
