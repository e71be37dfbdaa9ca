// Runs quizmaze-grade on small batches.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/puzzle.h"
#include "grade/report.h"
#include "support/answer_file.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::program_path;
using testing_support::run;
using namespace tools_test;

// The abc key with its phase-3 answer wrong: 10 points.
std::string abc_failing_phase3() {
  std::string file = key_of("abc");
  file.replace(file.find("\n711\n"), 5, "\n712\n");
  return file;
}

class GradeBatch : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { remove_tree(dir_); }
  std::string add(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(
        std::filesystem::path(path).parent_path());
    write_file(path, text);
    return path;
  }
  std::string dir_;
};

TEST_F(GradeBatch, OneRowPerFileInPathOrder) {
  add("b/abc.txt", key_of("abc"));
  add("a/zorb.txt", key_of("zorb0042", false));
  add("a/deeper/phase3.txt", abc_failing_phase3());
  add("crlf.txt", "abc\r\nTime is an illusion.\r\n");
  add("bom.txt", "\xEF\xBB\xBFzorb0042\n");
  add("long.txt", "toolong123\n");
  add("empty.txt", "");
  add("binary.dat", std::string("\x01\x02\0\x03zz", 6));
  add("odd \"name\", too.txt", "zorb0042");
  const auto outcome =
      run(kGrade, {"--program", program_path(), "--jobs", "3", dir_});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string quote =
      "This is not the quote you're looking for. Move along.";
  const std::string d = dir_ + "/";
  EXPECT_EQ(
      outcome.out,
      "path,user_id,score,phases_passed,secret_passed,failed_phase,"
      "failure_message,no_more_input_warnings,exit_status,outcome,notes\r\n" +
          d +
          "a/deeper/phase3.txt,ABC_____,10,2,no,3,\"Jump around, jump "
          "around, jump up jump up and get down!\",0,0,failed,\r\n" +
          d + "a/zorb.txt,ZORB0042,50,7,no,,,0,0,completed,\r\n" + d +
          "b/abc.txt,ABC_____,60,7,yes,,,0,0,completed,\r\n" + d +
          "binary.dat,\\x01\\x02______,0,0,no,1," + quote +
          ",1,0,failed,binary file\r\n" + d +
          "bom.txt,,0,0,no,,'\xEF\xBB\xBFzorb0042' is a userID and must "
          "be max 8 characters,0,1,refused,UTF-8 byte-order mark before the "
          "ID\r\n" +
          d + "crlf.txt,ABC_____,0,0,no,1," + quote +
          ",0,0,failed,CRLF line endings\r\n" + d +
          "empty.txt,________,0,0,no,1," + quote +
          ",2,0,failed,empty file\r\n" + d +
          "long.txt,,0,0,no,,'toolong123' is a userID and must be max "
          "8 characters,0,1,refused,\r\n" +
          "\"" + d + "odd \"\"name\"\", too.txt\",ZORB0042,0,0,no,1," + quote +
          ",1,0,failed,no final newline\r\n");
  // Standard error is no terminal: the summary alone, no progress bar.
  EXPECT_EQ(outcome.err.find('\r'), std::string::npos);
  for (const std::string& line : std::vector<std::string>{
           "graded 9 files: 2 completed, 5 failed, 2 refused, 0 timeout, 0 "
           "crashed\n",
           "score: mean 13.3, median 0 (out of 40)\n",
           "    0 | ######################################## 6\n",
           "   60 | #######                                  1\n",
           "passed: phase 1 3, phase 2 3, phase 3 2, phase 4 2, phase 5 2, "
           "phase 6 2, phase 7 2, secret 1\n",
           "user ID ABC_____ claimed by 3 files: " + d +
               "a/deeper/phase3.txt " + d + "b/abc.txt " + d + "crlf.txt\n",
       }) {
    EXPECT_NE(outcome.err.find(line), std::string::npos) << line;
  }
}

TEST_F(GradeBatch, TimeoutsCrashesAndMissingPaths) {
  const std::string hang = add("hang.sh", "#!/bin/sh\nexec sleep 30\n");
  const std::string crash = add("crash.sh", "#!/bin/sh\nkill -SEGV $$\n");
  chmod(hang.c_str(), 0755);
  chmod(crash.c_str(), 0755);
  const std::string answers = add("answers/one.txt", key_of("abc"));
  auto outcome = run(kGrade, {"--program", hang, "--timeout", "0.2", "--csv",
                              dir_ + "/out.csv", answers});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  const std::string csv = read_file(dir_ + "/out.csv");
  EXPECT_NE(csv.find(",0,0,no,,,0,,timeout,no result within 0.2 s\r\n"),
            std::string::npos)
      << csv;
  outcome = run(kGrade, {"--program", crash, answers, dir_ + "/missing"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find(",0,,crashed,killed by signal 11 (SIGSEGV)\r\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.err.find("quizmaze-grade: " + dir_ +
                             "/missing: No such file or directory\n"),
            std::string::npos);
}

TEST_F(GradeBatch, RosterFlagsStrangersAndSharedAnswers) {
  add("roster.txt", "# section 2\r\nabc\r\nzorb0042\r\n\r\n");
  // zorb0042 handed in abc's answers (phase 3 wrong): they score 10 under
  // abc, 0 as zorb0042.
  std::string shared = abc_failing_phase3();
  shared.replace(0, 3, "zorb0042");
  add("files/shared.txt", shared);
  add("files/stranger.txt", key_of("nobody"));
  const auto outcome = run(kGrade, {"--program", program_path(), "--roster",
                                    dir_ + "/roster.txt", dir_ + "/files"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(",failed,passes 2 of 7 phases under roster ID abc "
                             "(0 under its own ID); 1 of 2 roster IDs accepts "
                             "these answers\r\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find(",completed,ID not on the roster\r\n"),
            std::string::npos);
}

TEST(Grade, CommandLine) {
  expect_command_lines(
      kGrade,
      {
          {{"--help"}, 0, "usage: quizmaze-grade", ""},
          {{"--version"}, 0, "quizmaze-grade 1.0.0\n", ""},
          {{}, 2, "", "quizmaze-grade: no answer file or folder given\n"},
          {{"--jobs", "0", "x"}, 2, "", "quizmaze-grade: --jobs wants"},
          {{"--timeout", "-1", "x"}, 2, "", "quizmaze-grade: --timeout wants"},
          {{"--bogus", "x"}, 2, "", "quizmaze-grade: unknown option --bogus\n"},
          {{"--program", "/nonexistent", "x"},
           2,
           "",
           "quizmaze-grade: cannot run /nonexistent: No such file"},
      });
}

// By default the grader runs the program installed beside it.
TEST(Grade, FindsTheProgramBesideIt) {
  const std::string path = testing_support::write_temp_file(key_of("zorb0042"));
  const auto outcome = run(kGrade, {path});
  unlink(path.c_str());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(",60,7,yes,"), std::string::npos);
}

TEST(GradeCsv, QuotesAndEscapes) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"caf\xC3\xA9 \xE2\xA0\x80", "caf\xC3\xA9 \xE2\xA0\x80"},  // valid
      {"\xFF\xC3", "\\xFF\\xC3"},                    // stray and cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"a\rb\x7F", "a\\x0Db\\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    grade::Row row;
    row.path = c.text;
    const std::string line = grade::csv_line(row);
    EXPECT_EQ(line.substr(0, line.find(",,")), c.want);
  }
}

}  // namespace
