#ifndef QUIZMAZE_TOOLS_GRADE_SECTIONS_H_
#define QUIZMAZE_TOOLS_GRADE_SECTIONS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "grade/gradebook.h"

// A class taught in sections, each section's students counted apart, for
// the staff who teach it.
namespace grade {

struct Section {
  std::string name;  // as the roster spells it; empty for no section
  std::size_t students = 0;
  std::size_t absent = 0;
  std::size_t passed_all = 0;  // graded the points of all seven phases
  double mean = 0;             // of the grades, absent students as 0
  double median = 0;
};

// Each section of `roster`, in the order the roster first names it, from
// the students' grades (grades_of() the roster).
std::vector<Section> sections_of(const std::vector<Student>& roster,
                                 const std::vector<Grade>& grades);

// "by section:" and a line per section, for the summary.
void write_sections(const std::vector<Section>& sections, std::FILE* out);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_SECTIONS_H_
