#ifndef QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_
#define QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_

#include <string>
#include <string_view>

namespace staff {

// A file that is written whole or not at all. open() creates a temporary
// file in the same folder; commit() writes the text there and renames it
// over `path`, so a reader sees the old file or the new one, never part of
// one. Dropped uncommitted, the temporary file is removed.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // False, with the reason in `error`, if the folder takes no new file.
  // The new file gets the mode of the file it replaces, or the mode that
  // the umask leaves of 0666.
  bool open(const std::string& path, std::string& error);
  bool commit(std::string_view text, std::string& error);
  void discard();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_
