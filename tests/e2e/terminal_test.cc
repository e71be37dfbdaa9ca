// Answers typed at a terminal: the program says what it waits for, on
// standard error and only there; files, pipes and other devices get nothing.

#include "support/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "e2e/full_pass.h"
#include "e2e/transcript.h"
#include "support/answer_file.h"
#include "support/run_program.h"

namespace {

using namespace std::chrono_literals;
using testing_support::program_path;

using transcript::kTerminalHint;

TEST(Terminal, TypedAnswersGetTheHintBeforeTheFirstRead) {
  for (const transcript::FullPass& pass : transcript::full_passes()) {
    SCOPED_TRACE(pass.normalised_id);
    testing_support::Terminal terminal({program_path(), "/dev/stdin"});
    // Nothing is typed yet: the hint is there while the ID is awaited.
    ASSERT_TRUE(terminal.wait_until_blocked(5s));
    ASSERT_TRUE(terminal.child().wait_for_error(kTerminalHint, 5s));
    terminal.type(pass.file + "\x04");
    testing_support::Outcome outcome = terminal.child().finish();
    EXPECT_EQ(outcome.err, kTerminalHint);
    // Otherwise the very run an answer file gets.
    outcome.err.clear();
    transcript::expect_full_pass(outcome, pass);
  }
}

TEST(Terminal, NoHintWithoutATerminal) {
  const std::string file = testing_support::write_temp_file("abc\n");
  const std::string shell = "printf 'abc\\n' | " +
                            testing_support::program_command() +
                            " /dev/stdin 2>&1 >/dev/null";
  const std::string cases[][2] = {
      {"regular file", testing_support::run(program_path(), {file}).err},
      // A character device, but no terminal.
      {"/dev/null", testing_support::run(program_path(), {"/dev/null"}).err},
      {"pipe", testing_support::command_output(shell)},
  };
  for (const auto& [kind, err] : cases) {
    // Each read to the end of its input and warned of it.
    EXPECT_NE(err.find("!! No more input"), std::string::npos) << kind << err;
    EXPECT_EQ(err.find(kTerminalHint), std::string::npos) << kind << err;
  }
  unlink(file.c_str());
}

}  // namespace
