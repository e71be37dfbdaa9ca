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
  // emulator()) the program is started through it; the emulator always
  // gives it an argv[0], an empty one in place of none. `emulate` false
  // starts `path` as it is.
  Child(const std::string& path, const std::vector<std::string>& argv,
        bool emulate = true);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Reads output until standard output holds `text` (true) or the time is
  // up or both streams closed (false).
  bool wait_for_output(const std::string& text,
                       std::chrono::milliseconds limit);

  // Waits until the child, its signal handlers installed, sleeps in the
  // kernel: it is waiting for input. Under an emulator, whose own handlers
  // hide the program's, until it stays asleep.
  bool wait_until_blocked(std::chrono::milliseconds limit);

  // Reads the rest of the output and reaps the child. Kills it after
  // `limit`.
  Outcome finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void pump(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  Outcome outcome_;
};

// Runs the program once to the end.
Outcome run(const std::string& path, const std::vector<std::string>& args);

// The built program under test.
std::string program_path();

// The emulator that runs it, with its options: empty where the program is
// built for this machine.
std::vector<std::string> emulator();

// Runs `command` in the shell and returns its standard output.
std::string command_output(const std::string& command);

// Whether the gdb for the program's machine is on the PATH.
bool have_gdb();

// Runs the program under gdb in batch mode on an answer file holding
// `answers`, with `commands` (gdb options such as "-ex run"), and returns
// everything gdb and the program wrote. Under an emulator, gdb debugs it
// through the emulator's gdb server and "-ex run" continues from its first
// instruction.
std::string debugger_output(const std::string& commands,
                            const std::string& answers);

// The whole content of the file at `path`; empty if it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testing_support

#endif  // QUIZMAZE_TESTS_SUPPORT_RUN_PROGRAM_H_
