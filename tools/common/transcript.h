#ifndef QUIZMAZE_TOOLS_COMMON_TRANSCRIPT_H_
#define QUIZMAZE_TOOLS_COMMON_TRANSCRIPT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/place.h"
#include "common/runner.h"

// What one run of the program shows, read from what it wrote and how it
// ended: the grader's row of a file, and what --diagnose starts from.
namespace staff {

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
inline constexpr std::array<const char*, 3> kSecretNames = {"no", "yes",
                                                            "failed"};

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
  Place place;                // where the file was found and opened
  std::int64_t modified = 0;  // its modification time, in nanoseconds
  // What a copy with its form fixed scores, where that is more; -1 if not.
  std::int32_t mended_score = -1;
  // A digest of the file's bytes with its form fixed, 0 for an empty or
  // blank file or one not read whole: the same file handed in twice.
  std::uint64_t digest = 0;
  bool folder = false;  // the path is a folder that could not be read
  // The ID as read is garbled by the file's form (UTF-16, a byte-order
  // mark), which a note on the mend explains: it is no one's ID.
  bool id_garbled = false;
  // A check beside the run (the form, the roster) could not be made: the
  // note says which, and the exit status that the batch is not whole.
  bool unchecked = false;
};

// How the program's report of a caught signal begins: no verdict on the
// answers.
inline constexpr std::string_view kSignalMessage = "Fatal signal ";

// Fills the run's fields of `row` from what the program wrote and how it
// ended. `limit_seconds` goes into the note of a run that timed out.
void read_run(const RunOutput& run, double limit_seconds, Row& row);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_TRANSCRIPT_H_
