#ifndef QUIZMAZE_TOOLS_COMMON_STUDENT_RUN_H_
#define QUIZMAZE_TOOLS_COMMON_STUDENT_RUN_H_

#include <sys/types.h>

#include <string>

namespace staff {

// The descriptor a run gets its answer file on, and the path the program
// is given for it: the file is opened once, by the tool, and never looked
// up by name again.
inline constexpr int kAnswerFd = 3;
inline constexpr char kAnswerPath[] = "/dev/fd/3";

// Starts `path` with `argv` as a student's run would start: standard input
// from /dev/null, standard output and error on `out_fd` and `err_fd`,
// `answer_fd` (if not -1) as kAnswerFd, default signal dispositions and
// nothing blocked, whatever the caller has, in a new process group whose
// ID is `pid`. It is killed if the calling thread ends first (the tool
// killed outright), so that no run outlives the tool. Returns 0 and sets
// `pid`, or returns the errno of the failure.
int spawn_student_run(const char* path, char* const argv[], int out_fd,
                      int err_fd, int answer_fd, pid_t& pid);

// Lets this process see how its runs end: with SIGCHLD ignored, as a
// caller may leave it, the kernel would reap them unseen. Call at start.
void keep_run_statuses();

// Reads again which signals have actions of this process's own, for the
// runs started after. The actions are read when the first run starts; a
// tool that sets one later, or ignores a signal, calls this after.
void remember_signal_actions();

// The program to run: `given` (--program) if not empty, else the one
// installed beside the running tool, where both tools look by default.
// Empty, with the reason in `error`, if this tool's own path is unknown
// (no /proc): a program is never looked for in the current folder, which
// may be a student's.
std::string program_to_run(const std::string& given, std::string& error);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_STUDENT_RUN_H_
