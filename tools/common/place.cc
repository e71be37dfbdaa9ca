#include "common/place.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/io.h"

namespace staff {

int find_place(const std::string& path, Place& place) {
  const auto slash = path.rfind('/');
  place.folder = slash == std::string::npos ? "."
                 : slash == 0               ? "/"
                                            : path.substr(0, slash);
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int folder =
      open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  struct stat status = {};
  int error = 0;
  if (folder < 0 || fstat(folder, &status) != 0) {
    error = errno;
  } else {
    place.folder_device = status.st_dev;
    place.folder_inode = status.st_ino;
    if (fstatat(folder, place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
        0) {
      error = errno;
    } else if (S_ISLNK(status.st_mode)) {
      error = ELOOP;
    } else {
      place.device = status.st_dev;
      place.inode = status.st_ino;
    }
  }
  if (folder >= 0) {
    close(folder);
  }
  return error;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

int open_place(const Place& place, struct stat* status, OpenFolder* folder) {
  struct stat own = {};
  struct stat& file_status = status != nullptr ? *status : own;
  const bool kept = folder != nullptr && folder->fd_ >= 0 &&
                    folder->path_ == place.folder &&
                    folder->device_ == place.folder_device &&
                    folder->inode_ == place.folder_inode;
  int folder_fd = kept ? folder->fd_ : -1;
  if (!kept) {
    folder_fd = open(place.folder.c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (folder_fd < 0) {
      return -1;
    }
    struct stat folder_status = {};
    if (fstat(folder_fd, &folder_status) != 0 ||
        folder_status.st_dev != place.folder_device ||
        folder_status.st_ino != place.folder_inode) {
      close(folder_fd);
      errno = ESTALE;
      return -1;
    }
    if (folder != nullptr) {
      if (folder->fd_ >= 0) {
        close(folder->fd_);
      }
      folder->path_ = place.folder;
      folder->device_ = place.folder_device;
      folder->inode_ = place.folder_inode;
      folder->fd_ = folder_fd;
    }
  }
  // Non-blocking: a FIFO put in the file's place must not hold the open.
  const int fd =
      openat(folder_fd, place.name.c_str(),
             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int error = errno;
  if (folder == nullptr) {
    close(folder_fd);
  }
  if (fd < 0) {
    errno = error;
    return -1;
  }
  if (fstat(fd, &file_status) != 0 || file_status.st_dev != place.device ||
      file_status.st_ino != place.inode) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

std::string place_error(int error) {
  if (error == ESTALE) {
    return "replaced since it was listed; not read";
  }
  if (error == ELOOP) {
    return "replaced by a symbolic link since it was listed; not followed";
  }
  return std::strerror(error);
}

int unnamed_file(std::string_view text) {
  int fd = memfd_create("quizmaze-answers", MFD_CLOEXEC);
  if (fd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    fd = open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0 && errno != ENOENT && errno != EACCES) {
      // No O_TMPFILE here: a name for an instant.
      std::string path = folder + "/quizmaze-answers-XXXXXX";
      fd = mkostemp(path.data(), O_CLOEXEC);
      if (fd >= 0) {
        unlink(path.c_str());
      }
    }
  }
  if (fd < 0) {
    return -1;
  }
  if (const int error = write_all(fd, text)) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace staff
