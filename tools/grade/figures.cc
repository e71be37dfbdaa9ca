#include "grade/figures.h"

#include <algorithm>
#include <cctype>

#include "common/escape.h"
#include "driver/run_end.h"
#include "phases/phases.h"

namespace grade {
namespace {

constexpr std::size_t kTopFailures = 5;

// The pairs of `counts`, most first, ties in text order.
std::vector<std::pair<std::string, std::size_t>> most_first(
    const std::map<std::string, std::size_t>& counts) {
  std::vector<std::pair<std::string, std::size_t>> sorted(counts.begin(),
                                                          counts.end());
  std::stable_sort(
      sorted.begin(), sorted.end(),
      [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

}  // namespace

std::set<std::int32_t> reachable_scores() {
  std::set<std::int32_t> scores = {0};
  std::int32_t total = 0;
  for (int phase = 1; phase <= 7; ++phase) {
    total += points[phase];
    scores.insert(total);
  }
  scores.insert(total + phases::kSecretPoints);
  return scores;
}

std::string note_kind(std::string_view note) {
  // Each names its two students.
  if (note.starts_with("uploaded by ")) {
    return "uploaded by one student with another's ID inside";
  }
  // What follows "roster ID" names one owner or several ("roster IDs").
  constexpr std::string_view kRosterId = "roster ID";
  const auto roster = note.find(kRosterId);
  if (roster != std::string_view::npos) {
    note = note.substr(0, roster + kRosterId.size());
  }
  note = note.substr(0, std::min(note.find(": "), note.find(" (")));
  // Numbers that stand as words ("within 0.2 s", "signal 11") vary; those
  // inside a word ("UTF-8") do not.
  std::string kind;
  while (!note.empty()) {
    const auto end = std::min(note.find(' '), note.size());
    const std::string_view word = note.substr(0, end);
    const bool number =
        !word.empty() &&
        std::isdigit(static_cast<unsigned char>(word[0])) != 0 &&
        word.find_first_not_of("0123456789.") == std::string_view::npos;
    kind += number ? std::string_view("N") : word;
    if (end < note.size()) {
      kind += ' ';
    }
    note.remove_prefix(std::min(end + 1, note.size()));
  }
  return kind;
}

Figures figures_of(const std::vector<Row>& rows) {
  Figures figures;
  figures.files = rows.size();
  for (const std::int32_t score : reachable_scores()) {
    figures.histogram[score] = 0;
  }
  std::vector<std::int32_t> scores;
  std::map<std::string, std::size_t> notes;
  std::map<std::string, std::size_t> failures;
  double sum = 0;
  for (const Row& row : rows) {
    ++figures.outcomes[static_cast<std::size_t>(row.outcome)];
    for (const std::string& note : row.notes) {
      ++notes[note_kind(note)];
    }
    if (!was_run(row.outcome)) {
      continue;
    }
    ++figures.run;
    ++figures.histogram[row.score];
    scores.push_back(row.score);
    sum += row.score;
    for (int phase = 1; phase <= row.phases_passed; ++phase) {
      ++figures.passed[static_cast<std::size_t>(phase)];
    }
    figures.passed[8] += row.secret == Secret::kYes ? 1 : 0;
    const std::size_t stop = row.secret == Secret::kFailed
                                 ? 8
                                 : static_cast<std::size_t>(row.failed_phase);
    if (stop != 0) {
      ++(row.warnings > 0 ? figures.none : figures.wrong)[stop];
    }
    if ((row.outcome == Outcome::kFailed || row.secret == Secret::kFailed) &&
        !row.failure_message.empty()) {
      ++failures[row.failure_message];
    }
  }
  if (!scores.empty()) {
    std::sort(scores.begin(), scores.end());
    const std::size_t middle = scores.size() / 2;
    figures.mean = sum / static_cast<double>(scores.size());
    figures.median = scores.size() % 2 == 1
                         ? scores[middle]
                         : (scores[middle - 1] + scores[middle]) / 2.0;
  }
  figures.notes = most_first(notes);
  figures.failures = most_first(failures);
  if (figures.failures.size() > kTopFailures) {
    figures.failures.resize(kTopFailures);
  }
  return figures;
}

std::string percent_of(std::size_t count, std::size_t total) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%",
                total == 0 ? 0.0
                           : static_cast<double>(count) * 100 /
                                 static_cast<double>(total));
  return text;
}

void write_figures(const Figures& figures, std::FILE* out) {
  std::fprintf(out, "funnel, of %zu files run:", figures.run);
  for (std::size_t phase = 1; phase <= 8; ++phase) {
    const std::string name =
        phase == 8 ? "secret" : "phase " + std::to_string(phase);
    std::fprintf(out, "%s %s %s", phase == 1 ? "" : ",", name.c_str(),
                 percent_of(figures.passed[phase], figures.run).c_str());
  }
  std::fputc('\n', out);
  std::fputs("stopped at phase:  ", out);
  for (std::size_t phase = 1; phase <= 7; ++phase) {
    std::fprintf(out, "%6zu", phase);
  }
  std::fputs("  secret\n  by a wrong answer", out);
  for (std::size_t phase = 1; phase <= 8; ++phase) {
    std::fprintf(out, phase == 8 ? "%8zu" : "%6zu", figures.wrong[phase]);
  }
  std::fputs("\n  by giving none   ", out);
  for (std::size_t phase = 1; phase <= 8; ++phase) {
    std::fprintf(out, phase == 8 ? "%8zu" : "%6zu", figures.none[phase]);
  }
  std::fputc('\n', out);
  if (!figures.failures.empty()) {
    std::fputs("most common failures:\n", out);
  }
  for (const auto& [message, count] : figures.failures) {
    std::fprintf(out, "  %zu %s\n", count, staff::visible(message).c_str());
  }
  if (!figures.notes.empty()) {
    std::fputs("notes:\n", out);
  }
  for (const auto& [note, count] : figures.notes) {
    std::fprintf(out, "  %zu %s\n", count, staff::visible(note).c_str());
  }
}

}  // namespace grade
