// Whose each file is, and the one grade per student chosen from them.

#include "grade/gradebook.h"

#include <gtest/gtest.h>

#include "grade/owners.h"

namespace {

using grade::Outcome;
using grade::Row;

Row row(const std::string& path, const std::string& id, std::int32_t score,
        Outcome outcome = Outcome::kFailed) {
  Row r;
  r.path = path;
  r.user_id = id;
  r.score = score;
  r.outcome = outcome;
  return r;
}

std::vector<std::string> notes_of(const std::vector<Row>& rows) {
  std::vector<std::string> notes;
  for (const Row& r : rows) {
    std::string joined;
    for (const std::string& note : r.notes) {
      joined += (joined.empty() ? "" : "; ") + note;
    }
    notes.push_back(joined);
  }
  return notes;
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
  grade::note_shared_ids(rows);
  const grade::Owners owners =
      grade::owners(rows, {"subs"}, {"ABC_____", "ZORB0042", "DAVE____"});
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
            (std::vector<std::string>{shared, shared, shared + "; " + folder,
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
    const grade::Owners owners =
        grade::owners(rows, named, {"S2______", "S3______", "SMIT____"});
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
      {"abc", "ABC_____", ""},  {" Zorb0042", "ZORB0042", ""},
      {"tie", "TIE_____", ""},  {"pdf", "PDF_____", ""},
      {"gone", "GONE____", ""}, {"x,y", "NOBODY__", ""},
  };
  std::vector<Row> rows_;
  grade::Submissions batch_;
};

TEST_F(Gradebook, BestOfSeveral) {
  EXPECT_EQ(
      grade::gradebook_csv(roster_, batch_, grade::Pick::kBest, 40),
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
  const std::string book =
      grade::gradebook_csv(roster_, batch_, grade::Pick::kLatest, 50);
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
  const std::vector<grade::Student> roster = {{"abc", "ABC_____", ""},
                                              {"fay", "FAY_____", ""}};
  EXPECT_EQ(grade::gradebook_csv(roster, batch, grade::Pick::kLatest, 40),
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
