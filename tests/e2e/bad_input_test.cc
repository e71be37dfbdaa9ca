// What the program answers to answer files it was not meant to get: one
// table, each case with its whole transcript.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/emulator.h"
#include "common/student_run.h"
#include "e2e/expect_run.h"
#include "e2e/transcript.h"

namespace {

using namespace transcript;

const std::string kWrongQuote =
    "This is not the quote you're looking for. Move along.";
const std::string kJump =
    "Jump around, jump around, jump up jump up and get down!";
const std::string kOffTheList = "That link leads right out of the list";

std::string refused_id(const std::string& shown) {
  return kStartup + "'" + shown +
         "' is a userID and must be max 8 characters\n";
}

// The abc answers with `answer` in place of line `line`, failing there with
// `message`; `score` is what the phases before it earned.
Case abc_failing(const char* name, std::size_t line, const std::string& answer,
                 const std::string& message, int score) {
  return {
      name, file_of(abc_with(line, answer)),
      abc_game(static_cast<int>(line < 8 ? line : 7)) + failed(message, score),
      "", 0};
}

// The abc answers with `answer` in place of line `line`, all passing.
Case abc_passing(const char* name, std::size_t line,
                 const std::string& answer) {
  std::vector<std::string> lines = abc_with(line, answer);
  lines[9] = "1";  // keeps the reward banner out of the transcript
  return {
      name, file_of(lines),
      abc_game(7) + kCompleted + kSecretOpening + kSecretFailure + results(50),
      "", 0};
}

// The abc answers with the trigger but no secret line, then `rest`.
Case abc_secret(const char* name, const std::string& rest) {
  return {
      name, file_of(abc_first(9)) + rest,
      abc_game(7) + kCompleted + kSecretOpening + kSecretFailure + results(50),
      "", 0};
}

std::string with_crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

TEST(BadInput, EachKindGetsItsAnswer) {
  const std::string huge = "99999999999999999999";  // past 64 bits
  const std::string zeros126(126, '0');
  std::string blank_lines;
  for (int i = 0; i < 3000; ++i) {
    blank_lines += i % 2 == 0 ? "\n" : " \t \r\n";
  }
  std::vector<std::string> spaced;
  for (const std::string& line : abc_with(9, "1")) {
    spaced.push_back(blank_lines + line);
  }
  const Case cases[] = {
      // Files that cannot be played.
      {"missing path", "", kStartup,
       "Couldn't open input file: No such file or directory\n", 1,
       "/nonexistent/answers.txt"},
      {"directory", "", kStartup, "Couldn't open input file: Is a directory\n",
       1, "/tmp"},
      {"empty file", "", game("________", 0, 1) + failed(kWrongQuote, 0),
       no_more_input(0) + no_more_input(1), 0},
      {"ID only", "abc\n", abc_game(1) + failed(kWrongQuote, 0),
       no_more_input(1), 0},

      // User IDs.
      {"ID of 8 characters", "abcdefgh\nx\n",
       game("ABCDEFGH", 201589764, 1) + failed(kWrongQuote, 0), "", 0},
      {"ID of 9 characters", "abcdefghi\n", refused_id("abcdefghi"), "", 1},
      {"ID of 200 characters shows the 127 read", std::string(200, 'i') + "\n",
       refused_id(std::string(127, 'i')), "", 1},
      {"ID token of 127 characters", std::string(127, 'j') + " x\n",
       refused_id(std::string(127, 'j')), "", 1},
      {"ID token of 10000 characters", std::string(10000, 'k'),
       refused_id(std::string(127, 'k')), "", 1},
      {"NUL byte ends the ID", std::string("ab\0cd\nx\n", 8),
       game("AB______", 7454, 1) + failed(kWrongQuote, 0), "", 0},

      // Lines and tokens at and over the 127-character limit.
      abc_failing("line of 127 characters", 1, std::string(127, 'q'),
                  kWrongQuote, 0),
      {"line of 128 characters splits: its last character is the next answer",
       file_of(abc_first(2)) + "39 40" + std::string(122, ' ') + "7\n",
       abc_game(3) + failed(kJump, 10), "", 0},
      {"line of 10000 characters",
       file_of(abc_first(2)) + "39 40 " + std::string(9994, 'x') + "\n",
       abc_game(3) + failed("Feed me", 10), "", 0},
      abc_passing("phase-7 token of 127 characters", 7,
                  zeros126 + "4 5 0 3 1 3"),
      abc_failing("phase-7 token of 128 characters splits", 7,
                  zeros126 + "04 5 0 3 1 3", "Order in the list!", 40),
      abc_failing("phase-7 token of 10000 characters", 7,
                  std::string(10000, '7'), kOffTheList, 40),

      // Line endings, NUL bytes and bytes of 128 and above.
      {"CRLF line endings keep the carriage return", with_crlf(kAbcAnswers),
       abc_game(1) + failed(kWrongQuote, 0), "", 0},
      abc_passing("NUL byte ends an answer", 1,
                  kAbcAnswers[1] + std::string("\0tail", 5)),
      abc_failing("high byte in phase 1", 1, kAbcAnswers[1] + "\xE9",
                  kWrongQuote, 0),
      abc_failing("high byte in phase 2", 2,
                  "\xFF"
                  "39 40",
                  "Feed me", 5),
      abc_failing("high byte in phase 3", 3,
                  "\xFF"
                  "711",
                  "Feed me", 10),
      abc_failing("high byte in phase 4", 4,
                  "\xFF"
                  "0 1 2 3",
                  "Feed me", 17),
      abc_failing("high byte in phase 5", 5,
                  "\xFF"
                  "69",
                  "Feed me", 25),
      abc_failing("high byte in phase 6", 6, "Nf]iad\\\xF2",
                  "In some cases, making it bigger actually makes it smaller.",
                  32),
      abc_failing("high byte in phase 7 reads as 0", 7, "\xFF 5 0 3 1 3",
                  "Something's missing among the links", 40),
      abc_secret("high byte in the secret phase",
                 "\xFF"
                 "1065353216\n"),

      // Integers past 32 bits keep their low 32 bits; past 64 bits they
      // stop at the 64-bit limit, whose low 32 bits are -1.
      abc_passing("phase 2 past 32 bits", 2, "39 4294967336 Up_the_steep_go"),
      abc_failing("phase 2 past 64 bits", 2, "39 " + huge,
                  "The second should be bigger!", 5),
      abc_passing("phase 3 past 32 bits", 3, "4294968007"),
      abc_failing("phase 3 past 64 bits", 3, huge, kJump, 10),
      abc_passing("phase 4 past 32 bits", 4, "4294967296 1 2 3"),
      abc_failing("phase 4 past 64 bits", 4, huge + " 1 2 3",
                  "There are limits to the ints we'll tolerate", 17),
      abc_passing("phase 5 past 32 bits", 5, "4294967365"),
      abc_failing("phase 5 past 64 bits", 5, huge,
                  "Even though it's wrong, keep trying", 25),
      abc_passing("phase 7 past 32 bits", 7, "4294967300 5 0 3 1 3"),
      abc_failing("phase 7 past 64 bits", 7, huge + " 5 0 3 1 3", kOffTheList,
                  40),
      abc_failing("phase 7 negative index", 7, "4 5 -1 3 1 3", kOffTheList, 40),
      abc_failing("phase 7 huge index", 7, "4 5 0 3 1 99999999999", kOffTheList,
                  40),
      abc_secret("secret answer past 64 bits", huge + "\n"),

      // Thousands of blank lines between answers are skipped.
      {"thousands of blank lines", file_of(spaced),
       abc_game(7) + kCompleted + kSecretOpening + kSecretFailure + results(50),
       "", 0},
  };
  for (const Case& c : cases) {
    expect_run(c);
  }
  // The one 32-bit pattern of 1.0 passes, also written past 32 bits.
  const std::string path =
      testing_support::write_temp_file(file_of(abc_with(9, "5360320512")));
  const auto outcome =
      testing_support::run(testing_support::program_path(), {path});
  unlink(path.c_str());
  EXPECT_NE(outcome.out.find("OVER 9000!"), std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with(results(60)));
}

}  // namespace

// Where the results cannot be written, the status says so: one line on
// standard error and status 2, never the 0 of a completed attempt.
TEST(OutputErrors, EndWithStatusTwo) {
  using testing_support::command_output;
  const std::string answers =
      testing_support::write_temp_file(file_of(kAbcAnswers));
  const std::string output = testing_support::write_temp_file("");
  const std::string program =
      testing_support::program_command() + " " + answers;
  const std::string refused =
      testing_support::program_command() + " " + answers + ".missing";
  struct Redirect {
    const char* name;
    std::string command;  // standard error goes to the test
    const char* reason;
    std::string before = "";  // what standard error gets first
  };
  const Redirect redirects[] = {
      {"full device", program + " 2>&1 >/dev/full", "No space left on device"},
      {"closed descriptor", program + " 2>&1 >&-", "Bad file descriptor"},
      {"file size limit", "ulimit -f 0; " + program + " 2>&1 >" + output,
       "File too large"},
      {"full device, the file refused", refused + " 2>&1 >/dev/full",
       "No space left on device",
       "Couldn't open input file: No such file or directory\n"},
  };
  for (const Redirect& r : redirects) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(command_output("(" + r.command + "); echo \"status $?\""),
              r.before + "quizmaze: cannot write the results: " + r.reason +
                  "\nstatus 2\n");
  }
  unlink(output.c_str());
  unlink(answers.c_str());
}

// A pipe whose reader has gone: the program's own write raises SIGPIPE,
// which is that write failing, not a signal ending the attempt.
TEST(OutputErrors, PipeWithoutReader) {
  const std::string answers =
      testing_support::write_temp_file(file_of(kAbcAnswers));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  const auto outcome = testing_support::run_with_output(
      testing_support::program_path(), {answers}, ends[1]);
  close(ends[1]);
  unlink(answers.c_str());
  EXPECT_EQ(outcome.err, "quizmaze: cannot write the results: Broken pipe\n");
  EXPECT_EQ(outcome.status, 2);
}

// Standard error without a reader while standard output works: the
// SIGPIPE of the program's own warning is a caught signal like any other.
TEST(OutputErrors, StandardErrorWithoutReader) {
  const std::string answers = testing_support::write_temp_file("abc\n");
  int out[2];
  int err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  close(err[0]);
  std::vector<std::string> words =
      testing_support::launch_words(testing_support::program_path(),
                                    {testing_support::program_path(), answers});
  const std::vector<char*> argv = staff::argv_of(words);
  pid_t pid = -1;
  ASSERT_EQ(
      staff::spawn_student_run(argv[0], argv.data(), out[1], err[1], -1, pid),
      0);
  close(out[1]);
  close(err[1]);
  testing_support::Child child(pid, out[0], -1);
  const auto outcome = child.finish();
  unlink(answers.c_str());
  EXPECT_EQ(outcome.out,
            abc_game(1) + failed(signal_message(SIGPIPE, "SIGPIPE"), 0));
  EXPECT_EQ(outcome.status, 0);
}

// Output is checked before each wait for input: with nowhere to write, the
// program stops at once instead of waiting for answers.
TEST(OutputErrors, CheckedBeforeWaitingForInput) {
  char directory[] = "/tmp/quizmaze-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string fifo = std::string(directory) + "/answers";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  testing_support::Child child(testing_support::program_path(),
                               {testing_support::program_path(), fifo},
                               ends[1]);
  close(ends[1]);
  // Nobody writes to the FIFO: the program would wait for its writer.
  const auto outcome = child.finish(std::chrono::seconds(5));
  unlink(fifo.c_str());
  rmdir(directory);
  EXPECT_EQ(outcome.err, "quizmaze: cannot write the results: Broken pipe\n");
  EXPECT_EQ(outcome.status, 2);
}

// An open that fails for want of memory or descriptors is the machine's
// fault, not a refused file: status 2, as for a read error.
TEST(OpenErrors, OfTheMachineEndWithStatusTwo) {
  if (testing_support::command_output("command -v strace").empty()) {
    GTEST_SKIP() << "strace is not installed";
  }
  const std::string path =
      testing_support::write_temp_file(file_of(kAbcAnswers));
  struct Error {
    const char* name;
    const char* text;
  };
  const Error errors[] = {
      {"EMFILE", "Too many open files"},
      {"ENFILE", "Too many open files in system"},
      {"ENOMEM", "Cannot allocate memory"},
  };
  for (const Error& e : errors) {
    SCOPED_TRACE(e.name);
    const std::string output =
        testing_support::command_output(testing_support::traced(
            "strace -o /dev/null -P " + path +
            " -e trace=openat -e inject=openat:error=" + e.name + " " +
            testing_support::program_command() + " " + path +
            " 2>&1; echo \"status $?\""));
    EXPECT_EQ(output, kStartup + "Couldn't open input file: " + e.text +
                          "\nstatus 2\n");
  }
  unlink(path.c_str());
}

// A read error is not the end of the file: the run stops with status 2
// instead of playing on with empty or shifted answers.
TEST(ReadErrors, EndWithStatusTwo) {
  const std::string message =
      "quizmaze: cannot read the answer file: Input/output error\n";
  // Offset 0 of a process's own memory is never mapped.
  expect_run({"memory file", "", kStartup, message, 2, "/proc/self/mem"});

  if (testing_support::command_output("command -v strace").empty()) {
    GTEST_SKIP() << "strace is not installed";
  }
  // The second read of a file longer than the stream's buffer fails: the
  // ID and the first banner are out, the phase-1 answer is never read.
  // Under an emulator strace traces the emulator, which makes the
  // program's reads of the file as its own: the error reaches it alike.
  const std::string path = testing_support::write_temp_file(
      "abc\n" + std::string(20000, '\n') + kAbcAnswers[1] + "\n");
  const std::string output =
      testing_support::command_output(testing_support::traced(
          "strace -o /dev/null -P " + path +
          " -e trace=read -e inject=read:error=EIO:when=2 " +
          testing_support::program_command() + " " + path +
          " 2>&1; echo \"status $?\""));
  unlink(path.c_str());
  EXPECT_EQ(output, abc_game(1) + message + "status 2\n");
}
