#include "platform/files/target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/reads/printable.h"

namespace platform {
namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int links_followed_at_most = 40;

constexpr char terminal_refusal[] =
    "it is a terminal, which would take the picture's bytes for its own codes";

// The name that path leads to, its symbolic links followed one by one as
// the system follows them: a link's target, where relative, is read from
// the link's folder. The links themselves are never replaced.
bool follow_links(std::string path, std::string& leads_to, int& error) {
  for (int i = 0; i <= links_followed_at_most; i++) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = errno;
        return false;
      }
      leads_to = path;  // a link to nothing yet: the new file is made where it leads
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      leads_to = path;
      return true;
    }
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    target.resize(static_cast<size_t>(n));
    if (target.empty()) {
      error = ENOENT;
      return false;
    }
    if (target[0] != '/') {
      std::string folder = folder_of(path);
      target = (folder == "/" ? "/" : folder + "/") + target;
    }
    path = target;
  }
  error = ELOOP;
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason_of(int error) {
  switch (error) {
    case 0:
      return "write failed";
    case EFBIG:
      return "the file would be larger than the limit on the size of files (ulimit -f)";
    default:
      return std::strerror(error);
  }
}

std::string folder_refusal(const std::string& folder, int error, bool replacing) {
  std::string text = "the folder " + printable(folder) + " cannot be written to (" + std::strerror(error) + ")";
  if (replacing) text += ", and the file is replaced by a new file renamed over it there";
  return text;
}

bool find_target(const std::string& path, Target& target, std::string& why) {
  target = Target{};
  if (path == "-") {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) {
      why = "standard output is closed";
      return false;
    }
    target.kind = Target::in_place;
    target.standard_output = true;
    target.path = path;
    return true;
  }
  bool folder_name = !path.empty() && path.back() == '/';
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int e = errno;
    if (folder_name && (e == ENOENT || e == ENOTDIR)) {
      why = "a name that ends in '/' is a folder's, not a file's";
      return false;
    }
    if (e == ENOTDIR) {
      why = printable(folder_of(path)) + " is not a folder";
      return false;
    }
    if (e != ENOENT) {
      why = std::strerror(e);
      return false;
    }
    // Nothing there yet: a new file, where the name (a link's too) leads.
    if (!follow_links(path, target.path, e)) {
      why = std::strerror(e);
      return false;
    }
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    int e = 0;
    if (!follow_links(path, target.path, e)) {
      why = std::strerror(e);
      return false;
    }
    // A link of /proc names no path that leads back to the file.
    struct stat there {};
    if (::stat(target.path.c_str(), &there) != 0 || !same_file(there, st)) {
      why = "the link leads to a file whose folder cannot be told";
      return false;
    }
    target.exists = true;
    target.owner = st.st_uid;
    target.group = st.st_gid;
    target.mode = st.st_mode & 07777;
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    why = reason_of(EISDIR);
    return false;
  }
  if (S_ISBLK(st.st_mode)) {
    why = "it is a block device (a disk or a part of one), which is never written to";
    return false;
  }
  if (S_ISSOCK(st.st_mode)) {
    why = "it is a socket, which cannot be opened as a file";
    return false;
  }
  // A character device or a FIFO: written as it stands.
  target.kind = Target::in_place;
  target.path = path;
  return true;
}

bool output_writable(const std::string& path, bool dialogue, std::string& why) {
  Target target;
  if (!find_target(path, target, why)) return false;

  if (target.kind == Target::replaced) {
    // The new file is made in the folder of the file it replaces.
    std::string folder = folder_of(target.path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
      why = "no folder " + printable(folder) + " (" + std::strerror(errno) + ")";
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      why = printable(folder) + " is not a folder";
      return false;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      why = folder_refusal(folder, errno, target.exists);
      return false;
    }
    return true;
  }

  struct stat out {}, st {};
  bool is_standard_output =
      target.standard_output ||
      (::fstat(STDOUT_FILENO, &out) == 0 && ::stat(target.path.c_str(), &st) == 0 && same_file(st, out));
  if (is_standard_output && dialogue) {
    why = "the menu and the dialogue are written to standard output (give MODE and the values "
          "on the command line)";
    return false;
  }
  if (target.standard_output) {
    if (::isatty(STDOUT_FILENO)) {
      why = terminal_refusal;
      return false;
    }
    return true;
  }
  if (::stat(target.path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISFIFO(st.st_mode)) {
    // Opened only to be written: before, it would wait for a reader.
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
      why = std::strerror(errno);
      return false;
    }
    return true;
  }
  int fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  bool terminal = ::isatty(fd);
  ::close(fd);
  if (terminal) {
    why = terminal_refusal;
    return false;
  }
  return true;
}

}  // namespace platform
