#ifndef QUIZMAZE_TOOLS_COMMON_PLACE_H_
#define QUIZMAZE_TOOLS_COMMON_PLACE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace staff {

// Where a file was found: its folder, by the path it was opened by and the
// identity it had, and the file's name in it and identity. What is opened
// again is checked against these, so that a file or folder swapped for
// another (or for a link) after the walk is never read in its place.
struct Place {
  std::string folder;  // "." for a bare name
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};

// The place of the file named `path` as it is now: 0, or the errno of the
// failure, ELOOP if `path` names a symbolic link (never followed).
int find_place(const std::string& path, Place& place);

// The folder last opened by open_place(), kept open for the next file in
// it: a batch of files in one folder opens and checks it once. What is
// opened through it is in the folder that was checked, wherever that is
// now. For one thread at a time.
class OpenFolder {
 public:
  OpenFolder() = default;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

 private:
  friend int open_place(const Place&, struct stat*, OpenFolder*);
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int fd_ = -1;
};

// Opens the file at `place` for reading: its folder by path (or `folder`,
// if it holds that folder), checked to be the folder found, then the name
// in it without following a link, checked to be the regular file found;
// `status`, if given, is then the file's. Returns the descriptor
// (close-on-exec), or -1 with errno set: ELOOP for a link, ESTALE for
// anything that is not what was found.
int open_place(const Place& place, struct stat* status = nullptr,
               OpenFolder* folder = nullptr);

// Why open_place() failed, for a person: the errno it set.
std::string place_error(int error);

// A file with no name holding `text`, to give a run as its answer file:
// in memory, else unlinked at once in TMPDIR, so that nothing of it stays
// behind whatever ends the tool. Returns the descriptor (close-on-exec),
// or -1 with errno set.
int unnamed_file(std::string_view text);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_PLACE_H_
