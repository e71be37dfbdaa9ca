#ifndef QUIZMAZE_TOOLS_GRADE_OUTPUT_FILE_H_
#define QUIZMAZE_TOOLS_GRADE_OUTPUT_FILE_H_

#include <string>

namespace grade {

// Writes `text` to a new temporary file beside `path` and renames it into
// place, so that `path` holds either its old contents or all of `text`.
// Returns false, with `error` set, if it could not.
bool write_whole_file(const std::string& path, const std::string& text,
                      std::string& error);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_OUTPUT_FILE_H_
