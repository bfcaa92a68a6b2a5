#include "platform/files/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/reads/printable.h"
#include "platform/run/settings.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

std::string reason_of(int error) { return error ? std::strerror(error) : "write failed"; }

// Signals blocked for as long as it lives: the temporary file is made and
// named for removal as one step.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// The temporary file: removed unless kept, and by a signal meanwhile.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path_template) : path_(std::move(path_template)) {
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
  mode_t mode = new_file_mode();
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

}  // namespace platform
