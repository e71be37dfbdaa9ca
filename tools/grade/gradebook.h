#ifndef QUIZMAZE_TOOLS_GRADE_GRADEBOOK_H_
#define QUIZMAZE_TOOLS_GRADE_GRADEBOOK_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "grade/owners.h"
#include "grade/report.h"

// One grade per student, in roster order, as a course's gradebook takes it.
namespace grade {

enum class Pick { kBest, kLatest };

struct Student {
  std::string id;          // as on the roster
  std::string normalised;  // as the program keeps it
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

// The gradebook CSV: a header, then for each student the roster ID, the
// normalised ID, the grade, the grade as a percentage of `max_points`, the
// file it came from, how many files the student handed in and notes. Of
// several files `pick` chooses the best score (ties: the latest) or the
// latest modified (ties: the best); files that were not graded (not answer
// files, unreadable ones) are chosen only when there is nothing else. An absent
// student whose folder holds files under other IDs is told so.
inline constexpr std::string_view kGradebookSignature =
    "roster_id,user_id,grade,percent,";
std::string gradebook_csv(const std::vector<Student>& roster,
                          const Submissions& batch, Pick pick, int max_points);

// Lists roster IDs with no file, and graded files whose student is on no
// roster, for the end of the summary.
void write_unmatched(const std::vector<Student>& roster,
                     const Submissions& batch, std::FILE* out);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_GRADEBOOK_H_
