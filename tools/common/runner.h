#ifndef QUIZMAZE_TOOLS_COMMON_RUNNER_H_
#define QUIZMAZE_TOOLS_COMMON_RUNNER_H_

#include <chrono>
#include <string>
#include <vector>

namespace staff {

// How one run of the program ended, with what it wrote.
struct RunOutput {
  std::string out;
  std::string err;
  int status = -1;      // exit status, -1 unless it exited
  int term_signal = 0;  // the signal that ended it, 0 if none
  bool timed_out = false;
  bool interrupted = false;  // stopped because `stop_fd` became readable
  int spawn_error = 0;       // errno when the program could not be started
};

// How long the output of a run that has exited may stay open (held by
// something it started) before its process group is ended.
inline constexpr std::chrono::milliseconds kExitGrace{200};

// Runs `program` on the answer file open as `answer_fd` as a student
// would: the file given as staff::kAnswerPath, standard input from
// /dev/null, default signal dispositions, nothing blocked, in a process
// group of its own. Kills the whole group once `limit` has passed, once
// `stop_fd` (if not -1) polls readable, or `kExitGrace` after the program
// exited; a run is timed out only if the program itself had not exited.
// `launcher` (an emulator and its options, see emulator.h) goes
// before the program. Safe to call from several threads at once.
RunOutput run_program(const std::string& program, int answer_fd,
                      std::chrono::milliseconds limit, int stop_fd = -1,
                      const std::vector<std::string>& launcher = {});

// Whether a run that could not be started may start when tried again:
// the errno names a shortage (descriptors, processes, memory).
bool worth_retrying(int spawn_error);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_RUNNER_H_
