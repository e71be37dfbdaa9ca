#ifndef QUIZMAZE_TOOLS_GRADE_GRADEBOOK_H_
#define QUIZMAZE_TOOLS_GRADE_GRADEBOOK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_end.h"
#include "grade/owners.h"
#include "grade/report.h"
#include "grade/uploads.h"

// One grade per student, in roster order, as a course's gradebook takes it.
namespace grade {

enum class Pick { kBest, kLatest };

// The import layouts written: the tool's own, and each LMS's.
enum class BookFormat { kPlain, kCanvas, kMoodle, kBlackboard };

struct BookOptions {
  Pick pick = Pick::kBest;
  int max_points = max_score;
  BookFormat format = BookFormat::kPlain;
  std::string assignment = "Quizmaze";  // the LMS's grade column
  bool absent_blank = false;            // or 0
  bool cap = false;                     // grades above max_points
  bool accept_mended = false;           // form problems by the mended copy
  std::vector<std::string> header;      // the roster's, empty for a list
};

// What the gradebook is built from: the rows, whose each is (owners()) and
// each file's modification time in nanoseconds.
struct Submissions {
  const std::vector<Row>* rows = nullptr;
  Owners owners;
  std::vector<std::int64_t> modified;
};

// The modification time of each row's file, 0 where it cannot be had.
std::vector<std::int64_t> modification_times(const std::vector<Row>& rows);

inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// One student's grade.
struct Grade {
  bool absent = true;
  std::int32_t grade = 0;
  std::size_t chosen = kNoRow;  // the row it came from, if any
  std::size_t files = 0;        // how many rows are the student's
  bool mended = false;          // graded by the mended copy
  bool ungraded = false;        // a roster line with a problem: no grade
  std::vector<std::string> notes;
};

// The grade of each student. Of several files `pick` chooses the best score
// (ties: the latest) or the latest modified (ties: the best); files that
// were not graded (not answer files, unreadable ones) are chosen only when
// there is nothing else. A file whose ID is not its uploader's scores what
// it scores under the uploader's ID; with accept_mended, a file that a
// mend of its form makes score more scores that, marked on the row. A
// student with a problem gets no grade, the problem in the notes.
std::vector<Grade> grades_of(const std::vector<Student>& roster,
                             const Submissions& batch,
                             const BookOptions& options);

// The gradebook in options.format:
//  - plain: the roster's columns (roster_id for a list), then user_id,
//    grade, percent of max_points, file, files and notes;
//  - canvas: the roster's Student, ID, SIS User ID, SIS Login ID,
//    Integration ID and Section, then a column named options.assignment;
//  - moodle: the roster's First name, Last name, Username, ID number and
//    Email address (or its ID column), then options.assignment;
//  - blackboard: every cell quoted, the roster's Last Name, First Name,
//    Username and Student ID (Username at least), then
//    "ASSIGNMENT [Total Pts: MAX Score]", or options.assignment as it is
//    when it holds a column ID ("... |123").
// The LMS layouts hold no notes: an LMS may show any column to students,
// and notes name other students.
std::string gradebook_csv(const std::vector<Student>& roster,
                          const Submissions& batch, const BookOptions& options);

// How the plain gradebook of a roster that is a list begins.
inline constexpr std::string_view kGradebookSignature =
    "roster_id,user_id,grade,percent,";

// The gradebook's header line: every gradebook of these options starts so.
std::string gradebook_header(const BookOptions& options);

// Why the roster cannot make a gradebook of options.format, or empty.
std::string gradebook_problem(const BookOptions& options);

// Lists roster lines that get no grade, roster IDs with no file, and graded
// files whose student is on no roster, for the end of the summary.
void write_unmatched(const std::vector<Student>& roster,
                     const Submissions& batch, std::FILE* out);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_GRADEBOOK_H_
