#ifndef QUIZMAZE_TESTS_SUPPORT_TERMINAL_H_
#define QUIZMAZE_TESTS_SUPPORT_TERMINAL_H_

#include <chrono>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace testing_support {

// A pseudo-terminal of 24 rows by 80 columns; the test holds its master
// side, as a terminal emulator would.
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The terminal's device, for a program to open as its answer file.
  const std::string& path() const { return path_; }

  // Sends `text` as if typed (Ctrl-D is "\x04").
  void type(const std::string& text);

  // Runs `argv` (program path first) with the terminal as its controlling
  // terminal and its standard input, output and error, TERM=xterm, until it
  // ends or `limit` passes (then it is killed). `out` holds everything it
  // showed on the terminal.
  Outcome run_on(const std::vector<std::string>& argv,
                 std::chrono::milliseconds limit);

 private:
  int master_ = -1;
  int slave_ = -1;  // held open, so typed text waits for its reader
  std::string path_;
};

}  // namespace testing_support

#endif  // QUIZMAZE_TESTS_SUPPORT_TERMINAL_H_
