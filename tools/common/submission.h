#ifndef QUIZMAZE_TOOLS_COMMON_SUBMISSION_H_
#define QUIZMAZE_TOOLS_COMMON_SUBMISSION_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/place.h"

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

// Reads at most `cap` bytes of the file open as `fd`, from its start, and
// its last byte, if it is a regular file; anything else is left unread,
// since reading a pipe or a device would take what the program is to
// read. Leaves `fd` open.
FileBytes read_bytes(int fd, std::size_t cap = kReadCap);

// The same, where `status` is already known to be the file's.
FileBytes read_bytes(int fd, const struct stat& status,
                     std::size_t cap = kReadCap);

// The same of `path`.
FileBytes read_bytes(const std::string& path, std::size_t cap = kReadCap);

// The same of the file at `place` (open_place()): a file swapped since it
// was found is not read.
FileBytes read_bytes(const Place& place, std::size_t cap = kReadCap);

// The reason given for an LMS's note of a submission.
inline constexpr char kMetadataNote[] = "submission metadata";

// What a file that starts with `head` plainly is instead of an answer
// file (a PDF, an office document, a zip archive, an LMS's note of a
// submission, a file the grader writes), or null when it may be one.
const char* not_an_answer_format(std::string_view head);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_SUBMISSION_H_
