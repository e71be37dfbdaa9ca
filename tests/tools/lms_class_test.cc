// A class downloaded from an LMS each way it gives submissions, with the
// mess of a real term (a byte-order mark, UTF-16, an empty file, a PDF, an
// `ID: login` first line, two uploads, a copy, answers under a friend's
// ID, a late upload, an absent student): every student is graded from
// their own upload, and what staff must decide is on the review list.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/puzzle.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::program_path;
using testing_support::run;
using namespace tools_test;

struct Student {
  std::string login;
  std::string lms_id;
  std::string last;
  std::string first;
};

const Student kClass[] = {
    {"ann", "101", "Smith", "Ann"}, {"bob", "102", "Jones", "Bob"},
    {"cy", "103", "Park", "Cy"},    {"dee", "104", "Ortiz", "Dee"},
    {"eve", "105", "Chen", "Eve"},  {"fay", "106", "Ng", "Fay"},
    {"gus", "107", "Roy", "Gus"},   {"hal", "108", "Kim", "Hal"},
    {"ivy", "109", "Diaz", "Ivy"},  {"jon", "110", "Wu", "Jon"},
    {"kai", "111", "Lee", "Kai"},   {"lou", "112", "Fox", "Lou"},
};

// The roster as an LMS exports it: a byte-order mark, CRLF, quoted names
// with commas, the LMS's user ID in the ID column.
std::string roster_csv() {
  std::string text = "\xEF\xBB\xBFStudent,ID,SIS Login ID,Section\r\n";
  for (const Student& s : kClass) {
    text += "\"" + s.last + ", " + s.first + "\"," + s.lms_id + "," + s.login +
            ",A\r\n";
  }
  return text;
}

// A key with its ID replaced.
std::string under(const std::string& key, const std::string& id) {
  return id + key.substr(key.find('\n'));
}

struct Upload {
  std::string login;
  std::string name;  // as the student named it
  std::string text;
  bool late = false;
};

std::vector<Upload> uploads() {
  const std::string ann = key_of("ann");
  // Through phase 2 only: the ID, the quotation and the pair.
  const std::string failing =
      ann.substr(0, ann.find('\n', ann.find('\n', ann.find('\n') + 1) + 1) + 1);
  std::string marked = "\xEF\xBB\xBF";
  marked += key_of("bob");
  std::string login = key_of("fay");
  login.insert(0, "ID: ");
  return {
      {"ann", "answers.txt", failing},
      {"ann", "answers2.txt", ann},
      {"bob", "answers.txt", marked},
      {"cy", "answers.txt", utf16le(key_of("cy"))},
      {"dee", "answers.txt", ""},
      {"eve", "answers.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"},
      {"fay", "answers.txt", login},
      {"gus", "answers.txt", ann},                          // a copy of ann's
      {"hal", "answers.txt", under(key_of("hal"), "ann")},  // a friend's ID
      {"ivy", "answers.txt", key_of("ivy"), true},
      {"kai", "answers.txt", under(ann, "kai")},  // ann's answers, his ID
      {"lou", "answers.txt", under(key_of("lou"), "lou_fox_2024")},  // refused
  };
}

const Student& student(const std::string& login) {
  for (const Student& s : kClass) {
    if (s.login == login) {
      return s;
    }
  }
  return kClass[0];
}

// Where each layout puts an upload, below the folder graded.
std::string place(const std::string& layout, const Upload& upload, int n) {
  const Student& s = student(upload.login);
  if (layout == "student folders") {
    return s.login + "/" + upload.name;
  }
  if (layout == "flat names") {
    std::string lower = s.last + s.first;
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower + (upload.late ? "_LATE_" : "_") + s.lms_id + "_" +
           std::to_string(5000 + n) + "_" + upload.name;
  }
  if (layout == "submission folders") {
    return s.first + " " + s.last + "_" + s.lms_id +
           "_assignsubmission_file_/" + upload.name;
  }
  return "Quiz 1_" + s.login + "_attempt_2024-03-11-09-30-" +
         (n < 10 ? "0" : "") + std::to_string(n) + "_" + upload.name;
}

// Each row of a review list: its kind and students, in order.
std::vector<std::string> kinds_and_students(const std::string& text) {
  std::vector<std::string> cases;
  for (auto at = text.find("\r\n"); at + 2 < text.size();
       at = text.find("\r\n", at + 2)) {
    std::string line = text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
    const auto kind_end = line.find(',');
    const auto students_end = line.find(',', kind_end + 1);
    cases.push_back(line.substr(0, students_end));
  }
  return cases;
}

class LmsClass : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    write_file(dir_ + "/roster.csv", roster_csv());
    const std::vector<Upload> all = uploads();
    for (std::size_t n = 0; n < all.size(); ++n) {
      const std::string below = place(GetParam(), all[n], static_cast<int>(n));
      add(below, all[n].text);
      // ann's second upload is her later one.
      std::filesystem::last_write_time(
          dir_ + "/subs/" + below,
          std::filesystem::file_time_type(std::chrono::seconds(1000 + n)));
      files_[all[n].login].push_back(dir_ + "/subs/" + below);
    }
    // What a Mac's zip and an LMS leave beside the uploads.
    add("__MACOSX/._answers.txt", "\x00\x05\x16\x07");
    if (std::string(GetParam()) == "attempts") {
      add("Quiz 1_ann_attempt_2024-03-11-09-30-01.txt",
          "Name: Ann Smith (ann)\nAssignment: Quiz 1\nDate Submitted: "
          "Monday, 11 March 2024\n");
    }
  }
  void TearDown() override { remove_tree(dir_); }
  void add(const std::string& below, const std::string& text) {
    write_file_in(dir_ + "/subs", below, text);
  }
  testing_support::Outcome grade(std::vector<std::string> args) {
    args.insert(
        args.begin(),
        {"--program", program_path(), "--roster", dir_ + "/roster.csv",
         "--roster-column", "SIS Login ID", "--csv", dir_ + "/grades.csv",
         "--gradebook", dir_ + "/book.csv", "--review", dir_ + "/review.csv"});
    args.push_back(dir_ + "/subs");
    return run(kGrade, args);
  }
  // Each student's gradebook cells after the roster's: user_id, grade,
  // percent, file, files, notes (the file holds no comma here).
  std::map<std::string, std::vector<std::string>> book() {
    std::map<std::string, std::vector<std::string>> cells;
    const std::string text = read_file(dir_ + "/book.csv");
    for (const Student& s : kClass) {
      const std::string start = "\"" + s.last + ", " + s.first + "\"," +
                                s.lms_id + "," + s.login + ",A,";
      const auto at = text.find("\r\n" + start);
      if (at == std::string::npos) {
        continue;
      }
      const auto end = text.find("\r\n", at + 2);
      std::string rest =
          text.substr(at + 2 + start.size(), end - at - 2 - start.size());
      std::vector<std::string>& row = cells[s.login];
      for (int i = 0; i < 5; ++i) {
        row.push_back(rest.substr(0, rest.find(',')));
        rest.erase(0, rest.find(',') + 1);
      }
      row.push_back(rest);
    }
    return cells;
  }
  std::string dir_;
  std::map<std::string, std::vector<std::string>> files_;
};

TEST_P(LmsClass, EachStudentGradedFromTheirOwnUpload) {
  // The copy and the friend's ID would pass a phase by chance under the
  // other puzzle only if the two shared a quotation.
  ASSERT_NE(staff::derive_puzzle("ann").quote_index,
            staff::derive_puzzle("gus").quote_index);
  for (const char* other : {"hal", "kai"}) {
    ASSERT_NE(staff::derive_puzzle("ann").quote_index,
              staff::derive_puzzle(other).quote_index);
  }
  const auto outcome = grade({});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto cells = book();
  ASSERT_EQ(cells.size(), std::size(kClass)) << read_file(dir_ + "/book.csv");
  // Grades as written, each from the student's own upload: ann's better
  // file, the others' one; a copy of ann's scores nothing under gus's
  // ID; hal's own answers under ann's ID score in full under his.
  const std::map<std::string, std::pair<std::string, std::size_t>> grades = {
      {"ann", {"60", 1}}, {"bob", {"0", 0}},  {"cy", {"0", 0}},
      {"dee", {"0", 0}},  {"eve", {"0", 0}},  {"gus", {"0", 0}},
      {"hal", {"60", 0}}, {"ivy", {"60", 0}}, {"kai", {"0", 0}},
      {"lou", {"0", 0}}};
  for (const auto& [login, expected] : grades) {
    SCOPED_TRACE(login);
    const std::vector<std::string>& row = cells.at(login);
    EXPECT_EQ(row[1], expected.first);
    EXPECT_EQ(row[3], files_[login][expected.second]);
    EXPECT_EQ(row[5].find("absent"), std::string::npos) << row[5];
  }
  // fay's file is hers, whatever its ID line scores.
  EXPECT_EQ(cells.at("fay")[3], files_["fay"][0]);
  // Only the student who sent nothing is absent.
  EXPECT_EQ(cells.at("jon")[3], "");
  EXPECT_EQ(cells.at("jon")[5], "absent: no file");
  const bool flat = std::string(GetParam()) == "flat names";
  EXPECT_EQ(cells.at("ivy")[5], flat ? "uploaded late" : "");
  // cy's UTF-16 file: the mend says why, not a garbled ID off the roster.
  EXPECT_EQ(cells.at("cy")[5],
            "would score 60 with its form fixed (UTF-16 text)");
  EXPECT_NE(cells.at("hal")[5].find("uploaded by hal, the ID inside is ann; "
                                    "scores 0 as written, 60 under hal's ID"),
            std::string::npos)
      << cells.at("hal")[5];
  EXPECT_NE(outcome.err.find("roster IDs with no file: 1\n  jon\n"),
            std::string::npos)
      << outcome.err;
}

TEST_P(LmsClass, ReviewListsWhatStaffMustDecide) {
  const auto outcome = grade({});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string text = read_file(dir_ + "/review.csv");
  const std::vector<std::string> cases = kinds_and_students(text);
  // gus's upload is ann's file as it stands, and kai's her answers under
  // his ID: each copier is paired with ann, the two files named.
  EXPECT_EQ(cases, (std::vector<std::string>{
                       "copied from,gus; ann",
                       "copied from,kai; ann",
                       "uploaded under another ID,fay; ID:_____",
                       "uploaded under another ID,hal; ann",
                       "form problem a mend fixes,bob",
                       "form problem a mend fixes,cy",
                       "refused,lou",
                       "not an answer file,eve",
                   }))
      << text;
  for (const char* copier : {"gus", "kai"}) {
    EXPECT_NE(text.find("\r\ncopied from," + std::string(copier) + "; ann," +
                        files_[copier][0] + "; " + files_["ann"][1] + ","),
              std::string::npos)
        << text;
  }
  EXPECT_NE(outcome.err.find("to review: 8 cases\n"), std::string::npos)
      << outcome.err;
}

TEST_P(LmsClass, AcceptMendedGradesFormProblemsByTheMendedCopy) {
  const auto outcome = grade({"--accept-mended"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto cells = book();
  for (const char* login : {"bob", "cy"}) {
    SCOPED_TRACE(login);
    EXPECT_EQ(cells.at(login)[1], "60");
    EXPECT_NE(cells.at(login)[5].find("graded by its mended copy"),
              std::string::npos);
  }
  EXPECT_NE(
      read_file(dir_ + "/review.csv").find("form problem a mend fixes,bob,"),
      std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LmsClass,
                         testing::Values("student folders", "flat names",
                                         "submission folders", "attempts"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace

namespace {

// As the staff guide shows it: a Canvas class, the roster exported from
// its gradebook, back into its import.
TEST(LmsClassImport, CanvasTakesItsOwnColumnsAndTheGrade) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/roster.csv", roster_csv());
  std::filesystem::create_directories(dir + "/submissions");
  write_file(dir + "/submissions/smithann_101_5001_answers.txt", key_of("ann"));
  write_file(dir + "/submissions/jonesbob_LATE_102_5002_answers.txt",
             under(key_of("bob"), "ann"));
  const auto outcome =
      run(kGrade,
          {"--program", program_path(), "--roster", dir + "/roster.csv",
           "--roster-column", "SIS Login ID", "--review", dir + "/review.csv",
           "--gradebook", dir + "/book.csv", "--gradebook-format", "canvas",
           "--absent", "blank", dir + "/submissions/"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string book = read_file(dir + "/book.csv");
  EXPECT_EQ(book.substr(0, book.find("\"Park, Cy\"")),
            "Student,ID,SIS Login ID,Section,Quizmaze\r\n"
            "\"Smith, Ann\",101,ann,A,60\r\n"
            "\"Jones, Bob\",102,bob,A,60\r\n");
  EXPECT_NE(book.find("\"Wu, Jon\",110,jon,A,\r\n"), std::string::npos);
  // Nothing names a classmate where students may see it.
  EXPECT_EQ(book.find("uploaded"), std::string::npos);
  EXPECT_NE(read_file(dir + "/review.csv")
                .find("\r\nuploaded under another ID,bob; ann,"),
            std::string::npos);
  remove_tree(dir);
}

}  // namespace

namespace {

TEST(LmsClassImport, RostersThatCannotSayWhoIsWho) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/list.txt", "ann\nbob\n");
  write_file(dir + "/roster.csv", roster_csv());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--roster", dir + "/list.txt", "--gradebook", dir + "/b.csv",
        "--gradebook-format", "canvas"},
       "quizmaze-grade: --gradebook-format canvas needs the roster exported "
       "from the Canvas gradebook: a CSV with its ID, SIS User ID or SIS "
       "Login ID column\n"},
      {{"--roster", dir + "/roster.csv", "--roster-column", "SIS Login ID",
        "--lms-id-column", "Canvas ID"},
       "quizmaze-grade: --lms-id-column: the roster has no column 'Canvas "
       "ID'\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--program", program_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir);
    const auto outcome = run(kGrade, args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
  }
  remove_tree(dir);
}

}  // namespace

namespace {

// A list of logins cannot say whose a file named by LMS user ID is: the
// grader says so, and takes the ID inside.
TEST(LmsClassImport, UploadersTheRosterCannotName) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/list.txt", "ann\nbob\n");
  std::filesystem::create_directories(dir + "/subs");
  write_file(dir + "/subs/smithann_101_5001_answers.txt", key_of("ann"));
  const auto outcome =
      run(kGrade, {"--program", program_path(), "--roster", dir + "/list.txt",
                   "--gradebook", dir + "/book.csv", dir + "/subs"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("quizmaze-grade: 1 file is named as an LMS "
                             "names uploads, but the roster does not name the "
                             "uploader: taken by the ID inside"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(read_file(dir + "/book.csv").find("\r\nann,ANN_____,60,"),
            std::string::npos);
  remove_tree(dir);
}

}  // namespace

namespace {

// A class of two sections, one folder per student: each section counted
// apart, in the summary and on the page, absent students graded 0. The
// section column is Section by default, or the one named.
TEST(LmsClassSections, EachSectionCountedApart) {
  const std::string dir = make_temp_dir();
  std::filesystem::create_directories(dir + "/subs");
  const std::string key = key_of("dee");
  const std::string two_phases =  // the ID, the quotation and the pair
      key.substr(0, key.find('\n', key.find('\n', key.find('\n') + 1) + 1) + 1);
  const std::pair<const char*, std::string> uploads[] = {
      {"ann", key_of("ann")},        // 60
      {"cy", key_of("cy", false)},   // 50
      {"dee", two_phases + "0\n"}};  // 10
  for (const auto& [login, text] : uploads) {
    std::filesystem::create_directories(dir + "/subs/" + login);
    write_file(dir + "/subs/" + login + "/answers.txt", text);
  }
  const std::string students[][2] = {
      {"ann", "A"}, {"bob", "A"}, {"cy", "B"}, {"dee", "B"}, {"eve", "B"}};
  for (const std::string column : {"Section", "Lab"}) {
    SCOPED_TRACE(column);
    std::string roster = "Student,SIS Login ID," + column + "\r\n";
    for (const auto& s : students) {
      roster += "\"" + s[0] + "\"," + s[0] + "," + s[1] + "\r\n";
    }
    write_file(dir + "/roster.csv", roster);
    std::vector<std::string> args = {
        "--program",       program_path(), "--roster", dir + "/roster.csv",
        "--roster-column", "SIS Login ID", "--html",   dir + "/class.html"};
    if (column != "Section") {
      args.insert(args.end(), {"--section-column", "lab"});
    }
    args.push_back(dir + "/subs");
    const auto outcome = run(kGrade, args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // A: 60 and an absent 0; B: 50 (every phase but the secret one), 10
    // and an absent 0.
    EXPECT_NE(outcome.err.find(
                  "by section (absent students graded 0):\n"
                  "  A: 2 students, 1 handed in, 1 absent, 1 passed every "
                  "phase; mean 30.0, median 30\n"
                  "  B: 3 students, 2 handed in, 1 absent, 1 passed every "
                  "phase; mean 20.0, median 10\n"),
              std::string::npos)
        << outcome.err;
    const std::string page = read_file(dir + "/class.html");
    EXPECT_NE(page.find("<tr><td>B</td><td class=\"n\">3</td><td "
                        "class=\"n\">2</td><td class=\"n\">1</td><td "
                        "class=\"n\">1</td><td class=\"n\">20.0</td><td "
                        "class=\"n\">10</td></tr>"),
              std::string::npos)
        << page;
  }
  // Without a section column, no figures by section; a column named that
  // the roster lacks is refused.
  write_file(dir + "/roster.csv", "Student,SIS Login ID\r\nann,ann\r\n");
  const std::vector<std::string> base = {"--program",       program_path(),
                                         "--roster",        dir + "/roster.csv",
                                         "--roster-column", "SIS Login ID"};
  auto args = base;
  args.push_back(dir + "/subs");
  auto outcome = run(kGrade, args);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err.find("by section"), std::string::npos) << outcome.err;
  args = base;
  args.insert(args.end(), {"--section-column", "Lab", dir + "/subs"});
  outcome = run(kGrade, args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(
      outcome.err.find(
          "quizmaze-grade: --section-column: the roster has no column 'Lab'\n"),
      std::string::npos)
      << outcome.err;
  remove_tree(dir);
}

}  // namespace

namespace {

// Uploads that are one file once their form is mended: where the ID inside
// is one uploader's, the others copied it from that student, one case a
// pair naming both files; where it is none of theirs, whose it is stays
// open.
TEST(LmsClassSameFile, CopierAndSourceWhereTheIdSays) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/roster.txt", "ann\nbob\ncy\ndee\neve\n");
  const std::pair<const char*, std::string> uploads[] = {
      {"ann", crlf(key_of("ann"))},  // her own, saved with CRLF
      {"bob", key_of("ann")},        // hers, as it stands
      {"cy", key_of("dee")},         // dee's, who sent nothing
      {"eve", key_of("dee")}};       // the same
  for (const auto& [login, text] : uploads) {
    std::filesystem::create_directories(dir + "/subs/" + login);
    write_file(dir + "/subs/" + login + "/answers.txt", text);
  }
  const auto outcome =
      run(kGrade, {"--program", program_path(), "--roster", dir + "/roster.txt",
                   "--review", dir + "/review.csv", dir + "/subs"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string text = read_file(dir + "/review.csv");
  EXPECT_EQ(kinds_and_students(text),
            (std::vector<std::string>{
                "copied from,bob; ann",
                "one file for several students,cy; eve",
                "uploaded under another ID,cy; dee",
                "uploaded under another ID,eve; dee",
                "form problem a mend fixes,ann",
            }))
      << text;
  EXPECT_NE(
      text.find("\r\ncopied from,bob; ann," + dir + "/subs/bob/answers.txt; " +
                dir + "/subs/ann/answers.txt,"),
      std::string::npos)
      << text;
  remove_tree(dir);
}

// A link is never read, so a student whose only upload is one is graded 0
// and left for staff to decide.
TEST(LmsClassLink, AnUploadThatIsALinkIsForReview) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/roster.txt", "ann\ndee04\n");
  std::filesystem::create_directories(dir + "/subs/ann");
  std::filesystem::create_directories(dir + "/subs/dee04");
  std::filesystem::create_directories(dir + "/keys");
  write_file(dir + "/subs/ann/answers.txt", key_of("ann"));
  write_file(dir + "/keys/DEE04___.txt", key_of("dee04"));
  ASSERT_EQ(symlink("../../keys/DEE04___.txt",
                    (dir + "/subs/dee04/answers.txt").c_str()),
            0);
  const auto outcome =
      run(kGrade, {"--program", program_path(), "--roster", dir + "/roster.txt",
                   "--review", dir + "/review.csv", dir + "/subs"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(dir + "/review.csv"),
            std::string("kind,students,files,evidence,choice\r\n") +
                "link not followed,dee04," + dir +
                "/subs/dee04/answers.txt,\"uploaded a symbolic link to "
                "../../keys/DEE04___.txt, not followed\",\"graded 0; look at "
                "where it points, and ask the student for the file "
                "itself\"\r\n");
  EXPECT_NE(outcome.err.find("to review: 1 case\n  1 link not followed\n"),
            std::string::npos)
      << outcome.err;
  remove_tree(dir);
}

}  // namespace
