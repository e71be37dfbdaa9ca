#ifndef QUIZMAZE_TESTS_SUPPORT_ANSWER_FILE_H_
#define QUIZMAZE_TESTS_SUPPORT_ANSWER_FILE_H_

#include <string>

namespace testing_support {

// Writes `content` to a fresh temporary file and returns its path.
std::string write_temp_file(const std::string& content);

// Empties the answer store, resets the score and opens `content` as the
// answer file through the program's own opener.
void open_answers(const std::string& content);

// Runs `body`, which must end the process, with standard output sent to
// standard error so that a death test can match what it printed.
#define QM_EXPECT_REPORT(body, status, pattern) \
  EXPECT_EXIT(                                  \
      {                                         \
        std::fflush(stdout);                    \
        dup2(STDERR_FILENO, STDOUT_FILENO);     \
        body;                                   \
      },                                        \
      ::testing::ExitedWithCode(status), pattern)

}  // namespace testing_support

#endif  // QUIZMAZE_TESTS_SUPPORT_ANSWER_FILE_H_
