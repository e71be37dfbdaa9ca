#ifndef QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_
#define QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_

#include <string>
#include <string_view>

// Output files that are either whole or not there.
namespace staff {

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file the tool opens later can take its place and receive its messages.
void keep_standard_descriptors();

// Writes `text` to a new file in the folder open as `dir_fd` and renames it
// to `name` once complete: an interrupted write leaves no part of it under
// `name`. The file is readable by its owner alone; whatever is at `name`,
// a symbolic link included, is replaced and never followed. Returns false,
// with `error` set and nothing left behind, if it cannot.
bool replace_file(int dir_fd, const std::string& name, std::string_view text,
                  std::string& error);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_OUTPUT_FILE_H_
