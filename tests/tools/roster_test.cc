// Rosters as staff have them: lists and spreadsheet exports, read the same
// by both tools.

#include "common/roster.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using namespace tools_test;
using testing_support::program_path;
using testing_support::run;

struct Case {
  const char* what;
  std::string text;
  std::string column;
  std::vector<std::string> ids;
  std::vector<std::string> warnings;  // without the path
  std::string error;                  // without the path; empty for none
};

TEST(Roster, ReadsListsAndExports) {
  const std::string big_list = [] {
    std::string text;
    for (int n = 0; n <= 100000; ++n) {
      text += std::to_string(n) + "\n";
    }
    return text;
  }();
  const Case cases[] = {
      {"a list with a byte-order mark, CRLF and comments",
       "\xEF\xBB\xBF"
       "abc\r\n# section 2\r\n\r\n  zorb0042  \r\n",
       "",
       {"abc", "zorb0042"},
       {},
       ""},
      {"a spreadsheet export: mark, header, CRLF, quoted cells",
       "\xEF\xBB\xBF"
       "Username,Name,Email\r\n"
       "abc,\"Smith, Ann\",a@x.org\r\n"
       "\"zorb0042\",\"O\"\"Brien\nJo\",z@x.org\r\n"
       ",,\r\n",
       "",
       {"abc", "zorb0042"},
       {": a CSV with a header row: IDs from column 1 (Username)"},
       ""},
      {"the column named, without regard to case",
       "Name,Login\nAnn Smith,abc\n\"Jo, Jr\",zorb0042\nNo Login,\n",
       "login",
       {"abc", "zorb0042"},
       {": a CSV with a header row: IDs from column 2 (Login)",
        " line 4: no ID in column Login"},
       ""},
      {"a semicolon export",
       "\"Last, First\";ID\n\"Smith, Ann\";abc\n",
       "id",
       {"abc"},
       {": a CSV with a header row: IDs from column 2 (ID)"},
       ""},
      {"one column, named",
       "Username\nabc\n",
       "USERNAME",
       {"abc"},
       {": a CSV with a header row: IDs from column 1 (Username)"},
       ""},
      {"a list of quoted IDs, as a spreadsheet writes one column",
       "\"abc\"\r\n\"z\"\"q\"\r\n",
       "",
       {"abc", "z\"q"},
       {},
       ""},
      {"IDs the program takes for one",
       "abc\nABC\nabc \nab\nAB__\n",
       "",
       {"abc", "ab"},
       {" line 2: 'ABC' is the same ID as 'abc' on line 1 (ABC_____): it is "
        "left out",
        " line 3: 'abc' is the same ID as 'abc' on line 1 (ABC_____): it is "
        "left out",
        " line 5: 'AB__' is the same ID as 'ab' on line 4 (AB______): it is "
        "left out"},
       ""},
      {"a column that is not there",
       "Name,Email\nx,y\n",
       "Username",
       {},
       {},
       ": no column 'Username' in the header row (Name, Email)"},
      {"a quoted cell never closed",
       "ID,Name\nabc,\"Smith\n",
       "",
       {},
       {},
       " line 2: a quoted cell is not closed"},
      {"UTF-16 text",
       std::string("\xFF\xFE"
                   "a\0b\0",
                   6),
       "",
       {},
       {},
       ": UTF-16 text: save the roster as UTF-8 or plain text"},
      {"binary bytes",
       std::string("abc\0def\n", 8),
       "",
       {},
       {},
       ": holds NUL bytes: not a text file"},
      {"too many IDs",
       big_list,
       "",
       {},
       {},
       ": more than 100000 IDs: not a roster"},
      {"too many bytes",
       std::string(9 << 20, 'x'),
       "",
       {},
       {},
       ": larger than 8 MiB: not a roster (one ID a line, or a CSV export)"},
  };
  const TempFolder folder;
  const std::string& dir = folder.path();
  const std::string path = dir + "/roster";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.text);
    staff::Roster roster;
    std::string error;
    const bool ok = staff::read_roster(path, c.column, roster, error);
    EXPECT_EQ(ok, c.error.empty());
    EXPECT_EQ(error, c.error.empty() ? "" : path + c.error);
    if (ok) {
      EXPECT_EQ(roster.ids, c.ids);
      std::vector<std::string> warnings;
      for (const std::string& warning : c.warnings) {
        warnings.push_back(path + warning);
      }
      EXPECT_EQ(roster.warnings, warnings);
    }
  }
}

// A class list saved from a spreadsheet gives both tools every student,
// the first one included.
TEST(Roster, BothToolsReadAnExport) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  write_file(
      dir + "/class.csv",
      "\xEF\xBB\xBF"
      "Name,Username\r\n\"Smith, Ann\",abc\r\nJo,zorb0042\r\nJo,ZORB0042\r\n");
  const auto key = run(kKey, {"--roster", dir + "/class.csv", "--roster-column",
                              "username", "--out", dir + "/keys"});
  EXPECT_EQ(key.status, 0) << key.err;
  EXPECT_EQ(key.err,
            "quizmaze-key: " + dir +
                "/class.csv: a CSV with a header row: IDs from column 2 "
                "(Username)\n"
                "quizmaze-key: " +
                dir +
                "/class.csv line 4: 'ZORB0042' is the same ID as 'zorb0042' "
                "on line 3 (ZORB0042): it is left out\n");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/keys")) {
    names.insert(entry.path().filename());
  }
  EXPECT_EQ(names, (std::set<std::string>{"ABC_____.txt", "ZORB0042.txt"}));

  const auto grade =
      run(kGrade, {"--program", program_path(), "--roster", dir + "/class.csv",
                   "--roster-column", "Username", dir + "/keys"});
  // The line that spells zorb0042 again gets no grade, and the status says
  // that a line could not be graded.
  EXPECT_EQ(grade.status, 1) << grade.err;
  EXPECT_EQ(grade.out.find("not on the roster"), std::string::npos)
      << grade.out;
  EXPECT_NE(grade.err.find("'ZORB0042' is the same ID as 'zorb0042'"),
            std::string::npos);
}

// A roster that cannot be read is a fault of its file, not of the command
// line: both tools say why in one line and end with status 2. An endless
// one is refused promptly, not read until memory runs out.
TEST(Roster, UnreadableRostersEndBothToolsInOneLine) {
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/dev/urandom",
       "larger than 8 MiB: not a roster (one ID a line, or a CSV export)"},
      {"/nonexistent/class.txt", "No such file or directory"},
  };
  for (const auto& c : cases) {
    for (const std::string& tool : {kKey, kGrade}) {
      SCOPED_TRACE(tool + " " + c.path);
      testing_support::Child child(tool,
                                   {tool, "--roster", c.path, "--", "abc"});
      const auto outcome = child.finish(std::chrono::seconds(10));
      EXPECT_EQ(outcome.term_signal, 0);
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.err, std::filesystem::path(tool).filename().string() +
                                 ": " + c.path + ": " + c.reason + "\n");
    }
  }
}

// The roster's warnings read alike from both tools, escaped for the
// terminal: bytes outside ASCII are shown as their codes.
TEST(Roster, BothToolsWarnAlike) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  const std::string roster = dir + "/class.txt";
  write_file(roster, "caf\xC3\xA9x\nCAF\xC3\xA9X\n");
  const std::string warning =
      roster +
      " line 2: 'CAF\\xC3\\xA9X' is the same ID as 'caf\\xC3\\xA9x' on line "
      "1 (CAF\\xC3\\xA9X__): it is left out\n";
  const auto key = run(kKey, {"--roster", roster, "--collisions"});
  EXPECT_EQ(key.err, "quizmaze-key: " + warning);
  const auto grade = run(
      kGrade, {"--program", program_path(), "--roster", roster, "/dev/null"});
  EXPECT_EQ(grade.err.substr(0, grade.err.find('\n') + 1),
            "quizmaze-grade: " + warning);
}

}  // namespace
