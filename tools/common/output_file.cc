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

bool OutputFile::open(const std::string& path, std::string& error,
                      mode_t mode) {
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
  if (mode != 0) {
    // As asked, whatever was there.
  } else if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    // Grades and keys name students: a new file is its owner's alone.
    mode = 0600;
  }
  fchmod(fd, mode);
  path_ = path;
  temporary_ = pattern;
  fd_ = fd;
  return true;
}

bool OutputFile::commit(std::string_view text, std::string& error) {
  // On disk before the name points at it, so a crash cannot leave a short
  // file under the name.
  return write_text(text, error) && close_file(true, error) && publish(error);
}

bool OutputFile::stage(std::string_view text, std::string& error) {
  return write_text(text, error) && close_file(false, error);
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
