#ifndef QUIZMAZE_TOOLS_GRADE_CLASSIFY_H_
#define QUIZMAZE_TOOLS_GRADE_CLASSIFY_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/submission.h"

// Which files of a batch are graded at all: those that plainly are no answer
// file are set aside, and --include narrows the rest.
namespace grade {

using staff::kMetadataNote;

// Why a file is plainly not an answer file, or null when it may be one.
// `name` is its path below the folder named (its base name when the file was
// named itself): a hidden file or folder, or an editor's backup (foo~, #foo#,
// .swp). `head` is the file's first bytes: a PDF, an office document,
// another zip archive or an LMS's note of a submission.
const char* not_an_answer_file(std::string_view name, std::string_view head);

// Whether `name` (as above) matches one of `globs`, or `globs` is empty. A
// glob holding '/' is matched against the whole of `name`, '*' stopping at
// '/'; any other against its base name.
bool included(std::string_view name, const std::vector<std::string>& globs);

// The path of `path` below the first of `named` that holds it; its base
// name when none does (a file named itself).
std::string name_below(std::string_view path,
                       const std::vector<std::string>& named);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_CLASSIFY_H_
