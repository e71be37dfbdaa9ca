#include "grade/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace grade {
namespace {

using Identity = std::pair<dev_t, ino_t>;

// Where the link `name` in `folder` points, or "" if it cannot be read.
std::string link_target(int folder, const char* name) {
  char target[4096];
  const ssize_t length = readlinkat(folder, name, target, sizeof target);
  return length < 0 ? ""
                    : std::string(target, static_cast<std::size_t>(length));
}

struct Walk {
  std::vector<Found> found;
  std::set<Identity> folders;  // walked, or being walked
  std::vector<std::string>* notes = nullptr;

  void add(const std::string& path, Found::Kind kind, std::string note) {
    Found& entry = found.emplace_back();
    entry.path = path;
    entry.kind = kind;
    entry.note = std::move(note);
  }
  void unreadable(const std::string& path, int error) {
    add(path, Found::Kind::kUnreadable, std::strerror(error));
  }
  void skipped(const std::string& path, std::string note) {
    add(path, Found::Kind::kSkipped, std::move(note));
  }
  void file(const std::string& path, const std::string& folder,
            const struct stat& folder_status, const char* name,
            const struct stat& status) {
    Found& entry = found.emplace_back();
    entry.path = path;
    entry.device = status.st_dev;
    entry.inode = status.st_ino;
    entry.place = {folder, folder_status.st_dev, folder_status.st_ino,
                   name,   status.st_dev,        status.st_ino};
  }
  void say(std::string note) {
    if (notes != nullptr) {
      notes->push_back(std::move(note));
    }
  }

  // Where the link `name` in `folder` points, for its note.
  static std::string link_note(int folder, const char* name) {
    const std::string target = link_target(folder, name);
    std::string note = "symbolic link";
    if (!target.empty()) {
      note += " to " + target;
    }
    struct stat status = {};
    if (fstatat(folder, name, &status, 0) != 0) {
      note += " (broken)";
    } else if (S_ISDIR(status.st_mode)) {
      note += " (a folder)";
    }
    return note + ", not followed";
  }

  // Lists the folder open as `fd`, reached as `path`, and the folders under
  // it, each entered by descriptor from its parent; closes `fd`.
  void folder_tree(int fd, const std::string& path, const struct stat& self) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      close(fd);
      unreadable(path, error);
      found.back().folder = true;
      return;
    }
    const std::string prefix = path.back() == '/' ? path : path + "/";
    std::vector<std::string> folders_here;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) {
          unreadable(path, errno);
        }
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        continue;
      }
      const std::string child = prefix + name;
      struct stat status = {};
      if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        unreadable(child, errno);
      } else if (S_ISLNK(status.st_mode)) {
        skipped(child, link_note(fd, name));
      } else if (S_ISDIR(status.st_mode)) {
        folders_here.push_back(name);
      } else if (S_ISREG(status.st_mode)) {
        file(child, path, self, name, status);
      } else {
        skipped(child, "not a regular file");
      }
    }
    for (const std::string& name : folders_here) {
      const std::string child = prefix + name;
      // O_NOFOLLOW: a folder swapped for a link since it was listed is
      // not entered.
      const int sub = openat(fd, name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat status = {};
      if (sub < 0 || fstat(sub, &status) != 0) {
        const int error = errno;
        if (sub >= 0) {
          close(sub);
        }
        unreadable(child, error);
        found.back().folder = true;
      } else if (!folders.insert({status.st_dev, status.st_ino}).second) {
        close(sub);
      } else {
        folder_tree(sub, child, status);
      }
    }
    closedir(dir);
  }

  // A folder named: followed if it is a link, as the one who named it
  // meant, and said so.
  void named_folder(const std::string& path, bool is_link) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status = {};
    if (fd < 0 || fstat(fd, &status) != 0) {
      const int error = errno;
      if (fd >= 0) {
        close(fd);
      }
      unreadable(path, error);
      found.back().folder = true;
      return;
    }
    if (is_link) {
      say(path + " is a symbolic link to " +
          link_target(AT_FDCWD, path.c_str()) + "; followed, as it was named");
    }
    if (!folders.insert({status.st_dev, status.st_ino}).second) {
      close(fd);
      return;
    }
    folder_tree(fd, path, status);
  }

  // A file named: opened later in its folder as found now; a link in its
  // place is listed, not followed.
  void named_file(const std::string& path) {
    Found entry;
    entry.path = path;
    if (const int error = staff::find_place(path, entry.place);
        error == ELOOP) {
      skipped(path, link_note(AT_FDCWD, path.c_str()));
      return;
    } else if (error != 0) {
      unreadable(path, error);
      return;
    }
    entry.device = entry.place.device;
    entry.inode = entry.place.inode;
    struct stat folder = {};
    if (lstat(entry.place.folder.c_str(), &folder) == 0 &&
        S_ISLNK(folder.st_mode)) {
      say(entry.place.folder + " is a symbolic link to " +
          link_target(AT_FDCWD, entry.place.folder.c_str()) +
          "; followed, as it was named");
    }
    found.push_back(std::move(entry));
  }
};

}  // namespace

std::vector<Found> collect(const std::vector<std::string>& named,
                           std::vector<std::string>* notes) {
  Walk walk;
  walk.notes = notes;
  for (const std::string& path : named) {
    struct stat status = {};
    struct stat target = {};
    if (lstat(path.c_str(), &status) != 0) {
      walk.unreadable(path, errno);
    } else if (S_ISDIR(status.st_mode)) {
      walk.named_folder(path, false);
    } else if (S_ISLNK(status.st_mode) && stat(path.c_str(), &target) == 0 &&
               S_ISDIR(target.st_mode)) {
      walk.named_folder(path, true);
    } else {
      walk.named_file(path);
    }
  }
  // Sorted by path through an index: the entries are large to move.
  std::vector<std::size_t> order(walk.found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&walk](std::size_t a, std::size_t b) {
                     return walk.found[a].path < walk.found[b].path;
                   });
  std::vector<Found> found;
  found.reserve(order.size());
  for (const std::size_t at : order) {
    found.push_back(std::move(walk.found[at]));
  }
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Found& a, const Found& b) {
                            return a.path == b.path;
                          }),
              found.end());
  std::map<Identity, const std::string*> first;
  for (Found& entry : found) {
    if (entry.kind != Found::Kind::kGrade) {
      continue;
    }
    const auto [at, fresh] =
        first.emplace(Identity{entry.device, entry.inode}, &entry.path);
    if (!fresh) {
      entry.kind = Found::Kind::kSkipped;
      entry.note = "the same file as " + *at->second;
    }
  }
  if (notes != nullptr) {
    std::sort(notes->begin(), notes->end());
    notes->erase(std::unique(notes->begin(), notes->end()), notes->end());
  }
  return found;
}

}  // namespace grade
