#include "platform/files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/terminal/signals.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

PictureRequest request;
mode_t new_file_mode = 0644;

char mode_noted = 0;
std::vector<double> doubles_noted;
int16_t nmax_noted = 0;
bool nmax_known = false;

struct Outcome {
  int opens = 0;
  std::string open_failure;
  bool completed = false;
  bool written = false;
  std::string write_failure;
};
Outcome outcome;

// As the dialogue's read takes it back: %.17g, and INF or NAN with a sign.
std::string number(double v) {
  if (std::isnan(v)) return std::signbit(v) ? "-NAN" : "+NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "+INF";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string reason_of(int error) { return error ? std::strerror(error) : "write failed"; }

// The temporary file: removed unless kept, and by a signal meanwhile.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path_template) : path_(std::move(path_template)) {
    // made and named for removal as one step, no signal between
    SignalsBlocked blocked;
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ >= 0) remove_on_signal(path_.c_str());
  }
  ~TemporaryFile() {
    if (file_)
      std::fclose(file_);
    else if (fd_ >= 0 && !closed_)
      ::close(fd_);
    if (!kept_ && fd_ >= 0) ::unlink(path_.c_str());
    remove_on_signal(nullptr);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::FILE* stream() {
    if (!file_) file_ = ::fdopen(fd_, "wb");
    return file_;
  }
  // Flushed, on the disk, and closed; false, with errno set, when any of
  // it failed.
  bool close() {
    bool ok = std::fflush(file_) == 0 && ::fsync(fd_) == 0;
    int error = ok ? 0 : errno;
    if (std::fclose(file_) != 0 && ok) {
      ok = false;
      error = errno;
    }
    file_ = nullptr;
    closed_ = true;
    errno = error;
    return ok;
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  std::FILE* file_ = nullptr;
  bool closed_ = false;
  bool kept_ = false;
};

}  // namespace

void request_picture(const PictureRequest& r) {
  request = r;
  mode_t mask = ::umask(0);
  ::umask(mask);
  new_file_mode = 0666 & ~mask;
}

const PictureRequest& picture_request() { return request; }

void note_mode(char mode) { mode_noted = mode; }

void note_value(double value) {
  doubles_noted.push_back(value);
  if (doubles_noted.size() > 7) doubles_noted.erase(doubles_noted.begin());
}

void note_value(int16_t value) {
  nmax_noted = value;
  nmax_known = true;
}

std::string values_text() {
  if (!mode_noted || doubles_noted.size() != 7 || !nmax_known) return {};
  std::string text;
  text.push_back(mode_noted);
  for (double v : doubles_noted) {
    text.push_back(' ');
    text.append(number(v));
  }
  text.push_back(' ');
  text.append(std::to_string(nmax_noted));
  return text;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool save_png(const std::string& path, const PackedPicture& picture, const PngTexts& texts,
              std::string& error) {
  install_terminal_guard();  // a signal meanwhile removes the temporary file
  std::string folder = folder_of(path);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat before {};
  mode_t mode = new_file_mode;
  if (::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode)) mode = before.st_mode & 07777;

  auto fail = [&](int e) {
    error = "cannot write " + printable(path) + ": " + reason_of(e);
    return false;
  };
  TemporaryFile temp(folder + "/." + name + ".XXXXXX");
  if (temp.fd() < 0) return fail(errno);
  if (::fchmod(temp.fd(), mode) != 0) return fail(errno);
  std::FILE* file = temp.stream();
  if (!file) return fail(errno);
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
  errno = 0;
  std::string png_error;
  if (!write_png(file, picture, texts, png_error)) {
    int e = errno;
    error = "cannot write " + printable(path) + ": " + (e ? std::strerror(e) : png_error);
    return false;
  }
  if (!temp.close()) return fail(errno);
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return fail(errno);
  temp.keep();
  return true;
}

void note_open(bool opened, const std::string& failure) {
  if (opened) outcome.opens++;
  else if (!failure.empty()) outcome.open_failure = failure;
}

void note_complete() { outcome.completed = true; }

void note_written(bool written, const std::string& failure) {
  outcome.written = written;
  outcome.write_failure = failure;
}

int picture_outcome() {
  std::string message;
  const std::string file = printable(request.output);
  if (!outcome.open_failure.empty())
    message = outcome.open_failure + (file.empty() ? "" : "; " + file + " not written");
  else if (file.empty())
    return 0;
  else if (outcome.written)
    return 0;
  else if (!outcome.write_failure.empty())
    message = outcome.write_failure;
  else if (outcome.opens == 0)
    message = file + " not written: the window of the parameter plane is empty (an upper bound not above its lower bound)";
  else
    message = file + " not written: the picture was ended before it was complete";
  std::fprintf(stderr, "expiter: %s\n", message.c_str());
  return 1;
}

}  // namespace platform
