#include "grade/summary.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "common/escape.h"
#include "driver/run_end.h"
#include "grade/figures.h"

namespace grade {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

void write_summary(const std::vector<Row>& rows, const Figures& figures,
                   std::FILE* out) {
  std::fprintf(out, "graded %zu files:", figures.run);
  for (std::size_t i = 0; i < kRunOutcomes; ++i) {
    std::fprintf(out, "%s %zu %s", i == 0 ? "" : ",", figures.outcomes[i],
                 kOutcomeNames[i]);
  }
  std::fputc('\n', out);
  if (figures.run < rows.size()) {
    std::fprintf(out, "not graded %zu paths:", rows.size() - figures.run);
    const char* separator = "";
    for (std::size_t i = kRunOutcomes; i < kOutcomeNames.size(); ++i) {
      if (figures.outcomes[i] > 0) {
        std::fprintf(out, "%s %zu %s", separator, figures.outcomes[i],
                     kOutcomeNames[i]);
        separator = ",";
      }
    }
    std::fputc('\n', out);
    for (const Row& row : rows) {
      if (row.outcome == Outcome::kUnreadable ||
          row.outcome == Outcome::kNotRun) {
        std::fprintf(
            out, "%s %s: %s\n",
            kOutcomeNames[static_cast<std::size_t>(row.outcome)],
            staff::visible(row.path).c_str(),
            row.notes.empty() ? "" : staff::visible(row.notes[0]).c_str());
      }
    }
  }
  if (figures.run == 0) {
    return;
  }
  std::fprintf(out, "score: mean %.1f, median %g (out of %d)\n", figures.mean,
               figures.median, max_score);
  std::size_t most = 1;
  for (const auto& [score, count] : figures.histogram) {
    most = std::max(most, count);
  }
  for (const auto& [score, count] : figures.histogram) {
    const auto width = (count * kBarWidth + most - 1) / most;
    std::fprintf(out, "  %3d | %-*s %zu\n", score, kBarWidth,
                 std::string(width, '#').c_str(), count);
  }
  std::fputs("passed:", out);
  for (std::size_t phase = 1; phase <= 7; ++phase) {
    std::fprintf(out, " phase %zu %zu,", phase, figures.passed[phase]);
  }
  std::fprintf(out, " secret %zu\n", figures.passed[8]);
  std::map<std::string, std::vector<const Row*>> claims;
  for (const Row& row : rows) {
    if (was_run(row.outcome) && !row.user_id.empty()) {
      claims[row.user_id].push_back(&row);
    }
  }
  for (const auto& [id, claimants] : claims) {
    if (claimants.size() < 2) {
      continue;
    }
    std::fprintf(out,
                 "user ID %s claimed by %zu files:", staff::visible(id).c_str(),
                 claimants.size());
    for (const Row* row : claimants) {
      std::fprintf(out, " %s", staff::visible(row->path).c_str());
    }
    std::fputc('\n', out);
  }
}

}  // namespace grade
