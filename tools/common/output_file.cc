#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/io.h"

namespace staff {

bool fill_standard_descriptors() {
  bool output_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) {
      output_closed = output_closed || fd == STDOUT_FILENO;
      if (::open("/dev/null", O_RDWR) != fd) {
        _exit(2);
      }
    }
  }
  return output_closed;
}

namespace {

// Creates a file under a free hidden name beside `name` in `folder`, put
// in `pattern`: a name for a moment only, or for a file system without
// O_TMPFILE.
int hidden_beside(const std::string& folder, const std::string& name,
                  std::string& pattern) {
  pattern = folder + "." + name + ".XXXXXX";
  return mkostemp(pattern.data(), O_CLOEXEC);
}

// A file with no name in `folder`, that can be linked into it later by
// its /proc entry; -1 where either is missing.
int unnamed_in(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                        O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 &&
      access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string& error,
                      mode_t mode) {
  discard();
  const auto slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern;
  int fd = unnamed_in(folder);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    fd = hidden_beside(folder, name, pattern);
  }
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat old = {};
  if (mode != 0) {
    // As asked, whatever was there.
  } else if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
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
  unnamed_ = unnamed;
  return true;
}
bool OutputFile::commit(std::string_view text, std::string& error) {
  // On disk before the name points at it, so a crash cannot leave a short
  // file under the name.
  if (!write_text(text, error)) {
    return false;
  }
  if (unnamed_ && fsync(fd_) != 0) {
    error = path_ + ": " + std::strerror(errno);
    discard();
    return false;
  }
  return (unnamed_ || close_file(true, error)) && publish(error);
}

bool OutputFile::stage(std::string_view text, std::string& error) {
  // A file with no name is kept open: closed, it would be gone.
  return write_text(text, error) && (unnamed_ || close_file(false, error));
}

bool OutputFile::write_text(std::string_view text, std::string& error) {
  if (const int failed = write_all(fd_, text)) {
    error = path_ + ": " + std::strerror(failed);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::close_file(bool sync, std::string& error) {
  int failure = sync && fsync(fd_) != 0 ? errno : 0;
  if (close(fd_) != 0 && failure == 0) {
    failure = errno;
  }
  fd_ = -1;
  if (failure != 0) {
    error = path_ + ": " + std::strerror(failure);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::publish(std::string& error) {
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // Straight to its name if that is free; else under a hidden name, for
    // the rename that replaces the old file at once.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
      return close_file(false, error);
    }
    const auto slash = path_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name =
        slash == std::string::npos ? path_ : path_.substr(slash + 1);
    int failure = errno;
    for (int tries = 0; failure == EEXIST && tries < 100; ++tries) {
      std::string pattern;
      const int probe = hidden_beside(folder, name, pattern);
      if (probe < 0) {
        failure = errno;
        break;
      }
      close(probe);
      unlink(pattern.c_str());
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pattern.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = pattern;
        failure = 0;
      } else {
        failure = errno;
      }
    }
    if (failure != 0) {
      error = path_ + ": " + std::strerror(failure);
      discard();
      return false;
    }
    if (!close_file(false, error)) {
      return false;
    }
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = path_ + ": " + std::strerror(errno);
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

bool sync_folder(const std::string& path, std::string& error) {
  const auto slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) {
    error = folder + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
    return false;
  }
  close(fd);
  return true;
}

void OutputFile::discard() {
  unnamed_ = false;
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
