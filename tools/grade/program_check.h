#ifndef QUIZMAZE_TOOLS_GRADE_PROGRAM_CHECK_H_
#define QUIZMAZE_TOOLS_GRADE_PROGRAM_CHECK_H_

#include <chrono>
#include <string>
#include <vector>

namespace grade {

// The user ID of the known answer file, as its first line spells it.
inline constexpr char kCheckId[] = "selftest";

// Runs `program` (after `launcher`) once on a known answer file, a key
// made from the program's own tables, as a batch would, and compares what
// it writes and how it ends with the game played by the program's own
// code in this process. Empty if they agree; else what went wrong, for a
// person. A wrong program, a wrong emulator or no /dev/fd to hand the
// file over by is so found before a class is graded on it.
std::string check_program(const std::string& program,
                          const std::vector<std::string>& launcher,
                          std::chrono::milliseconds limit);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_PROGRAM_CHECK_H_
