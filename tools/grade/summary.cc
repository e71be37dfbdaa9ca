#include "grade/summary.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "driver/run_end.h"
#include "grade/figures.h"

namespace grade {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

void write_summary(const std::vector<Row>& rows, std::FILE* out) {
  std::fprintf(out, "graded %zu files:", rows.size());
  for (std::size_t i = 0; i < kOutcomeNames.size(); ++i) {
    const auto count = std::count_if(
        rows.begin(), rows.end(),
        [i](const Row& r) { return static_cast<std::size_t>(r.outcome) == i; });
    std::fprintf(out, "%s %ld %s", i == 0 ? "" : ",", count, kOutcomeNames[i]);
  }
  std::fputc('\n', out);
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
    if (!was_run(row)) {
      continue;
    }
    scores.push_back(row.score);
    ++histogram[row.score];
    sum += row.score;
  }
  std::sort(scores.begin(), scores.end());
  const std::size_t middle = scores.size() / 2;
  const double median = scores.empty() ? 0
                        : scores.size() % 2 == 1
                            ? scores[middle]
                            : (scores[middle - 1] + scores[middle]) / 2.0;
  std::fprintf(out, "score: mean %.1f, median %g (out of %d)\n",
               scores.empty() ? 0 : sum / static_cast<double>(scores.size()),
               median, max_score);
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
  const auto secret = std::count_if(
      rows.begin(), rows.end(), [](const Row& r) { return r.secret_passed; });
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
    std::fprintf(out, "user ID %s claimed by %zu files:", printable(id).c_str(),
                 claimants.size());
    for (const Row* row : claimants) {
      std::fprintf(out, " %s", printable(row->path).c_str());
    }
    std::fputc('\n', out);
  }
}

}  // namespace grade
