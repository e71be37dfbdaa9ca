#include "grade/results_json.h"

#include "common/escape.h"
#include "driver/run_end.h"
#include "phases/phases.h"

namespace grade {
namespace {

std::string test_json(const std::string& name, int number, std::int32_t score,
                      std::int32_t max, const std::string& output,
                      bool visible) {
  std::string text =
      "    {\"name\": " + staff::json_string(name) + ", \"number\": \"" +
      std::to_string(number) + "\", \"score\": " + std::to_string(score) +
      ", \"max_score\": " + std::to_string(max) + ", \"status\": \"" +
      (score == max ? "passed" : "failed") + "\"";
  if (!output.empty()) {
    text += ", \"output\": " + staff::json_string(output);
  }
  return text + ", \"visibility\": \"" + (visible ? "visible" : "hidden") +
         "\"}";
}

// What the whole submission shows: the score, how the run ended and the
// row's notes (a form to fix, a file that is not an answer file).
std::string overall(const Row& row, int max_points) {
  std::string text = "Score: " + std::to_string(row.score) + " / " +
                     std::to_string(max_points) + "\n";
  switch (row.outcome) {
    case Outcome::kCompleted:
      text += "All seven phases passed.\n";
      if (row.secret == Secret::kFailed) {
        text += "The secret phase failed: " + row.failure_message + "\n";
      }
      break;
    case Outcome::kFailed:
      if (row.failed_phase != 0) {
        text += "Phase " + std::to_string(row.failed_phase) +
                " failed: " + row.failure_message + "\n";
      }
      break;
    case Outcome::kRefused:
      text += "The program refused the file: " + row.failure_message + "\n";
      break;
    default:
      text += std::string("Outcome: ") +
              kOutcomeNames[static_cast<std::size_t>(row.outcome)] + "\n";
      break;
  }
  for (const std::string& note : row.notes) {
    text += "Note: " + note + "\n";
  }
  return text;
}

// Everything but the tests, whose list it opens.
std::string results_start(std::int32_t score, int max_points,
                          const std::string& output) {
  return std::string(kResultsSignature) + std::to_string(score) +
         ",\n  \"max_score\": " + std::to_string(max_points) +
         ",\n  \"output\": " + staff::json_string(output) +
         ",\n  \"visibility\": \"visible\",\n"
         "  \"stdout_visibility\": \"hidden\",\n"
         "  \"tests\": [\n";
}

}  // namespace

std::string no_answer_results_json(const std::string& message, int max_points) {
  return results_start(0, max_points,
                       "Score: 0 / " + std::to_string(max_points) + "\n" +
                           message + "\n") +
         "  ]\n}\n";
}

std::string results_json(const Row& row, int max_points,
                         const std::string& preface) {
  std::string text = results_start(
      row.score, max_points,
      (preface.empty() ? "" : preface + "\n") + overall(row, max_points));
  for (int phase = 1; phase <= 7; ++phase) {
    const bool passed = row.phases_passed >= phase;
    text +=
        test_json("Phase " + std::to_string(phase), phase,
                  passed ? points[phase] : 0, points[phase],
                  phase == row.failed_phase ? row.failure_message : "", true) +
        ",\n";
  }
  // A student learns of the secret phase by unlocking it.
  text += test_json("Secret phase", 8,
                    row.secret == Secret::kYes ? phases::kSecretPoints : 0,
                    phases::kSecretPoints,
                    row.secret == Secret::kFailed ? row.failure_message : "",
                    row.secret != Secret::kNo) +
          "\n  ]\n}\n";
  return text;
}

}  // namespace grade
