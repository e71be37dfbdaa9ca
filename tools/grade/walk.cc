#include "grade/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace grade {
namespace {

using Identity = std::pair<dev_t, ino_t>;

struct Walk {
  std::vector<Found> found;
  std::set<Identity> folders;  // walked, or waiting to be

  void unreadable(const std::string& path, int error) {
    found.push_back({path, Found::Kind::kUnreadable, std::strerror(error)});
  }
  void skipped(const std::string& path, std::string note) {
    found.push_back({path, Found::Kind::kSkipped, std::move(note)});
  }
  void file(const std::string& path, const struct stat& status) {
    found.push_back(
        {path, Found::Kind::kGrade, "", status.st_dev, status.st_ino});
  }

  // Where the link `name` in `folder` points, for its note.
  static std::string link_note(int folder, const char* name) {
    char target[4096];
    const ssize_t length = readlinkat(folder, name, target, sizeof target);
    std::string note = "symbolic link";
    if (length >= 0) {
      note += " to " + std::string(target, static_cast<std::size_t>(length));
    }
    struct stat status = {};
    if (fstatat(folder, name, &status, 0) != 0) {
      note += " (broken)";
    } else if (S_ISDIR(status.st_mode)) {
      note += " (a folder)";
    }
    return note + ", not followed";
  }

  // Lists `top` and the folders under it, one open folder at a time.
  void folder_tree(const std::string& top) {
    std::vector<std::string> waiting = {top};
    while (!waiting.empty()) {
      const std::string path = std::move(waiting.back());
      waiting.pop_back();
      // O_NOFOLLOW: a folder swapped for a link since it was listed is
      // not entered.
      const int fd =
          open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
      if (dir == nullptr) {
        const int error = errno;
        if (fd >= 0) {
          close(fd);
        }
        unreadable(path, error);
        found.back().folder = true;
        continue;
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
          if (folders.insert({status.st_dev, status.st_ino}).second) {
            folders_here.push_back(child);
          }
        } else if (S_ISREG(status.st_mode)) {
          file(child, status);
        } else {
          skipped(child, "not a regular file");
        }
      }
      closedir(dir);
      waiting.insert(waiting.end(), folders_here.rbegin(), folders_here.rend());
    }
  }
};

}  // namespace

std::vector<Found> collect(const std::vector<std::string>& named) {
  Walk walk;
  for (const std::string& path : named) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
      walk.unreadable(path, errno);
    } else if (!S_ISDIR(status.st_mode)) {
      walk.file(path, status);
    } else if (walk.folders.insert({status.st_dev, status.st_ino}).second) {
      walk.folder_tree(path);
    }
  }
  std::vector<Found>& found = walk.found;
  std::stable_sort(
      found.begin(), found.end(),
      [](const Found& a, const Found& b) { return a.path < b.path; });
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
  return found;
}

}  // namespace grade
