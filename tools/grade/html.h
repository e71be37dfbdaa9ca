#ifndef QUIZMAZE_TOOLS_GRADE_HTML_H_
#define QUIZMAZE_TOOLS_GRADE_HTML_H_

#include <string>
#include <string_view>
#include <vector>

#include "grade/figures.h"
#include "grade/report.h"
#include "grade/review.h"
#include "grade/sections.h"

namespace grade {

// What a roster adds to the page: the class counted by students.
struct ClassView {
  const std::vector<Student>* roster = nullptr;
  const std::vector<Grade>* grades = nullptr;  // grades_of() the roster
  const std::vector<ReviewCase>* review = nullptr;
  // The figures of each section, when the roster names them; may be null.
  const std::vector<Section>* sections = nullptr;
};

// One self-contained page of the batch: the outcome counts, the score
// histogram and the phase funnel as inline SVG, the commonest failures
// (with their phase) and notes, and every row in a table that sorts by any
// column. With `course`, first the students: how many, absent ones
// included once each, and their grades' mean and median, then the review
// queue, the absent list, each section's figures if the roster names
// sections, and a table of students beside the files'. It
// fetches nothing: no scripts, styles or fonts from elsewhere.
inline constexpr std::string_view kPageSignature = "<!DOCTYPE html>";
std::string html_page(const std::vector<Row>& rows, const Figures& figures,
                      const ClassView* course = nullptr);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_HTML_H_
