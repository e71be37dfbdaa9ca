#ifndef QUIZMAZE_TOOLS_COMMON_SUBMISSION_H_
#define QUIZMAZE_TOOLS_COMMON_SUBMISSION_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace staff {

// What the tools read of an answer file themselves.
struct FileBytes {
  bool regular = false;
  std::string error;  // why it could not be read; empty if it could
  int error_number = 0;
  std::uint64_t size = 0;
  std::string head;  // the whole file, or its first `cap` bytes
  char last = '\0';  // the file's last byte
};
inline constexpr std::size_t kReadCap = 1 << 20;

// Reads at most `cap` bytes of `path`, and its last byte, if it is a
// regular file; anything else is left unread, since reading a pipe or a
// device would take what the program is to read.
FileBytes read_bytes(const std::string& path, std::size_t cap = kReadCap);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_SUBMISSION_H_
