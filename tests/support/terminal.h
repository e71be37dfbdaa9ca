#ifndef QUIZMAZE_TESTS_SUPPORT_TERMINAL_H_
#define QUIZMAZE_TESTS_SUPPORT_TERMINAL_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace testing_support {

// A program started as a player starts it: in a session of its own, with
// a pseudo-terminal as its controlling terminal and standard input. The
// test types on the terminal, resizes it and reads what the program wrote.
class Terminal {
 public:
  struct Options {
    // Standard output on the terminal too (else a pipe, kept apart from
    // standard error).
    bool output_on_terminal = false;
    // Standard error on the terminal too (else a pipe); with
    // output_on_terminal, the two are read as one stream.
    bool error_on_terminal = false;
    // The program in a background process group of the session, as a job
    // started with `&`: reading the terminal raises SIGTTIN and, once
    // tostop() is on, writing to it raises SIGTTOU.
    bool background = false;
    // `argv` is the program under test, started through the emulator if
    // there is one (else a native program, such as gdb, started as it is).
    bool program = true;
  };

  Terminal(const std::vector<std::string>& argv, Options options);
  Terminal(const std::vector<std::string>& argv) : Terminal(argv, Options()) {}
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // What the program wrote and how it ended (through its parent, the
  // session leader, when it runs in the background).
  Child& child() { return *child_; }
  // The program's own process, to send signals to.
  pid_t pid() const { return program_; }
  bool wait_until_blocked(std::chrono::milliseconds limit) const {
    return testing_support::wait_until_blocked(program_, limit);
  }

  // Types `text` (in line mode, without echo; "\x03" is Ctrl-C).
  void type(const std::string& text);
  // Gives the terminal a new size: the kernel sends SIGWINCH to the
  // foreground process group if it differs from the last one.
  void resize(unsigned short rows, unsigned short columns);
  // Makes a background job's writes to the terminal raise SIGTTOU.
  void tostop();

 private:
  int master_ = -1;
  pid_t program_ = -1;
  std::unique_ptr<Child> child_;
};

}  // namespace testing_support

#endif  // QUIZMAZE_TESTS_SUPPORT_TERMINAL_H_
