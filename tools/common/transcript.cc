#include "common/transcript.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/run_end.h"

namespace staff {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
  }
  return lines;
}

// Why a refused run was refused: its own message.
std::string refusal(const RunOutput& run) {
  for (const auto line : lines_of(run.out)) {
    if (line.find("' is a userID and must be max 8 characters") !=
        std::string_view::npos) {
      return std::string(line);
    }
  }
  for (const auto line : lines_of(run.err)) {
    if (!line.starts_with("!! ")) {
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
  for (const auto line : lines_of(run.out)) {
    int number = 0;
    int denominator = 0;
    if (line.starts_with("UserID '") && line.size() >= 16 &&
        line.substr(16).starts_with("' accepted: hash value = ")) {
      row.user_id = std::string(line.substr(8, 8));
    } else if (line.starts_with("PHASE ") && line.size() > 7 &&
               line[6] >= '1' && line[6] <= '7' && line[7] == ':') {
      last_phase = line[6] - '0';
    } else if (line == "ASM Assimilated") {
      completed = true;
    } else if (line.starts_with("Failure: ") && !failed) {
      failed = true;
      row.failure_message = std::string(line.substr(9));
    } else if (line.starts_with("FAILURE: ")) {
      // The secret phase's own wrong-answer line; a signal report before
      // or after it is the message that counts.
      secret_failed = true;
      if (!failed) {
        row.failure_message = std::string(line.substr(9));
      }
    } else if (line.starts_with("RESULTS: ") &&
               std::sscanf(std::string(line).c_str(), "RESULTS: %d / %d",
                           &number, &denominator) == 2) {
      has_results = true;
      row.score = number;
    }
  }
  std::string io_error;
  for (const auto line : lines_of(run.err)) {
    if (line.starts_with("!! No more input")) {
      ++row.warnings;
    } else if (line.starts_with("quizmaze: cannot ") && io_error.empty()) {
      io_error = line;
    }
  }
  row.exit_status = run.status;
  row.phases_passed = completed ? 7 : (last_phase > 0 ? last_phase - 1 : 0);
  std::int32_t phase_points = 0;
  for (int phase = 1; phase <= row.phases_passed; ++phase) {
    phase_points += points[phase];
  }
  if (has_results && row.score - phase_points == 10) {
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
