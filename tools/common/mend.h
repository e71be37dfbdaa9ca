#ifndef QUIZMAZE_TOOLS_COMMON_MEND_H_
#define QUIZMAZE_TOOLS_COMMON_MEND_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/runner.h"

// What a file would score if its form, not its answers, were fixed: staff
// can then be fair without re-grading by hand. The grade stays as it is.
namespace staff {

// The fixes that change the file's first bytes, and so the ID as read.
inline constexpr char kUtf16Fix[] = "UTF-16 text";
inline constexpr char kMarkFix[] = "byte-order mark";

struct Mended {
  std::string text;
  std::vector<std::string> fixes;  // what was wrong; empty if nothing
};

// `file` with what an editor got wrong put right: UTF-16 text (with or
// without its mark) made UTF-8, a UTF-8 byte-order mark dropped, CRLF
// endings made LF, and on the quotation line (the one after the ID) tabs
// made blanks and trailing blanks dropped.
Mended mend(std::string_view file);

// Runs `program` as run_program() does on `text`, in a file with no name
// (unnamed_file()); spawn_error holds the errno if it could not be made.
RunOutput run_on_copy(const std::string& program, std::string_view text,
                      std::chrono::milliseconds limit, int stop_fd = -1,
                      const std::vector<std::string>& launcher = {});

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_MEND_H_
