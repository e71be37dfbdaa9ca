#include "common/submission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace staff {

FileBytes read_bytes(const std::string& path, std::size_t cap) {
  FileBytes bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    bytes.error_number = errno;
    bytes.error = std::strerror(errno);
    return bytes;
  }
  struct stat status = {};
  if (fstat(fd, &status) != 0) {
    bytes.error_number = errno;
    bytes.error = std::strerror(errno);
    close(fd);
    return bytes;
  }
  // Reading a pipe or a device would take what the program is to read.
  bytes.regular = S_ISREG(status.st_mode);
  bytes.size = static_cast<std::uint64_t>(status.st_size);
  if (bytes.regular) {
    bytes.head.resize(std::min<std::uint64_t>(bytes.size, cap));
    std::size_t done = 0;
    while (done < bytes.head.size()) {
      const ssize_t got =
          read(fd, bytes.head.data() + done, bytes.head.size() - done);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        if (got < 0) {
          bytes.error_number = errno;
          bytes.error = std::strerror(errno);
        }
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    bytes.head.resize(done);
    if (bytes.size > 0 &&
        pread(fd, &bytes.last, 1, static_cast<off_t>(bytes.size - 1)) != 1) {
      bytes.last = '\0';
    }
  }
  close(fd);
  return bytes;
}

}  // namespace staff
