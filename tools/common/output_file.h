#ifndef QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_
#define QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace staff {

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file opened later takes its place and gets what is meant for it. True
// if standard output was closed.
bool fill_standard_descriptors();

// A file that is written whole or not at all. open() creates a temporary
// file in the same folder, with no name where the file system allows it
// (O_TMPFILE), so that a tool killed outright leaves nothing behind;
// commit() writes the text there and gives it the name `path` (through a
// hidden name for an instant if a file is there to be replaced), so a
// reader sees the old file or the new one, never part of one. Dropped
// uncommitted, the temporary file is removed.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // False, with the reason in `error`, if the folder takes no new file.
  // The new file gets `mode` if it is not 0, else the mode of the file it
  // replaces, or the mode that the umask leaves of 0666.
  bool open(const std::string& path, std::string& error, mode_t mode = 0);
  // Writes `text`, makes it durable and renames it into place.
  bool commit(std::string_view text, std::string& error);
  // commit() in two steps, for many files in one folder: stage() writes
  // each, one sync_folder() makes them all durable at once (a sync per
  // file costs a disk flush each), then publish() names each. A staged
  // file with no name holds its descriptor until then.
  bool stage(std::string_view text, std::string& error);
  bool publish(std::string& error);
  void discard();

  const std::string& path() const { return path_; }

 private:
  bool write_text(std::string_view text, std::string& error);
  bool close_file(bool sync, std::string& error);

  std::string path_;
  std::string temporary_;  // its name, empty for a file with none
  int fd_ = -1;
  bool unnamed_ = false;
};

// Makes everything written in the folder of `path` durable.
bool sync_folder(const std::string& path, std::string& error);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_
