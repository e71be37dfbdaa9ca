#ifndef QUIZMAZE_TOOLS_GRADE_REVIEW_H_
#define QUIZMAZE_TOOLS_GRADE_REVIEW_H_

#include <cstdio>
#include <string>
#include <vector>

#include "grade/gradebook.h"

// The cases staff must decide, one a row, each naming the students, the
// files, the evidence and the choice to make: a grade the tool cannot
// settle alone.
namespace grade {

// In the order they are listed.
enum class ReviewKind {
  kCopied,           // passes further under another roster ID
  kSameFile,         // one file (after mending its form) for several students
  kUnderAnotherId,   // uploaded by one student with another's ID inside
  kMended,           // a form problem that a mend fixes
  kRefused,          // the program refused the student's file
  kNotAnswerFile,    // the student handed in no answer file
  kLinkNotFollowed,  // the student's upload is a symbolic link
};
inline constexpr const char* kReviewKindNames[] = {
    "copied from",
    "one file for several students",
    "uploaded under another ID",
    "form problem a mend fixes",
    "refused",
    "not an answer file",
    "link not followed"};

struct ReviewCase {
  ReviewKind kind;
  std::vector<std::string> students;  // as the roster spells them
  std::vector<std::string> files;
  std::string evidence;
  std::string choice;
};

// The cases of a graded batch, by kind, then in roster order of the
// first student named. `grades` are
// grades_of(roster, batch, options).
std::vector<ReviewCase> review_cases(const std::vector<Student>& roster,
                                     const Submissions& batch,
                                     const BookOptions& options,
                                     const std::vector<Grade>& grades);

// The review list as CSV: kind, students, files, evidence, choice.
inline constexpr char kReviewHeader[] = "kind,students,files,evidence,choice";
std::string review_csv(const std::vector<ReviewCase>& cases);

// "to review: N cases" with the count of each kind, for the summary.
void write_review_count(const std::vector<ReviewCase>& cases, std::FILE* out);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_REVIEW_H_
