#include "common/transcript.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/run_end.h"
#include "phases/phases.h"

namespace staff {
namespace {

// The program's lines that tell how a run went, as it prints them: the
// ID it accepted (identity/setup.cc), each phase's banner and the end of
// a full pass (driver/main.cc), the failure report and the results line
// (driver/run_end.cc), the secret phase's wrong answer (phases/secret.cc),
// and on standard error an answer not there and a file it could not read
// or write (input/answer_store.cc, driver/run_end.cc). Read with the C
// library's scanner; the formats end in %n, set once all of it matched.
constexpr char kAccepted[] = "UserID '%8c' accepted: hash value = %*d%n";
constexpr char kBanner[] = "PHASE%*1[ ]%1[1-7]%*1[:]%n";
constexpr std::string_view kCompleted = "ASM Assimilated";
constexpr std::string_view kFailure = "Failure: ";
constexpr std::string_view kSecretFailure = "FAILURE: ";
constexpr char kResults[] = "RESULTS: %d / %d points%n";
constexpr std::string_view kNoMoreInput = "!! No more input";
constexpr std::string_view kWarning = "!! ";
constexpr std::string_view kCannot = "quizmaze: cannot ";
// The refusal of an ID too long (identity/setup.cc).
constexpr std::string_view kIdTooLong =
    "' is a userID and must be max 8 characters";

// A format's text before its first conversion or blank, which the scanner
// matches exactly: a line that does not start with it cannot match. Most
// lines are none of the scanned ones; this spares the scanner them.
constexpr std::string_view start_of(std::string_view format) {
  return format.substr(0, format.find_first_of("% \t\n"));
}
constexpr std::string_view kAcceptedStart = start_of(kAccepted);
constexpr std::string_view kBannerStart = start_of(kBanner);
constexpr std::string_view kResultsStart = start_of(kResults);

// Takes the first line of `rest`, without its newline, into `line`; false
// once nothing is left. Lines are read in place: a run's transcript is
// read for every file graded.
bool take_line(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) {
    return false;
  }
  const auto end = rest.find('\n');
  line = rest.substr(0, end);
  rest =
      end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return true;
}

// Why a refused run was refused: its own message.
std::string refusal(const RunOutput& run) {
  for (std::string_view rest = run.out, line; take_line(rest, line);) {
    if (line.find(kIdTooLong) != std::string_view::npos) {
      return std::string(line);
    }
  }
  for (std::string_view rest = run.err, line; take_line(rest, line);) {
    if (!line.starts_with(kWarning)) {
      return std::string(line);
    }
  }
  return "";
}

}  // namespace

void read_run(const RunOutput& run, double limit_seconds, Row& row) {
  int last_phase = 0;
  bool completed = false;
  bool has_results = false;
  bool failed = false;
  bool secret_failed = false;
  // The banners' lines, of which only the last that scans counts: most
  // runs print seven, and scanning each is most of the reading.
  std::vector<std::string_view> banners;
  banners.reserve(7);  // one a phase
  std::string line;    // a line ended by a NUL, for the scanner
  const auto terminated = [&line](std::string_view text) {
    line.assign(text);
    return line.c_str();
  };
  for (std::string_view rest = run.out, line_view;
       take_line(rest, line_view);) {
    char id[9] = {};
    int number = 0;
    int denominator = 0;
    int end = -1;
    if (line_view.starts_with(kAcceptedStart) &&
        std::sscanf(terminated(line_view), kAccepted, id, &end) == 1 &&
        end > 0) {
      row.user_id = id;
    } else if (line_view.starts_with(kBannerStart)) {
      banners.push_back(line_view);  // starts as no other line does
    } else if (line_view == kCompleted) {
      completed = true;
    } else if (line_view.starts_with(kFailure) && !failed) {
      failed = true;
      row.failure_message = line_view.substr(kFailure.size());
    } else if (line_view.starts_with(kSecretFailure)) {
      // The secret phase's own wrong-answer line; a signal report before
      // or after it is the message that counts.
      secret_failed = true;
      if (!failed) {
        row.failure_message = line_view.substr(kSecretFailure.size());
      }
    } else if (line_view.starts_with(kResultsStart) &&
               std::sscanf(terminated(line_view), kResults, &number,
                           &denominator, &end) == 2 &&
               end > 0) {
      has_results = true;
      row.score = number;
    }
  }
  for (auto banner = banners.rbegin(); banner != banners.rend(); ++banner) {
    char phase[2] = {};
    int end = -1;
    if (std::sscanf(terminated(*banner), kBanner, phase, &end) == 1 &&
        end > 0) {
      last_phase = phase[0] - '0';
      break;
    }
  }
  std::string io_error;
  for (std::string_view rest = run.err, err_line; take_line(rest, err_line);) {
    if (err_line.starts_with(kNoMoreInput)) {
      ++row.warnings;
    } else if (err_line.starts_with(kCannot) && io_error.empty()) {
      io_error = err_line;
    }
  }
  row.exit_status = run.status;
  row.phases_passed = completed ? 7 : (last_phase > 0 ? last_phase - 1 : 0);
  std::int32_t phase_points = 0;
  for (int phase = 1; phase <= row.phases_passed; ++phase) {
    phase_points += points[phase];
  }
  if (has_results && row.score - phase_points == phases::kSecretPoints) {
    row.secret = Secret::kYes;
  } else if (secret_failed) {
    row.secret = Secret::kFailed;
  }
  if (failed && !completed && last_phase > 0) {
    row.failed_phase = last_phase;
  }
  if (run.timed_out) {
    row.outcome = Outcome::kTimeout;
    char note[64];
    std::snprintf(note, sizeof note, "no result within %g s", limit_seconds);
    row.notes.push_back(note);
  } else if (run.term_signal != 0) {
    row.outcome = Outcome::kCrashed;
    const char* name = sigabbrev_np(run.term_signal);
    row.notes.push_back("killed by signal " + std::to_string(run.term_signal) +
                        " (SIG" + (name == nullptr ? "?" : name) + ")");
  } else if (run.status == 1) {
    row.outcome = Outcome::kRefused;
    row.failure_message = refusal(run);
  } else if (run.status == 2) {
    // The program could not read the answers or write the results: the
    // run says nothing of the student's work.
    row.outcome = Outcome::kIoError;
    row.notes.push_back(io_error.empty() ? "exit status 2" : io_error);
  } else if (run.status != 0) {
    row.outcome = Outcome::kCrashed;
    row.notes.push_back("unexpected exit status");
  } else {
    row.outcome = completed ? Outcome::kCompleted : Outcome::kFailed;
    if (!has_results) {
      row.notes.push_back("no results line");
    }
  }
}

}  // namespace staff
