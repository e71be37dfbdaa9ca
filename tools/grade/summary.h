#ifndef QUIZMAZE_TOOLS_GRADE_SUMMARY_H_
#define QUIZMAZE_TOOLS_GRADE_SUMMARY_H_

#include <cstdio>
#include <vector>

#include "grade/figures.h"
#include "grade/report.h"

namespace grade {

// Writes the batch's summary from its figures: outcomes, the paths that
// could not be read or run, then for the files that ran the mean and
// median score, a histogram of scores, how many passed each phase and IDs
// claimed by several files.
void write_summary(const std::vector<Row>& rows, const Figures& figures,
                   std::FILE* out);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_SUMMARY_H_
