#ifndef QUIZMAZE_TESTS_TOOLS_TOOL_PATHS_H_
#define QUIZMAZE_TESTS_TOOLS_TOOL_PATHS_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/transcript.h"
#include "support/files.h"
#include "support/run_program.h"

namespace tools_test {

inline const std::string kKey = QUIZMAZE_KEY;
inline const std::string kGrade = QUIZMAZE_GRADE;

using testing_support::crlf;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::remove_tree;
using testing_support::TempFolder;
using testing_support::utf16le;
using testing_support::write_file;
using testing_support::write_file_in;

// The key of `id`, with the secret phase's answers or without.
std::string key_of(const std::string& id, bool secret = true);

// A script that stands in for the program, running `body` (after the
// shebang line) on answer files, but passing the grader's check of its
// program (a key for grade::kCheckId) to the real program.
std::string stand_in(const std::string& body);

// The row of `path` in the grades CSV `csv` without the path, or
// "(no row)".
std::string row_of(const std::string& csv, const std::string& path);

// Each row's notes, as the CSV joins them.
std::vector<std::string> notes_of(const std::vector<staff::Row>& rows);

// Whether `pid` names a process that has not ended.
bool alive(pid_t pid);

// Waits up to five seconds for `pid` to end.
bool ends_soon(pid_t pid);

// Runs the program on each answer file, several at a time.
std::vector<testing_support::Outcome> run_all(
    const std::vector<std::string>& paths);

// One command line of a tool and the start of what it must answer.
struct CommandCase {
  std::vector<std::string> args;
  int status;
  std::string out_start;
  std::string err_start;
};
void expect_command_lines(const std::string& tool,
                          const std::vector<CommandCase>& cases);

}  // namespace tools_test

#endif  // QUIZMAZE_TESTS_TOOLS_TOOL_PATHS_H_
