// Whose each file is, and the one grade per student chosen from them.

#include "grade/gradebook.h"

#include <gtest/gtest.h>

#include "grade/owners.h"
#include "tools/tool_paths.h"

namespace {

using grade::Outcome;
using grade::Row;
using tools_test::notes_of;

Row row(const std::string& path, const std::string& id, std::int32_t score,
        Outcome outcome = Outcome::kFailed) {
  Row r;
  r.path = path;
  r.user_id = id;
  r.score = score;
  r.outcome = outcome;
  return r;
}

grade::Student student(const std::string& id, const std::string& normalised) {
  grade::Student s;
  s.id = id;
  s.normalised = normalised;
  return s;
}

// A roster spelt as the program keeps its IDs.
std::vector<grade::Student> roster_of(const std::vector<std::string>& ids) {
  std::vector<grade::Student> roster;
  for (const std::string& id : ids) {
    roster.push_back(student(id, id));
  }
  return roster;
}

grade::BookOptions options_of(grade::Pick pick = grade::Pick::kBest,
                              int max_points = 40) {
  grade::BookOptions options;
  options.pick = pick;
  options.max_points = max_points;
  return options;
}

TEST(Owners, OneFolderPerStudent) {
  std::vector<Row> rows = {
      row("subs/abc/a.txt", "ABC_____", 60),
      row("subs/abc/b.txt", "ABC_____", 10),
      row("subs/bob/a.txt", "ZORB0042", 60),  // another's ID in bob's folder
      row("subs/carol/a.txt", "", 0, Outcome::kRefused),
      row("subs/dave/a.txt", "TYPO____", 0),  // an ID on no roster
      row("subs/erin/x.pdf", "", 0, Outcome::kNotAnswerFile),
      row("subs/top.txt", "ABC_____", 5),  // in no student folder
      row("subs/zorb0042/a.txt", "ZORB0042", 50),
      row("subs/some long name/a.txt", "", 0, Outcome::kRefused),
      row("subs/fay/a.txt", "FAY_____", 60),
  };
  const grade::Owners owners = grade::owners(
      rows, {"subs"}, roster_of({"ABC_____", "ZORB0042", "DAVE____"}));
  grade::note_shared_ids(rows, owners);
  EXPECT_EQ(owners.ids,
            (std::vector<std::string>{"ABC_____", "ABC_____", "ZORB0042",
                                      "CAROL___", "DAVE____", "ERIN____",
                                      "ABC_____", "ZORB0042", "", "FAY_____"}));
  EXPECT_EQ(owners.folders,
            (std::vector<std::string>{"ABC_____", "ABC_____", "BOB_____",
                                      "CAROL___", "DAVE____", "ERIN____", "",
                                      "ZORB0042", "", "FAY_____"}));
  const std::string shared = grade::kSharedIdNote;
  const std::string folder = grade::kFolderNote;
  EXPECT_EQ(notes_of(rows),
            (std::vector<std::string>{shared, shared, folder + "; " + shared,
                                      "", folder, "", shared, shared, "", ""}));
}

// A class named folder by folder or file by file, as the shell spells it
// (`subs/*`, `subs/*/a.txt`): a file that gave no ID is still its
// folder's student's.
TEST(Owners, StudentFoldersNamedOneByOne) {
  const std::vector<std::vector<std::string>> namings = {
      {"subs/smit", "subs/s2", "subs/s3"},
      {"subs/smit/a.txt", "subs/s2/a.txt", "subs/s3/a.txt"},
  };
  for (const auto& named : namings) {
    SCOPED_TRACE(named[0]);
    std::vector<Row> rows = {
        row("subs/s2/a.txt", "S2______", 60),
        row("subs/s3/a.txt", "S3______", 60),
        row("subs/smit/a.txt", "", 0, Outcome::kRefused),
    };
    const grade::Owners owners = grade::owners(
        rows, named, roster_of({"S2______", "S3______", "SMIT____"}));
    EXPECT_EQ(owners.ids,
              (std::vector<std::string>{"S2______", "S3______", "SMIT____"}));
  }
}

// Folders that are not named after their students (weeks, sections) are
// no sign of a mix-up: no folder notes, no folder owners.
TEST(Owners, FoldersOfAnotherKind) {
  std::vector<Row> rows = {
      row("subs/week1/a.txt", "ABC_____", 60),
      row("subs/week1/b.txt", "ZORB0042", 60),
      row("subs/week2/c.txt", "", 0, Outcome::kRefused),
      row("subs/abc/c.txt", "ABC_____", 60),
  };
  const grade::Owners owners = grade::owners(rows, {"subs"}, {});
  EXPECT_EQ(owners.ids,
            (std::vector<std::string>{"ABC_____", "ZORB0042", "", "ABC_____"}));
  EXPECT_EQ(owners.folders, std::vector<std::string>(4));
  EXPECT_EQ(notes_of(rows), std::vector<std::string>(4));
}

class Gradebook : public testing::Test {
 protected:
  void SetUp() override {
    rows_ = {
        row("s/a1.txt", "ABC_____", 10),
        row("s/a2.txt", "ABC_____", 32),
        row("s/a3.txt", "ABC_____", 17),
        row("s/a4.pdf", "", 0, Outcome::kNotAnswerFile),
        row("s/z.txt", "ZORB0042", 0, Outcome::kRefused),
        row("s/t1.txt", "TIE_____", 25),
        row("s/t2.txt", "TIE_____", 25),
        row("s/p.pdf", "", 0, Outcome::kNotAnswerFile),
        row("s/a5.txt", "", 0, Outcome::kUnreadable),
    };
    rows_[4].notes = {"UTF-8 byte-order mark before the ID",
                      grade::kSharedIdNote};
    batch_.rows = &rows_;
    batch_.owners.ids = {"ABC_____", "ABC_____", "ABC_____",
                         "ABC_____", "ZORB0042", "TIE_____",
                         "TIE_____", "PDF_____", "ABC_____"};
    batch_.owners.folders = {"", "", "", "", "", "", "", "GONE____", ""};
    // a2 is the best, a1 the latest graded; t2 the later of two equal
    // scores.
    batch_.modified = {500, 200, 300, 900, 100, 100, 200, 100, 1000};
  }
  const std::vector<grade::Student> roster_ = {
      student("abc", "ABC_____"),  student(" Zorb0042", "ZORB0042"),
      student("tie", "TIE_____"),  student("pdf", "PDF_____"),
      student("gone", "GONE____"), student("x,y", "NOBODY__"),
  };
  std::vector<Row> rows_;
  grade::Submissions batch_;
};

TEST_F(Gradebook, BestOfSeveral) {
  EXPECT_EQ(
      grade::gradebook_csv(roster_, batch_, options_of()),
      "roster_id,user_id,grade,percent,file,files,notes\r\n"
      "abc,ABC_____,32,80.0,s/a2.txt,5,\"best of 3 files; 2 more not graded "
      "(not an answer file, unreadable)\"\r\n"
      " Zorb0042,ZORB0042,0,0.0,s/z.txt,1,refused; UTF-8 byte-order mark "
      "before the ID\r\n"
      "tie,TIE_____,25,62.5,s/t2.txt,2,best of 2 files\r\n"
      "pdf,PDF_____,0,0.0,s/p.pdf,1,not an answer file\r\n"
      "gone,GONE____,0,0.0,,0,absent: no file; its folder holds 1 file "
      "under another ID\r\n"
      "\"x,y\",NOBODY__,0,0.0,,0,absent: no file\r\n");
}

TEST_F(Gradebook, LatestOfSeveralAndAnotherFullMark) {
  const std::string book = grade::gradebook_csv(
      roster_, batch_, options_of(grade::Pick::kLatest, 50));
  EXPECT_NE(book.find("\r\nabc,ABC_____,10,20.0,s/a1.txt,5,\"latest of 3 files "
                      "by modification time; 2 more not graded (not an answer "
                      "file, unreadable)\"\r\n"),
            std::string::npos)
      << book;
  EXPECT_NE(book.find("\r\ntie,TIE_____,25,50.0,s/t2.txt,2,latest of 2 "),
            std::string::npos)
      << book;
}

// One folder per student: a classmate's upload that gives this student's
// ID is newer, but cannot replace their own file.
TEST(GradebookLatest, AClassmatesUploadDoesNotReplaceOnesOwn) {
  const std::vector<Row> rows = {
      row("s/abc/a.txt", "ABC_____", 60),
      row("s/zorb/x.txt", "ABC_____", 0),  // zorb's, newer, abc's ID
      row("s/zorb/z.txt", "ZORB____", 50),
      row("s/zorb/f.txt", "FAY_____", 25),  // only in a classmate's folder
  };
  grade::Submissions batch;
  batch.rows = &rows;
  batch.owners.ids = {"ABC_____", "ABC_____", "ZORB____", "FAY_____"};
  batch.owners.folders = {"ABC_____", "ZORB____", "ZORB____", "ZORB____"};
  batch.modified = {100, 900, 100, 100};
  const std::vector<grade::Student> roster = {student("abc", "ABC_____"),
                                              student("fay", "FAY_____")};
  EXPECT_EQ(
      grade::gradebook_csv(roster, batch, options_of(grade::Pick::kLatest)),
      "roster_id,user_id,grade,percent,file,files,notes\r\n"
      "abc,ABC_____,60,150.0,s/abc/a.txt,2,latest of 2 files by "
      "modification time; not counting those in a classmate's "
      "folder\r\n"
      "fay,FAY_____,25,62.5,s/zorb/f.txt,1,\r\n");
}

TEST_F(Gradebook, UnmatchedAtTheEndOfTheSummary) {
  batch_.owners.ids[6] = "STRANGER";
  batch_.owners.ids[1] = "";
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  grade::write_unmatched(roster_, batch_, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, size),
            "roster IDs with no file: 2\n"
            "  gone\n"
            "  x,y\n"
            "files whose ID is on no roster: 2\n"
            "  s/a2.txt (no ID)\n"
            "  s/t2.txt STRANGER\n");
  std::free(text);
}

}  // namespace

namespace {

// The same two students, exported from each LMS's gradebook: jsmith
// handed in a file that scores 60 (above the full mark of 40, with a note
// that names a classmate); bdoe nothing.
struct Export {
  const char* format_name;
  grade::BookFormat format;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;  // jsmith's, then bdoe's
};

class GradebookFormats : public testing::Test {
 protected:
  void SetUp() override {
    Row r = row("s/jsmith/a.txt", "JSMITH__", 60);
    r.notes = {
        "uploaded by jsmith, the ID inside is bdoe; scores 0 as "
        "written, 60 under jsmith's ID"};
    rows_ = {r};
    batch_.rows = &rows_;
    batch_.owners.ids = {"JSMITH__"};
    batch_.owners.folders = {"JSMITH__"};
    batch_.owners.own_scores = {60};
    batch_.modified = {100};
  }
  std::string book(const Export& lms, grade::BookOptions options) {
    options.format = lms.format;
    options.header = lms.header;
    std::vector<grade::Student> roster = {student("jsmith", "JSMITH__"),
                                          student("bdoe", "BDOE____")};
    for (std::size_t i = 0; i < roster.size() && i < lms.records.size(); ++i) {
      roster[i].cells = lms.records[i];
    }
    return grade::gradebook_csv(roster, batch_, options);
  }
  std::vector<Row> rows_;
  grade::Submissions batch_;
};

// Each layout as the LMS's own export heads it; their import takes back
// the identifying columns and a new column named for the assignment, and
// ignores or refuses what else is there (read-only scores, other
// assignments' columns, which would be re-imported).
TEST_F(GradebookFormats, EachLmsImportLayout) {
  const Export canvas = {
      "canvas",
      grade::BookFormat::kCanvas,
      {"Student", "ID", "SIS User ID", "SIS Login ID", "Section",
       "Lab 1 (5501)", "Current Score"},
      {{"Smith, Jane", "48213", "S001", "jsmith", "CS 101 A", "9", "90"},
       {"Doe, Bo", "48214", "S002", "bdoe", "CS 101 B", "", ""}}};
  const Export moodle = {
      "moodle",
      grade::BookFormat::kMoodle,
      {"First name", "Last name", "ID number", "Institution", "Department",
       "Email address", "Assignment: Lab 1 (Real)"},
      {{"Jane", "Smith", "S001", "", "", "jsmith@example.edu", "9.00"},
       {"Bo", "Doe", "S002", "", "", "bdoe@example.edu", "-"}}};
  const Export blackboard = {
      "blackboard",
      grade::BookFormat::kBlackboard,
      {"Last Name", "First Name", "Username", "Student ID", "Last Access",
       "Lab 1 [Total Pts: 10 Score] |5501"},
      {{"Smith", "Jane", "jsmith", "S001", "2024-03-11", "9"},
       {"Doe", "Bo", "bdoe", "S002", "", ""}}};
  const Export plain = {
      "plain",
      grade::BookFormat::kPlain,
      {"Student", "SIS Login ID", "Section"},
      {{"Smith, Jane", "jsmith", "A"}, {"Doe, Bo", "bdoe", "B"}}};
  const Export list = {"plain of a list", grade::BookFormat::kPlain, {}, {}};
  grade::BookOptions blank_and_cap = options_of();
  blank_and_cap.absent_blank = true;
  blank_and_cap.cap = true;
  grade::BookOptions column_id = options_of();
  column_id.assignment = "Quizmaze [Total Pts: 40 Score] |5502";
  const struct {
    const Export& lms;
    grade::BookOptions options;
    std::string book;
  } cases[] = {
      {canvas, options_of(),
       "Student,ID,SIS User ID,SIS Login ID,Section,Quizmaze\r\n"
       "\"Smith, Jane\",48213,S001,jsmith,CS 101 A,60\r\n"
       "\"Doe, Bo\",48214,S002,bdoe,CS 101 B,0\r\n"},
      {canvas, blank_and_cap,
       "Student,ID,SIS User ID,SIS Login ID,Section,Quizmaze\r\n"
       "\"Smith, Jane\",48213,S001,jsmith,CS 101 A,40\r\n"
       "\"Doe, Bo\",48214,S002,bdoe,CS 101 B,\r\n"},
      {moodle, blank_and_cap,
       "First name,Last name,ID number,Email address,Quizmaze\r\n"
       "Jane,Smith,S001,jsmith@example.edu,40\r\n"
       "Bo,Doe,S002,bdoe@example.edu,\r\n"},
      {blackboard, options_of(),
       "\"Last Name\",\"First Name\",\"Username\",\"Student ID\","
       "\"Quizmaze [Total Pts: 40 Score]\"\r\n"
       "\"Smith\",\"Jane\",\"jsmith\",\"S001\",\"60\"\r\n"
       "\"Doe\",\"Bo\",\"bdoe\",\"S002\",\"0\"\r\n"},
      {blackboard, column_id,
       "\"Last Name\",\"First Name\",\"Username\",\"Student ID\","
       "\"Quizmaze [Total Pts: 40 Score] |5502\"\r\n"
       "\"Smith\",\"Jane\",\"jsmith\",\"S001\",\"60\"\r\n"
       "\"Doe\",\"Bo\",\"bdoe\",\"S002\",\"0\"\r\n"},
      // Staff's own: every roster column, and the notes.
      {plain, blank_and_cap,
       "Student,SIS Login ID,Section,user_id,grade,percent,file,files,notes\r\n"
       "\"Smith, Jane\",jsmith,A,JSMITH__,40,100.0,s/jsmith/a.txt,1,"
       "\"uploaded by jsmith, the ID inside is bdoe; scores 0 as written, 60 "
       "under jsmith's ID; capped from 60\"\r\n"
       "\"Doe, Bo\",bdoe,B,BDOE____,,,,0,absent: no file\r\n"},
      {list, options_of(),
       "roster_id,user_id,grade,percent,file,files,notes\r\n"
       "jsmith,JSMITH__,60,150.0,s/jsmith/a.txt,1,\"uploaded by jsmith, the "
       "ID inside is bdoe; scores 0 as written, 60 under jsmith's ID\"\r\n"
       "bdoe,BDOE____,0,0.0,,0,absent: no file\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lms.format_name);
    EXPECT_EQ(book(c.lms, c.options), c.book);
  }
}

// A Blackboard or Moodle roster that is a list of usernames still makes a
// gradebook those LMSs take; Canvas needs its own export's IDs.
// A roster line that gets no grade is left blank in an LMS layout too, so
// that the import keeps what the student had; an absent student gets 0.
TEST_F(GradebookFormats, ALineThatIsNotGradedIsLeftBlank) {
  grade::BookOptions options = options_of();
  options.format = grade::BookFormat::kCanvas;
  options.header = {"Student", "SIS Login ID"};
  std::vector<grade::Student> roster = {student("jsmith", "JSMITH__"),
                                        student("JSmith", "JSMITH__"),
                                        student("bdoe", "BDOE____")};
  roster[0].cells = {"Smith, Jane", "jsmith"};
  roster[1].cells = {"Smith, Jo", "JSmith"};
  roster[1].problem = "the same ID as 'jsmith' (class.csv line 2)";
  roster[2].cells = {"Doe, Bo", "bdoe"};
  EXPECT_EQ(grade::gradebook_csv(roster, batch_, options),
            "Student,SIS Login ID,Quizmaze\r\n"
            "\"Smith, Jane\",jsmith,60\r\n"
            "\"Smith, Jo\",JSmith,\r\n"
            "\"Doe, Bo\",bdoe,0\r\n");
}

TEST_F(GradebookFormats, RostersWithoutTheLmsColumns) {
  const Export list_bb = {"blackboard", grade::BookFormat::kBlackboard, {}, {}};
  EXPECT_EQ(book(list_bb, options_of()),
            "\"Username\",\"Quizmaze [Total Pts: 40 Score]\"\r\n"
            "\"jsmith\",\"60\"\r\n\"bdoe\",\"0\"\r\n");
  const Export list_moodle = {"moodle", grade::BookFormat::kMoodle, {}, {}};
  EXPECT_EQ(book(list_moodle, options_of()),
            "Username,Quizmaze\r\njsmith,60\r\nbdoe,0\r\n");
  grade::BookOptions canvas = options_of();
  canvas.format = grade::BookFormat::kCanvas;
  canvas.header = {"login", "Section"};
  EXPECT_NE(grade::gradebook_problem(canvas), "");
  canvas.header = {"Student", "SIS Login ID"};
  EXPECT_EQ(grade::gradebook_problem(canvas), "");
}

}  // namespace
