#ifndef QUIZMAZE_TOOLS_GRADE_RUNNER_H_
#define QUIZMAZE_TOOLS_GRADE_RUNNER_H_

#include <chrono>
#include <string>
#include <vector>

namespace grade {

// How one run of the program ended, with what it wrote.
struct RunOutput {
  std::string out;
  std::string err;
  int status = -1;      // exit status, -1 unless it exited
  int term_signal = 0;  // the signal that ended it, 0 if none
  bool timed_out = false;
  int spawn_error = 0;  // errno when the program could not be started
};

// Runs `program` on `path` as a student would: standard input from
// /dev/null, default signal dispositions, nothing blocked. Kills it once
// `limit` has passed. `launcher` (an emulator and its options, see
// common/emulator.h) goes before the program. Safe to call from several
// threads at once.
RunOutput run_program(const std::string& program, const std::string& path,
                      std::chrono::milliseconds limit,
                      const std::vector<std::string>& launcher = {});

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_RUNNER_H_
