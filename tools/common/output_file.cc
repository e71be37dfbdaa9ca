#include "common/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace staff {

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // Opens the lowest free descriptor: this one.
      if (open("/dev/null", O_RDWR) < 0) {
        _exit(2);
      }
    }
  }
}

bool replace_file(int dir_fd, const std::string& name, std::string_view text,
                  std::string& error) {
  // Hidden, so that a leftover of a killed run is not taken for output.
  const std::string prefix = "." + name + ".part-" + std::to_string(getpid());
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = prefix + "-" + std::to_string(attempt);
    fd = openat(dir_fd, temp.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      error = std::strerror(errno);
      return false;
    }
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t count = write(fd, text.data() + done, text.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno != EINTR) {
      ok = false;
    }
  }
  if (!ok) {
    error = std::strerror(errno);
  }
  if (close(fd) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (ok && renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlinkat(dir_fd, temp.c_str(), 0);
  }
  return ok;
}

}  // namespace staff
