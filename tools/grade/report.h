#ifndef QUIZMAZE_TOOLS_GRADE_REPORT_H_
#define QUIZMAZE_TOOLS_GRADE_REPORT_H_

#include <string>
#include <string_view>

#include "common/escape.h"
#include "common/runner.h"
#include "common/submission.h"
#include "common/transcript.h"

// One graded answer file: what its run shows and what its bytes show.
namespace grade {

// The grader's rows are the runs both tools read, of the files both read.
using staff::csv_field;
using staff::FileBytes;
using staff::kOutcomeNames;
using staff::kReadCap;
using staff::kRunOutcomes;
using staff::Outcome;
using staff::printable;
using staff::read_bytes;
using staff::read_run;
using staff::Row;
using staff::RunOutput;
using staff::Secret;
using staff::was_run;

inline constexpr char kBinaryNote[] = "binary file";

// Notes on the bytes: CRLF endings, a byte-order mark, a missing final
// newline, an empty, binary or very large file.
void note_bytes(const FileBytes& bytes, Row& row);

// The CSV header line and one row's line, quoted as RFC 4180 asks. A text
// cell that a spreadsheet would take for a formula (one that begins with
// =, +, -, @, tab or CR, or with quotes and then one of these) is quoted
// with a ' before it.
// Every grades CSV begins so, whichever version wrote it.
inline constexpr std::string_view kCsvSignature =
    "path,user_id,score,phases_passed,";
std::string csv_header();
std::string csv_line(const Row& row);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_REPORT_H_
