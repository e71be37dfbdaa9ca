#include "grade/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace grade {

bool write_whole_file(const std::string& path, const std::string& text,
                      std::string& error) {
  const auto slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  std::string temporary = folder + ".quizmaze-grade-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes it private; an output file is read as any other would be.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::size_t done = 0;
  int problem = 0;
  while (done < text.size() && problem == 0) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno != EINTR) {
      problem = errno;
    } else if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    }
  }
  if (problem == 0 && fsync(fd) != 0) {
    problem = errno;
  }
  if (close(fd) != 0 && problem == 0) {
    problem = errno;
  }
  if (problem == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = errno;
  }
  if (problem != 0) {
    unlink(temporary.c_str());
    error = path + ": " + std::strerror(problem);
    return false;
  }
  return true;
}

}  // namespace grade
