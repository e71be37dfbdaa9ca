#ifndef QUIZMAZE_TESTS_SUPPORT_RUN_PROGRAM_H_
#define QUIZMAZE_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

// How a child process ended, with everything it wrote.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;      // exit status, or -1 if killed by a signal
  int term_signal = 0;  // the signal that killed it, or 0
};

// A program started with standard input from /dev/null and its two output
// streams captured. Reads can wait for a text to appear.
class Child {
 public:
  // `argv` is the whole argument vector, program path first; an empty one
  // starts `path` with no arguments at all. Under an emulator (see
  // emulator()) the program is started through it.
  Child(const std::string& path, const std::vector<std::string>& argv);
  // The same with standard output on `out_fd` (if not -1), which is not
  // captured; `emulate` false starts `path` as it is.
  Child(const std::string& path, const std::vector<std::string>& argv,
        int out_fd, bool emulate = true);
  // Takes over a child started otherwise, its standard output and error
  // read from `out_fd` and `err_fd` (owned from here on).
  Child(pid_t pid, int out_fd, int err_fd);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Reads output until standard output holds `text` (true) or the time is
  // up or both streams closed (false).
  bool wait_for_output(const std::string& text,
                       std::chrono::milliseconds limit);
  // The same for standard error.
  bool wait_for_error(const std::string& text, std::chrono::milliseconds limit);

  // Waits until the child, its signal handlers installed, sleeps in the
  // kernel: it is waiting for input.
  bool wait_until_blocked(std::chrono::milliseconds limit);

  // Reads the rest of the output and reaps the child. Kills it after
  // `limit`.
  Outcome finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void pump(int timeout_ms);
  bool wait_for(const std::string& text, const std::string& stream,
                std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  Outcome outcome_;
};

// Waits until process `pid`, its signal handlers installed, sleeps in the
// kernel: it is waiting for input. Under an emulator, whose own handlers
// hide the program's, until it stays asleep.
bool wait_until_blocked(pid_t pid, std::chrono::milliseconds limit);

// Runs the program once to the end.
Outcome run(const std::string& path, const std::vector<std::string>& args);

// Runs the program once to the end with standard output on `out_fd`;
// only standard error and the status are captured.
Outcome run_with_output(const std::string& path,
                        const std::vector<std::string>& args, int out_fd);

// The built program under test.
std::string program_path();

// The emulator that runs it, with its options: empty where the program is
// built for this machine.
std::vector<std::string> emulator();

// Whether signal `number`, sent to the program's process by another one,
// reaches it as that number whatever it is doing. A real machine always
// delivers it. The emulator shifts the real-time signals (its own C
// library keeps the first two), and the numbers it takes for faults of
// the program's code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP), sent
// while the program runs, now and then kill it, hang it or fail the
// program's read instead. Blocked in a read it gets them all as sent.
bool delivered_as_sent(int number);

// The program as a shell command starts it here: its path, after the
// emulator if there is one.
std::string program_command();

// The argument vector that starts the program at `path` with `argv` here:
// `argv` itself, or the emulator's, which always gives the program an
// argv[0] (an empty one in place of none).
std::vector<std::string> launch_words(const std::string& path,
                                      const std::vector<std::string>& argv);
// The same program with all of its own names, internal ones included, for
// tests that look inside it: the hand-out's symbols are cut to the
// player's, but the program as linked, the same code, stays beside it.
std::string program_with_all_names();

// Runs `command` in the shell and returns its standard output.
std::string command_output(const std::string& command);

// `command` with the sanitizers' leak check off for what it starts: the
// check cannot run under ptrace (gdb, strace).
std::string traced(const std::string& command);

// A TCP port on the loopback that nothing listens on now.
int free_port();

// Whether the gdb for the program's machine is on the PATH.
bool have_gdb();

// Runs the program under gdb in batch mode on an answer file holding
// `answers`, with `commands` (gdb options such as "-ex run"), and returns
// everything gdb and the program wrote. Under an emulator, gdb debugs it
// through the emulator's gdb server and "-ex run" continues from its first
// instruction.
std::string debugger_output(const std::string& commands,
                            const std::string& answers);

// Runs the program under gdb in batch mode on an answer file holding
// `answers`: the gdb options `before` (breakpoints), then run, then
// `after` (what to do at the first stop), on program_with_all_names().
// The program's two output streams
// go to files of their own, so the outcome holds exactly what it wrote,
// and its ending as gdb reports it; `log` gets gdb's own output. Under an
// emulator, as for debugger_output().
Outcome debugged_run(const std::string& before, const std::string& after,
                     const std::string& answers, std::string* log = nullptr);

// The whole content of the file at `path`; empty if it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testing_support

#endif  // QUIZMAZE_TESTS_SUPPORT_RUN_PROGRAM_H_
