// Whose upload each file is, by the names LMS downloads give them.

#include "grade/uploads.h"

#include <gtest/gtest.h>

#include "grade/owners.h"
#include "tools/tool_paths.h"

namespace {

using grade::Layout;
using grade::Outcome;
using grade::Row;
using tools_test::notes_of;

TEST(Uploads, NamesOfEachLayout) {
  struct Case {
    std::string name;
    bool folder;  // a folder right below the one named, or a file's name
    Layout layout;
    std::string key;
    bool late;
  };
  const Case cases[] = {
      // Flat: name_[LATE_]userid_submissionid_original.
      {"smithjane_48213_9930412_answers.txt", false, Layout::kFlatName, "48213",
       false},
      {"smithjane_LATE_48213_9930412_answers.txt", false, Layout::kFlatName,
       "48213", true},
      {"smithjane_late_48213_9930412_my_answers-1.txt", false,
       Layout::kFlatName, "48213", true},
      {"smithjane_48213_answers.txt", false, Layout::kNone, "", false},
      {"smithjane_48213_9930412_", false, Layout::kNone, "", false},
      {"notes_week_3.txt", false, Layout::kNone, "", false},
      // Submission folders, and their names put before the file's.
      {"Jane Smith_2041_assignsubmission_file_", true,
       Layout::kSubmissionFolder, "2041", false},
      {"Jane Smith_2041_assignsubmission_file_answers.txt", false,
       Layout::kSubmissionFolder, "2041", false},
      {"Jane_assignsubmission_file_", true, Layout::kStudentFolder,
       "Jane_assignsubmission_file_", false},
      // Attempts: assignment_username_attempt_timestamp[_original].
      {"Quiz_1_jsmith_attempt_2024-03-11-09-30-05_answers.txt", false,
       Layout::kAttempt, "Quiz_1_jsmith", false},
      {"Quiz_1_jsmith_attempt_2024-03-11-09-30-05.txt", false, Layout::kAttempt,
       "Quiz_1_jsmith", false},
      {"Quiz_jsmith_attempt_2024-3-11-09-30-05.txt", false, Layout::kNone, "",
       false},
      // Anything else in a folder may be a student's folder.
      {"jsmith", true, Layout::kStudentFolder, "jsmith", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const grade::Upload upload = c.folder ? grade::upload_of_folder(c.name)
                                          : grade::upload_of_name(c.name);
    EXPECT_EQ(upload.layout, c.layout);
    EXPECT_EQ(upload.key, c.key);
    EXPECT_EQ(upload.late, c.late);
  }
}

grade::Student student(const std::string& id, const std::string& lms_id) {
  grade::Student s;
  s.id = id;
  s.normalised = grade::normalised_id(id);
  s.lms_id = lms_id;
  return s;
}

TEST(Uploads, StudentsByLmsIdOrAnySpellingOfTheirId) {
  const std::vector<grade::Student> roster = {student("jsmith", "48213"),
                                              student("j_smith", "48214"),
                                              student("Quiz_1", "")};
  const grade::StudentIndex index = grade::index_students(roster);
  const struct {
    grade::Upload upload;
    std::size_t student;
  } cases[] = {
      {{Layout::kFlatName, "48213", false}, 0},
      {{Layout::kFlatName, "99999", false}, grade::kNoStudent},
      {{Layout::kStudentFolder, "JSMITH", false}, 0},
      {{Layout::kStudentFolder, "jsmith__", false}, 0},
      // The shortest tail that names a student is the username, whatever
      // the assignment's name holds.
      {{Layout::kAttempt, "Quiz_1_jsmith", false}, 0},
      {{Layout::kAttempt, "Quiz_1_j_smith", false}, 1},
      {{Layout::kAttempt, "Quiz_1_nobody", false}, grade::kNoStudent},
      {{Layout::kNone, "jsmith", false}, grade::kNoStudent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upload.key);
    EXPECT_EQ(grade::find_student(index, c.upload), c.student);
  }
}

Row row(const std::string& path, const std::string& id,
        Outcome outcome = Outcome::kFailed) {
  Row r;
  r.path = path;
  r.user_id = id;
  r.outcome = outcome;
  return r;
}

// Each layout, with files whose ID inside is no help: refused (empty ID),
// empty (all underscores), a classmate's ID, an `ID: login` first line.
TEST(Uploads, OwnersByEachLayout) {
  const std::vector<grade::Student> roster = {
      student("ann", "101"), student("bob", "102"), student("cy", "103")};
  const struct {
    const char* layout;
    std::vector<std::string> paths;
  } layouts[] = {
      {"flat names",
       {"subs/annann_101_9001_answers.txt",
        "subs/bobbob_LATE_102_9002_answers.txt",
        "subs/cycy_103_9003_answers.txt", "subs/cycy_103_9004_copy.txt"}},
      {"submission folders",
       {"subs/Ann Ann_101_assignsubmission_file_/answers.txt",
        "subs/Bob Bob_102_assignsubmission_file_/answers.txt",
        "subs/Cy Cy_103_assignsubmission_file_/answers.txt",
        "subs/Cy Cy_103_assignsubmission_file_/copy.txt"}},
      {"attempts",
       {"subs/Quiz_ann_attempt_2024-03-11-09-30-05_answers.txt",
        "subs/Quiz_bob_attempt_2024-03-11-09-30-06_answers.txt",
        "subs/Quiz_cy_attempt_2024-03-11-09-30-07_answers.txt",
        "subs/Quiz_cy_attempt_2024-03-11-09-30-08_copy.txt"}},
      {"student folders",
       {"subs/ann/answers.txt", "subs/bob/answers.txt", "subs/cy/answers.txt",
        "subs/cy/copy.txt"}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.layout);
    std::vector<Row> rows = {
        row(layout.paths[0], "", Outcome::kRefused),
        row(layout.paths[1], grade::kNoId),
        row(layout.paths[2], "ID:_____"),
        row(layout.paths[3], "ANN_____"),
    };
    const grade::Owners owners = grade::owners(rows, {"subs"}, roster);
    EXPECT_EQ(owners.ids, (std::vector<std::string>{"ANN_____", "BOB_____",
                                                    "CY______", "CY______"}));
    EXPECT_EQ(owners.uploaders, (std::vector<std::size_t>{0, 1, 2, 2}));
    const bool flat = layout.paths[1].find("_LATE_") != std::string::npos;
    EXPECT_EQ(notes_of(rows)[1], flat ? grade::kLateNote : "");
  }
}

// One folder per student: a file named as an LMS would name another's
// upload stays its folder's student's.
TEST(Uploads, AStudentsFolderOutweighsTheNamesInIt) {
  const std::vector<grade::Student> roster = {student("ann", "101"),
                                              student("bob", "102")};
  std::vector<Row> rows = {
      row("subs/ann/answers.txt", "ANN_____"),
      row("subs/bob/annann_101_9001_answers.txt", "ANN_____"),
  };
  const grade::Owners owners = grade::owners(rows, {"subs"}, roster);
  EXPECT_EQ(owners.ids, (std::vector<std::string>{"ANN_____", "BOB_____"}));
}

TEST(Uploads, SharedIdsAreOtherStudentsFilesOnly) {
  const std::vector<grade::Student> roster = {student("ann", ""),
                                              student("bob", "")};
  std::vector<Row> rows = {
      row("subs/ann/a.txt", "ANN_____"),  // a resubmission of her own
      row("subs/ann/b.txt", "ANN_____"),
      row("subs/ann/e.txt", grade::kNoId),  // empty, as is bob's
      row("subs/bob/e.txt", grade::kNoId),
      row("subs/bob/x.txt", "BOB_____"),
      row("subs/bob/y.txt", "ZED_____"),  // on no roster, as is the next
      row("loose/y.txt", "ZED_____"),     // whose owner is unknown
  };
  const grade::Owners owners = grade::owners(rows, {"subs", "loose"}, roster);
  grade::note_shared_ids(rows, owners);
  const std::string shared = grade::kSharedIdNote;
  EXPECT_EQ(notes_of(rows),
            (std::vector<std::string>{"", "", "", "", "", shared, shared}));
}

}  // namespace
