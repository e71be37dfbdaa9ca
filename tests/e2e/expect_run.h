#ifndef QUIZMAZE_TESTS_E2E_EXPECT_RUN_H_
#define QUIZMAZE_TESTS_E2E_EXPECT_RUN_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/answer_file.h"
#include "support/run_program.h"

namespace transcript {

// One run of the program on an answer file, with all it must print.
struct Case {
  const char* name;
  std::string file;  // the answer file's content
  std::string out;
  std::string err;
  int status;
  std::string path = "";  // if set, run on this path instead of `file`
};

inline void expect_run(const Case& c) {
  SCOPED_TRACE(c.name);
  const std::string path =
      c.path.empty() ? testing_support::write_temp_file(c.file) : c.path;
  const auto outcome =
      testing_support::run(testing_support::program_path(), {path});
  if (c.path.empty()) {
    unlink(path.c_str());
  }
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(outcome.status, c.status);
}

}  // namespace transcript

#endif  // QUIZMAZE_TESTS_E2E_EXPECT_RUN_H_
