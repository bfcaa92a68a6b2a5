#include "platform/files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/target.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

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

// The owner and group of the file replaced, where the program may give
// them: both as root, else the group where the user is one of it.
void keep_owner(int fd, uid_t owner, gid_t group) {
  if (::fchown(fd, owner, group) == 0) return;
  [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), group);
}

// Writes the file's bytes on a file opened for them; false with the reason.
bool write_stream(std::FILE* file, const FileWriter& write, bool seekable, std::string& why) {
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
  errno = 0;
  return write(file, seekable, why);
}

// A device or a FIFO (or standard output), written as it stands: opened
// without being made or emptied, and never removed. A FIFO is written once
// a reader has opened it.
bool write_in_place(const Target& target, const FileWriter& write, std::string& why) {
  int fd = target.standard_output ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)
                                  : ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = reason_of(errno);
    return false;
  }
  struct stat st {};
  bool device = ::fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
  if (!target.standard_output && !device) {
    ::close(fd);
    why = "it was changed into another kind of file meanwhile";
    return false;
  }
  if (::isatty(fd)) {
    ::close(fd);
    why = "it is a terminal, which would take the picture's bytes for its own codes";
    return false;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    why = reason_of(errno);
    ::close(fd);
    return false;
  }
  bool ok = write_stream(file, write, false, why);
  errno = 0;
  if (std::fflush(file) != 0 && ok) {
    ok = false;
    why = reason_of(errno);
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    why = reason_of(errno);
  }
  return ok;
}

// A regular file, or none yet: a new file in the same folder, renamed over
// the name once it is complete and on the disk.
bool replace(const Target& target, const FileWriter& write, mode_t new_file_mode, std::string& why) {
  std::string folder = folder_of(target.path);
  size_t slash = target.path.rfind('/');
  std::string name = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  // a name as long as a name can be still has room for the temporary one
  std::string temp_path = folder;
  if (folder != "/") temp_path += '/';
  temp_path.append(".").append(name, 0, 200).append(".XXXXXX");
  TemporaryFile temp(temp_path);
  if (temp.fd() < 0) {
    int e = errno;
    why = e == EACCES || e == EPERM || e == EROFS ? folder_refusal(folder, e, target.exists) : reason_of(e);
    return false;
  }
  if (target.exists) keep_owner(temp.fd(), target.owner, target.group);
  // after the owner: a change of owner clears the set-user-ID bits
  if (::fchmod(temp.fd(), target.exists ? target.mode : new_file_mode) != 0) {
    why = reason_of(errno);
    return false;
  }
  std::FILE* file = temp.stream();
  if (!file) {
    why = reason_of(errno);
    return false;
  }
  if (!write_stream(file, write, true, why)) return false;
  if (!temp.close()) {
    why = reason_of(errno);
    return false;
  }
  // Only a regular file, or nothing, is renamed over: not whatever may
  // have taken the name while the picture was written.
  struct stat now {};
  if (::lstat(target.path.c_str(), &now) == 0 ? !S_ISREG(now.st_mode) : errno != ENOENT) {
    why = "it was changed into another kind of file meanwhile";
    return false;
  }
  if (::rename(temp.path().c_str(), target.path.c_str()) != 0) {
    why = reason_of(errno);
    return false;
  }
  temp.keep();
  return true;
}

}  // namespace

bool save_file(const std::string& path, const FileWriter& write, mode_t new_file_mode, std::string& error) {
  // A signal meanwhile removes the temporary file; a limit on the size of
  // files makes the write fail.
  install_terminal_guard();
  // The rule again: what the name leads to may have changed while the
  // picture was drawn.
  Target target;
  std::string why;
  bool written = find_target(path, target, why) &&
                 (target.kind == Target::in_place ? write_in_place(target, write, why)
                                                  : replace(target, write, new_file_mode, why));
  if (!written) error = target_name(path) + " not written: " + why;
  return written;
}

bool save_png(const std::string& path, const PackedPicture& picture, const PngTexts& texts, mode_t new_file_mode,
              std::string& error) {
  auto write = [&](std::FILE* file, bool, std::string& why) {
    std::string png_error;
    if (write_png(file, picture, texts, png_error)) return true;
    why = errno ? reason_of(errno) : png_error;
    return false;
  };
  return save_file(path, write, new_file_mode, error);
}

}  // namespace platform
