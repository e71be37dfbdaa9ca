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

void write_summary(const std::vector<Row>& all_rows, std::FILE* out) {
  std::size_t counts[kOutcomeNames.size()] = {};
  // The scores are those of the files that ran; the rest are no grades.
  std::vector<Row> rows;
  for (const Row& row : all_rows) {
    ++counts[static_cast<std::size_t>(row.outcome)];
    if (was_run(row.outcome)) {
      rows.push_back(row);
    }
  }
  std::fprintf(out, "graded %zu files:", rows.size());
  for (std::size_t i = 0; i < kRunOutcomes; ++i) {
    std::fprintf(out, "%s %zu %s", i == 0 ? "" : ",", counts[i],
                 kOutcomeNames[i]);
  }
  std::fputc('\n', out);
  if (rows.size() < all_rows.size()) {
    std::fprintf(out, "not graded %zu paths:", all_rows.size() - rows.size());
    const char* separator = "";
    for (std::size_t i = kRunOutcomes; i < kOutcomeNames.size(); ++i) {
      if (counts[i] > 0) {
        std::fprintf(out, "%s %zu %s", separator, counts[i], kOutcomeNames[i]);
        separator = ",";
      }
    }
    std::fputc('\n', out);
    for (const Row& row : all_rows) {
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
  if (rows.empty()) {
    return;
  }
  std::vector<std::int32_t> scores;
  std::map<std::int32_t, std::size_t> histogram;
  for (const std::int32_t score : reachable_scores()) {
    histogram[score] = 0;
  }
  double sum = 0;
  for (const Row& row : rows) {
    scores.push_back(row.score);
    ++histogram[row.score];
    sum += row.score;
  }
  std::sort(scores.begin(), scores.end());
  const std::size_t middle = scores.size() / 2;
  const double median = scores.size() % 2 == 1
                            ? scores[middle]
                            : (scores[middle - 1] + scores[middle]) / 2.0;
  std::fprintf(out, "score: mean %.1f, median %g (out of %d)\n",
               sum / static_cast<double>(rows.size()), median, max_score);
  std::size_t most = 1;
  for (const auto& [score, count] : histogram) {
    most = std::max(most, count);
  }
  for (const auto& [score, count] : histogram) {
    const auto width = (count * kBarWidth + most - 1) / most;
    std::fprintf(out, "  %3d | %-*s %zu\n", score, kBarWidth,
                 std::string(width, '#').c_str(), count);
  }
  std::fputs("passed:", out);
  for (int phase = 1; phase <= 7; ++phase) {
    const auto count = std::count_if(
        rows.begin(), rows.end(),
        [phase](const Row& r) { return r.phases_passed >= phase; });
    std::fprintf(out, " phase %d %ld,", phase, count);
  }
  const auto secret = std::count_if(rows.begin(), rows.end(), [](const Row& r) {
    return r.secret == Secret::kYes;
  });
  std::fprintf(out, " secret %ld\n", secret);
  std::map<std::string, std::vector<const Row*>> claims;
  for (const Row& row : rows) {
    if (!row.user_id.empty()) {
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
