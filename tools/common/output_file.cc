#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace staff {

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  const auto slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "." + name + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat old = {};
  mode_t mode = 0;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  path_ = path;
  temporary_ = pattern;
  fd_ = fd;
  return true;
}

bool OutputFile::commit(std::string_view text, std::string& error) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t wrote = write(fd_, at, left);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      error = path_ + ": " + std::strerror(wrote < 0 ? errno : EIO);
      discard();
      return false;
    }
    at += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  // On disk before the name points at it, so a crash cannot leave a short
  // file under the name.
  int failure = fsync(fd_) != 0 ? errno : 0;
  if (close(fd_) != 0 && failure == 0) {
    failure = errno;
  }
  fd_ = -1;
  if (failure != 0) {
    error = path_ + ": " + std::strerror(failure);
    discard();
    return false;
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = path_ + ": " + std::strerror(errno);
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace staff
