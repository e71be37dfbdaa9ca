#ifndef QUIZMAZE_TOOLS_GRADE_REPORT_H_
#define QUIZMAZE_TOOLS_GRADE_REPORT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grade/runner.h"

// One graded answer file: what its run shows and what its bytes show.
namespace grade {

// The first six are endings of a run; the rest are files never run.
enum class Outcome {
  kCompleted,
  kFailed,
  kRefused,
  kTimeout,
  kCrashed,
  kIoError,
  kUnreadable,
  kSkipped,
  kNotRun,
  kNotAnswerFile,  // set aside: a PDF, an editor's backup, a hidden file
};
inline constexpr std::array<const char*, 10> kOutcomeNames = {
    "completed", "failed",     "refused", "timeout", "crashed",
    "io error",  "unreadable", "skipped", "not run", "not an answer file"};
inline constexpr std::size_t kRunOutcomes = 6;

// Whether `outcome` is a grade: the program ran and ended.
inline bool was_run(Outcome outcome) {
  return static_cast<std::size_t>(outcome) < kRunOutcomes;
}

// The secret phase: passed, never reached, or reached and failed.
enum class Secret { kNo, kYes, kFailed };

struct Row {
  std::string path;
  std::string user_id;  // as the program accepted it; empty if it did not
  std::int32_t score = 0;
  int phases_passed = 0;
  Secret secret = Secret::kNo;
  int failed_phase = 0;  // 1 to 7, 0 for none
  std::string failure_message;
  int warnings = 0;  // no-more-input warnings
  int exit_status = -1;
  Outcome outcome = Outcome::kFailed;
  std::vector<std::string> notes;
  bool folder = false;  // the path is a folder that could not be read
  // A check beside the run (the form, the roster) could not be made: the
  // note says which, and the exit status that the batch is not whole.
  bool unchecked = false;
};

// Fills the run's fields of `row` from what the program wrote and how it
// ended. `limit_seconds` goes into the note of a run that timed out.
void read_run(const RunOutput& run, double limit_seconds, Row& row);

// What the tool reads of an answer file itself.
struct FileBytes {
  bool regular = false;
  std::string error;  // why it could not be read; empty if it could
  int error_number = 0;
  std::uint64_t size = 0;
  std::string head;  // the whole file, or its first kReadCap bytes
  char last = '\0';  // the file's last byte
};
inline constexpr std::size_t kReadCap = 1 << 20;

FileBytes read_bytes(const std::string& path);

// Notes on the bytes: CRLF endings, a byte-order mark, a missing final
// newline, an empty, binary or very large file.
void note_bytes(const FileBytes& bytes, Row& row);

// `text` made valid UTF-8 for the CSV, one to one: each byte that is not
// part of a valid sequence, and each control byte but tab, is written as
// \xNN, and a backslash as \\.
std::string printable(std::string_view text);

// `text` as one CSV cell: printable, guarded against formulas and quoted
// when it must be.
std::string csv_field(std::string_view text);

// The CSV header line and one row's line, quoted as RFC 4180 asks. A text
// cell that a spreadsheet would take for a formula (one that begins with
// =, +, -, @, tab or CR, or with quotes and then one of these) is quoted
// with a ' before it.
std::string csv_header();
std::string csv_line(const Row& row);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_REPORT_H_
