#ifndef QUIZMAZE_TESTS_TOOLS_TOOL_PATHS_H_
#define QUIZMAZE_TESTS_TOOLS_TOOL_PATHS_H_

#include <string>
#include <vector>

namespace tools_test {

inline const std::string kKey = QUIZMAZE_KEY;
inline const std::string kGrade = QUIZMAZE_GRADE;

// A fresh empty directory under /tmp.
std::string make_temp_dir();

// Removes `dir` and everything in it.
void remove_tree(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// Runs the program on each answer file, several at a time, and returns
// each run's standard output, or "status N: ..." when it did not exit 0
// with an empty standard error.
std::vector<std::string> run_all(const std::vector<std::string>& paths);

}  // namespace tools_test

#endif  // QUIZMAZE_TESTS_TOOLS_TOOL_PATHS_H_
