// Grades a small class folder of the kinds of files staff meet (absent
// students, several files for one ID, CRLF, BOM and UTF-16 files, a PDF, a
// backup, a pair of IDs that meet the same puzzle) and checks each output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "grade/report.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::program_path;
using testing_support::run;
using namespace tools_test;

std::string replaced(std::string text, const std::string& from,
                     const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

class ClassFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    add("roster.txt", "abc\nzorb0042\nsmit0012\nsmiu0013\ndana\nerin\nfrank\n");
    add("subs/abc/answers.txt", key_of("abc"));
    add("subs/abc/second.txt", replaced(key_of("abc"), "\n711\n", "\n712\n"));
    add("subs/abc/answers.txt~", key_of("abc"));
    add("subs/zorb0042/answers.txt", crlf(key_of("zorb0042", false)));
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on a
    // literal prepended or inserted into a string.
    std::string marked = "\xEF\xBB\xBF";
    marked += key_of("smit0012");
    add("subs/smit0012/answers.txt", marked);
    // Its quotation line ends in blanks and a tab.
    std::string blanks = key_of("smiu0013");
    blanks.insert(blanks.find('\n', 9), " \t");
    add("subs/smiu0013/answers.txt", blanks);
    add("subs/dana/answers.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    add("subs/dana/answers.txt", testing_support::utf16le(key_of("dana")));
    add("subs/erin/answers.txt", key_of("zorb0042"));
    // The failing file is the later one.
    set_time("subs/abc/answers.txt", 1000);
    set_time("subs/abc/second.txt", 2000);
    d_ = dir_ + "/subs/";
  }
  void TearDown() override { remove_tree(dir_); }
  void add(const std::string& name, const std::string& text) {
    write_file_in(dir_, name, text);
  }
  void set_time(const std::string& name, int seconds) {
    std::filesystem::last_write_time(
        dir_ + "/" + name,
        std::filesystem::file_time_type(std::chrono::seconds(seconds)));
  }
  testing_support::Outcome grade(std::vector<std::string> args) {
    args.insert(args.begin(), {"--program", program_path(), "--roster",
                               dir_ + "/roster.txt"});
    args.push_back(dir_ + "/subs");
    return run(kGrade, args);
  }
  std::string dir_;
  std::string d_;
};

TEST_F(ClassFolder, CsvNotesEachRow) {
  const auto outcome = grade({"--csv", dir_ + "/grades.csv"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string quote =
      "This is not the quote you're looking for. Move along.";
  const std::string d = d_;
  EXPECT_EQ(
      read_file(dir_ + "/grades.csv"),
      "path,user_id,score,phases_passed,secret,failed_phase,"
      "failure_message,no_more_input_warnings,exit_status,outcome,notes\r\n" +
          d + "abc/answers.txt,ABC_____,60,7,yes,,,0,0,completed,\r\n" + d +
          "abc/answers.txt~,,,,,,,,,not an answer file,editor "
          "backup\r\n" +
          d +
          "abc/second.txt,ABC_____,10,2,no,3,\"Jump around, jump around, "
          "jump up jump up and get down!\",0,0,failed,\r\n" +
          d +
          "dana/answers.pdf,,,,,,,,,not an answer file,PDF "
          "document\r\n" +
          d + "dana/answers.txt,\\xFF\\xFED_____,0,0,no,1," + quote +
          ",0,0,failed,would score 60 with its form fixed "
          "(UTF-16 text)\r\n" +
          d +
          "erin/answers.txt,ZORB0042,60,7,yes,,,0,0,completed,\"uploaded by "
          "erin, the ID inside is zorb0042; scores 60 as written, 0 under "
          "erin's ID; ID used by several files\"\r\n" +
          d +
          "smit0012/answers.txt,,0,0,no,,'\xEF\xBB\xBFsmit0012' is a "
          "userID and must be max 8 characters,0,1,refused,UTF-8 "
          "byte-order mark before the ID; would score 60 with its form "
          "fixed (byte-order mark)\r\n" +
          d + "smiu0013/answers.txt,SMIU0013,0,0,no,1," + quote +
          ",0,0,failed,would score 60 with its form fixed (trailing blanks "
          "on the quotation line)\r\n" +
          d + "zorb0042/answers.txt,ZORB0042,0,0,no,1," + quote +
          ",0,0,failed,CRLF line endings; would score 50 with its form fixed "
          "(CRLF line endings); ID used by several files\r\n");
}

TEST_F(ClassFolder, SummaryForATA) {
  const auto outcome = grade({"--csv", dir_ + "/grades.csv"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string d = d_;
  const std::string tail =
      "funnel, of 7 files run: phase 1 43%, phase 2 43%, phase 3 29%, phase "
      "4 29%, phase 5 29%, phase 6 29%, phase 7 29%, secret 29%\n"
      "stopped at phase:       1     2     3     4     5     6     7  secret\n"
      "  by a wrong answer     3     0     1     0     0     0     0       0\n"
      "  by giving none        0     0     0     0     0     0     0       0\n"
      "most common failures:\n"
      "  3 This is not the quote you're looking for. Move along.\n"
      "  1 Jump around, jump around, jump up jump up and get down!\n"
      "notes:\n"
      "  4 would score N with its form fixed\n"
      "  2 ID used by several files\n"
      "  1 CRLF line endings\n"
      "  1 PDF document\n"
      "  1 UTF-8 byte-order mark before the ID\n"
      "  1 editor backup\n"
      "  1 uploaded by one student with another's ID inside\n"
      "roster IDs with no file: 1\n"
      "  frank\n"
      "files whose ID is on no roster: 0\n"
      "to review: 5 cases\n"
      "  1 uploaded under another ID\n"
      "  4 form problem a mend fixes\n"
      "Roster IDs that share a puzzle (one answer file passes for each; give "
      "all but one a new ID):\n"
      "  smit0012, smiu0013\n";
  ASSERT_GE(outcome.err.size(), tail.size());
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - tail.size()), tail)
      << outcome.err;
  EXPECT_NE(outcome.err.find("graded 7 files: 2 completed, 4 failed, 1 "
                             "refused, 0 timeout, 0 crashed, 0 io error\n"
                             "not graded 2 paths: 2 not an answer file\n"),
            std::string::npos)
      << outcome.err;
  // The files set aside do not count as scores of 0.
  EXPECT_NE(outcome.err.find("score: mean 18.6, median 0 (out of 40)\n"),
            std::string::npos)
      << outcome.err;
}

TEST_F(ClassFolder, GradebookOneRowPerStudent) {
  const std::string book = dir_ + "/book.csv";
  auto outcome = grade({"--csv", dir_ + "/grades.csv", "--gradebook", book});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string d = d_;
  const std::string head =
      "roster_id,user_id,grade,percent,file,files,notes\r\n";
  const std::string rest =
      "smit0012,SMIT0012,0,0.0," + d +
      "smit0012/answers.txt,1,refused; UTF-8 byte-order mark before the ID; "
      "would score 60 with its form fixed (byte-order mark)\r\n"
      "smiu0013,SMIU0013,0,0.0," +
      d +
      "smiu0013/answers.txt,1,would score 60 with its form fixed (trailing "
      "blanks on the quotation line)\r\n"
      "dana,DANA____,0,0.0," +
      d +
      "dana/answers.txt,2,1 more not graded (not an answer file); would "
      "score 60 with its form fixed (UTF-16 text)\r\n"
      "erin,ERIN____,0,0.0," +
      d +
      "erin/answers.txt,1,\"uploaded by erin, the ID inside is zorb0042; "
      "scores 60 as written, 0 under erin's ID\"\r\n"
      "frank,FRANK___,0,0.0,,0,absent: no file\r\n";
  EXPECT_EQ(
      read_file(book),
      head + "abc,ABC_____,60,150.0," + d +
          "abc/answers.txt,3,best of 2 files; 1 more not graded (not an answer "
          "file)\r\n"
          "zorb0042,ZORB0042,0,0.0," +
          d +
          "zorb0042/answers.txt,1,CRLF line endings; would score 50 with its "
          "form fixed (CRLF line endings)\r\n" +
          rest);
  outcome = grade({"--csv", dir_ + "/grades.csv", "--gradebook", book, "--pick",
                   "latest", "--max-points", "50"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string latest = read_file(book);
  EXPECT_EQ(latest.substr(0, latest.find("\r\nzorb0042,")),
            head + "abc,ABC_____,10,20.0," + d +
                "abc/second.txt,3,latest of 2 files by modification time; 1 "
                "more not graded (not an answer file)");
}

// --include narrows what is graded, not what is accounted for: every file
// it leaves out, and a link whatever its name, is listed as skipped.
TEST_F(ClassFolder, IncludeNarrowsWhatIsGraded) {
  ASSERT_EQ(symlink("abc/answers.txt", (dir_ + "/subs/link.pdf").c_str()), 0);
  const auto outcome = grade({"--include", "*.txt", "--include", "*/second*"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // Each row's path below the folder, and whether it was left out.
  std::vector<std::string> rows;
  const std::string left_out = ",,,,,,,,,skipped,not matched by --include";
  for (std::size_t at = outcome.out.find("\r\n"); at + 2 < outcome.out.size();
       at = outcome.out.find("\r\n", at + 2)) {
    const std::string line = outcome.out.substr(
        at + 2 + d_.size(),
        outcome.out.find("\r\n", at + 2) - at - 2 - d_.size());
    const std::string path = line.substr(0, line.find(','));
    rows.push_back(path + (line == path + left_out ? " (left out)" : ""));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "abc/answers.txt", "abc/answers.txt~ (left out)",
                      "abc/second.txt", "dana/answers.pdf (left out)",
                      "dana/answers.txt", "erin/answers.txt", "link.pdf",
                      "smit0012/answers.txt", "smiu0013/answers.txt",
                      "zorb0042/answers.txt"}));
  EXPECT_NE(outcome.out.find("link.pdf,,,,,,,,,skipped,\"symbolic link"),
            std::string::npos);
  // A student whose only file was left out is not absent.
  const std::string only = dir_ + "/only";
  std::filesystem::create_directories(only + "/gus");
  std::filesystem::create_directories(only + "/abc");
  write_file(only + "/gus/answers.md", key_of("gus"));
  write_file(only + "/abc/answers.txt", key_of("abc"));
  write_file(dir_ + "/two.txt", "abc\ngus\n");
  const auto book = run(
      kGrade, {"--program", program_path(), "--roster", dir_ + "/two.txt",
               "--include", "*.txt", "--gradebook", dir_ + "/two.csv", only});
  ASSERT_EQ(book.status, 0) << book.err;
  const std::string gradebook = read_file(dir_ + "/two.csv");
  EXPECT_NE(gradebook.find("\r\ngus,GUS_____,0,0.0," + only +
                           "/gus/answers.md,1,skipped; not matched by "
                           "--include\r\n"),
            std::string::npos)
      << gradebook;
  // A file named on the command line is accounted for all the same.
  const std::string pdf = d_ + "dana/answers.pdf";
  const auto named =
      run(kGrade, {"--program", program_path(), "--include", "*.txt", pdf});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, grade::csv_header() + pdf + left_out + "\r\n");
}

// Two sections' rosters make one class, in order; a line that cannot be
// graded (an ID the program refuses, another spelling of an ID already
// listed) still gets its row, with no grade, and the status says so.
TEST_F(ClassFolder, EveryRosterLineOfEveryRosterGetsARow) {
  add("section2.txt", "gus\nABC\nwaytoolong1\nGUS\n");
  const std::string book = dir_ + "/book.csv";
  const auto outcome =
      grade({"--roster", dir_ + "/section2.txt", "--gradebook", book});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const std::string text = read_file(book);
  const std::string tail = "frank,FRANK___,0,0.0,,0,absent: no file\r\n";
  ASSERT_NE(text.find(tail), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find(tail) + tail.size()),
            "gus,GUS_____,0,0.0,,0,absent: no file\r\n"
            "ABC,ABC_____,,,,0,not graded: the same ID as 'abc' (" +
                dir_ +
                "/roster.txt line 1)\r\n"
                "waytoolong1,,,,,0,not graded: longer than 8 characters: "
                "the program refuses it\r\n"
                "GUS,GUS_____,,,,0,not graded: the same ID as 'gus' (" +
                dir_ + "/section2.txt line 1)\r\n");
  // abc's grade is the first line's alone.
  EXPECT_NE(text.find("\r\nabc,ABC_____,60,"), std::string::npos);
  // Rosters of two kinds would leave the gradebook's columns in doubt.
  add("export.csv", "Name,ID\nAnn,gus\n");
  const auto mixed = grade({"--roster", dir_ + "/export.csv"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("quizmaze-grade: " + dir_ +
                           "/export.csv: its header row is not that of " +
                           dir_ + "/roster.txt"),
            std::string::npos)
      << mixed.err;
  for (const std::string& line : {
           "quizmaze-grade: " + dir_ +
               "/section2.txt line 2: 'ABC' is the "
               "same ID as 'abc' (" +
               dir_ + "/roster.txt line 1): no grade\n",
           std::string("roster lines not graded: 3\n"),
       }) {
    EXPECT_NE(outcome.err.find(line), std::string::npos) << outcome.err;
  }
}

TEST_F(ClassFolder, ResultsJsonOfOneFile) {
  const std::string json = dir_ + "/results.json";
  auto outcome = run(kGrade, {"--program", program_path(), "--results-json",
                              json, dir_ + "/subs/abc/second.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(
      read_file(json),
      "{\n"
      "  \"score\": 10,\n"
      "  \"max_score\": 40,\n"
      "  \"output\": \"The file plays user ID ABC_____.\\nScore: 10 / "
      "40\\nPhase 3 failed: Jump around, jump "
      "around, jump up jump up and get down!\\n\",\n"
      "  \"visibility\": \"visible\",\n"
      "  \"stdout_visibility\": \"hidden\",\n"
      "  \"tests\": [\n"
      "    {\"name\": \"Phase 1\", \"number\": \"1\", \"score\": 5, "
      "\"max_score\": 5, \"status\": \"passed\", \"visibility\": "
      "\"visible\"},\n"
      "    {\"name\": \"Phase 2\", \"number\": \"2\", \"score\": 5, "
      "\"max_score\": 5, \"status\": \"passed\", \"visibility\": "
      "\"visible\"},\n"
      "    {\"name\": \"Phase 3\", \"number\": \"3\", \"score\": 0, "
      "\"max_score\": 7, \"status\": \"failed\", \"output\": \"Jump around, "
      "jump around, jump up jump up and get down!\", \"visibility\": "
      "\"visible\"},\n"
      "    {\"name\": \"Phase 4\", \"number\": \"4\", \"score\": 0, "
      "\"max_score\": 8, \"status\": \"failed\", \"visibility\": "
      "\"visible\"},\n"
      "    {\"name\": \"Phase 5\", \"number\": \"5\", \"score\": 0, "
      "\"max_score\": 7, \"status\": \"failed\", \"visibility\": "
      "\"visible\"},\n"
      "    {\"name\": \"Phase 6\", \"number\": \"6\", \"score\": 0, "
      "\"max_score\": 8, \"status\": \"failed\", \"visibility\": "
      "\"visible\"},\n"
      "    {\"name\": \"Phase 7\", \"number\": \"7\", \"score\": 0, "
      "\"max_score\": 10, \"status\": \"failed\", \"visibility\": "
      "\"visible\"},\n"
      "    {\"name\": \"Secret phase\", \"number\": \"8\", \"score\": 0, "
      "\"max_score\": 10, \"status\": \"failed\", \"visibility\": "
      "\"hidden\"}\n"
      "  ]\n"
      "}\n");
  // A folder is one student's upload: its answer file is graded, and the
  // results say which, and why the others were not.
  outcome = run(kGrade, {"--program", program_path(), "--results-json", json,
                         dir_ + "/subs/abc"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(read_file(json).find(
                "\"output\": \"The file plays user ID ABC_____.\\nGraded "
                "answers.txt. Not graded: answers.txt~ (editor backup), "
                "second.txt (another file is the answer file).\\nScore: 60 / "
                "40\\n"),
            std::string::npos)
      << read_file(json);
}

TEST_F(ClassFolder, HtmlPageIsSelfContained) {
  const std::string page_path = dir_ + "/class.html";
  const auto outcome =
      grade({"--csv", dir_ + "/grades.csv", "--html", page_path});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string page = read_file(page_path);
  ASSERT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_NE(page.find("<svg id=\"histogram\""), std::string::npos);
  EXPECT_NE(page.find("<svg id=\"funnel\""), std::string::npos);
  // Nothing is fetched: no attribute names another resource.
  for (const char* fetch : {"src=", "href=", "url(", "@import", "//fonts"}) {
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
  }
  // Names are escaped, never markup.
  EXPECT_NE(page.find("<td>" + d_ + "abc/answers.txt~</td>"),
            std::string::npos);
}

// Outputs written into the folder graded are listed, not graded, next
// time, and no output replaces a student's file.
TEST_F(ClassFolder, OutputsStayApartFromSubmissions) {
  const std::string book = dir_ + "/subs/book.csv";
  const std::string page = dir_ + "/subs/class.html";
  auto outcome = grade({"--gradebook", book, "--html", page});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string first = outcome.out;
  outcome = grade({"--gradebook", book, "--html", page});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string skipped =
      ",,,,,,,,,skipped,the grades file this run writes\r\n";
  EXPECT_EQ(outcome.out, replaced(first, d_ + "dana/",
                                  d_ + "book.csv" + skipped + d_ +
                                      "class.html" + skipped + d_ + "dana/"));
  // Graded without those options, they are no submissions either.
  outcome = grade({});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string set_aside = ",,,,,,,,,not an answer file,";
  EXPECT_EQ(
      outcome.out,
      replaced(first, d_ + "dana/",
               d_ + "book.csv" + set_aside + "gradebook\r\n" + d_ +
                   "class.html" + set_aside + "web page\r\n" + d_ + "dana/"));
  const std::string student = dir_ + "/subs/abc/answers.txt";
  const std::string before = read_file(student);
  for (const std::string option : {"--gradebook", "--html", "--results-json"}) {
    SCOPED_TRACE(option);
    outcome = option == "--results-json"
                  ? run(kGrade, {"--program", program_path(), option, student,
                                 dir_ + "/subs/abc/second.txt"})
                  : grade({option, student});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
              "quizmaze-grade: " + student +
                  " exists and is not a grades file; not replacing it\n");
    EXPECT_EQ(read_file(student), before);
  }
}

TEST(GradeOptions, CommandLine) {
  expect_command_lines(
      kGrade, {
                  {{"--gradebook", "b.csv", "x"},
                   2,
                   "",
                   "quizmaze-grade: --gradebook needs --roster\n"},
                  {{"--pick", "first", "x"},
                   2,
                   "",
                   "quizmaze-grade: --pick wants best or latest\n"},
                  {{"--max-points", "0", "x"},
                   2,
                   "",
                   "quizmaze-grade: --max-points wants a whole number"},
                  {{"--review", "r.csv", "x"},
                   2,
                   "",
                   "quizmaze-grade: --review needs --roster\n"},
                  {{"--gradebook-format", "excel", "x"},
                   2,
                   "",
                   "quizmaze-grade: --gradebook-format wants plain, canvas, "
                   "moodle or blackboard\n"},
                  {{"--absent", "none", "x"},
                   2,
                   "",
                   "quizmaze-grade: --absent wants blank or zero\n"},
                  {{"--over-max", "drop", "x"},
                   2,
                   "",
                   "quizmaze-grade: --over-max wants keep or cap\n"},
                  {{"--results-json", "r.json", "a", "b"},
                   2,
                   "",
                   "quizmaze-grade: --results-json grades one answer file or "
                   "upload\n"},
                  // The first would be lost without a word.
                  {{"--csv", "a.csv", "--csv", "b.csv", "x"},
                   2,
                   "",
                   "quizmaze-grade: --csv given twice\n"},
                  {{"--jobs", "2", "--timeout", "1", "--jobs", "3", "x"},
                   2,
                   "",
                   "quizmaze-grade: --jobs given twice\n"},
              });
}

}  // namespace
