#ifndef QUIZMAZE_TOOLS_GRADE_HTML_H_
#define QUIZMAZE_TOOLS_GRADE_HTML_H_

#include <string>
#include <string_view>
#include <vector>

#include "grade/figures.h"
#include "grade/report.h"

namespace grade {

// One self-contained page of the batch: the outcome counts, the score
// histogram and the phase funnel as inline SVG, the commonest failures and
// notes, and every row in a table that sorts by any column. It fetches
// nothing: no scripts, styles or fonts from elsewhere.
std::string html_page(const std::vector<Row>& rows, const Figures& figures);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_HTML_H_
