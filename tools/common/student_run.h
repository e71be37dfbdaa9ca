#ifndef QUIZMAZE_TOOLS_COMMON_STUDENT_RUN_H_
#define QUIZMAZE_TOOLS_COMMON_STUDENT_RUN_H_

#include <sys/types.h>

#include <string>

namespace staff {

// Starts `path` with `argv` as a student's run would start: standard input
// from /dev/null, standard output and error on `out_fd` and `err_fd`,
// default signal dispositions and nothing blocked, whatever the caller
// has, in a new process group whose ID is `pid`. Returns 0 and sets `pid`,
// or returns the errno of the failure.
int spawn_student_run(const char* path, char* const argv[], int out_fd,
                      int err_fd, pid_t& pid);

// The program installed beside the running tool, where both tools look for
// it by default; plain "quizmaze" if this tool's own path is unknown.
std::string program_beside_this_tool();

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_STUDENT_RUN_H_
