#ifndef QUIZMAZE_TOOLS_GRADE_RESULTS_JSON_H_
#define QUIZMAZE_TOOLS_GRADE_RESULTS_JSON_H_

#include <string>
#include <string_view>

#include "grade/report.h"

namespace grade {

// The result of one graded file as course autograding platforms read it
// (results.json): the score out of `max_points`, one test per phase and
// one for the secret phase with the failure message on the failing one,
// and what students may see. The secret phase is hidden from students who
// never reached it.
inline constexpr std::string_view kResultsSignature = "{\n  \"score\": ";
// `preface` is said first: which file was graded, whose ID it plays.
std::string results_json(const Row& row, int max_points,
                         const std::string& preface = "");

// The results of an upload with nothing to grade: no points, and
// `message` saying why.
std::string no_answer_results_json(const std::string& message, int max_points);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_RESULTS_JSON_H_
