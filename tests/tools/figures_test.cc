// The summary's account of where a class got stuck.

#include "grade/figures.h"

#include <gtest/gtest.h>

namespace {

using grade::Outcome;

TEST(NoteKind, CountsNotesOfOneKindTogether) {
  const std::pair<std::string, std::string> cases[] = {
      {"CRLF line endings", "CRLF line endings"},
      {"UTF-8 byte-order mark before the ID",
       "UTF-8 byte-order mark before the ID"},
      {"no result within 0.2 s", "no result within N s"},
      {"killed by signal 11 (SIGSEGV)", "killed by signal N"},
      {"very large file (2000000 bytes)", "very large file"},
      {"cannot be read: Permission denied", "cannot be read"},
      {"would score 60 with its form fixed (CRLF line endings)",
       "would score N with its form fixed"},
      {"two  blanks", "two  blanks"},
      // The sharing note, whether it names one owner or several.
      {"passes 5 of 7 phases under roster ID abc (3 under its own ID); "
       "phases 4-5 gained; by chance about 1 in 80,000 roster IDs would "
       "accept these answers (the roster has 400)",
       "passes N of N phases under roster ID"},
      {"passes 7 of 7 phases under roster IDs abc and q (0 under its own "
       "ID); phases 1-7 gained; by chance about 1 in 10,000,000 roster IDs "
       "would accept these answers (the roster has 1,234)",
       "passes N of N phases under roster ID"},
  };
  for (const auto& [note, kind] : cases) {
    EXPECT_EQ(grade::note_kind(note), kind) << note;
  }
}

grade::Row stopped(int phase, int warnings, const std::string& message) {
  grade::Row row;
  row.outcome = Outcome::kFailed;
  row.phases_passed = phase - 1;
  row.failed_phase = phase;
  row.warnings = warnings;
  row.failure_message = message;
  return row;
}

// The mean and median of the scores of the files run, by hand; a file
// never run has no score.
TEST(Figures, MeanAndMedian) {
  struct Case {
    std::vector<std::int32_t> scores;
    double mean;
    double median;
  };
  const Case cases[] = {
      {{60, 0}, 30, 30},
      {{0, 10, 17, 60}, 21.75, 13.5},
      {{5}, 5, 5},
      {{60, 0, 60}, 40, 60},
  };
  for (const Case& c : cases) {
    std::vector<grade::Row> rows;
    for (const std::int32_t score : c.scores) {
      rows.push_back(stopped(3, 0, "message"));
      rows.back().score = score;
    }
    grade::Row pdf;
    pdf.outcome = Outcome::kNotAnswerFile;
    rows.push_back(pdf);
    const grade::Figures f = grade::figures_of(rows);
    EXPECT_DOUBLE_EQ(f.mean, c.mean) << c.scores.size();
    EXPECT_DOUBLE_EQ(f.median, c.median) << c.scores.size();
  }
}

TEST(Figures, FunnelStopsAndCommonestFailures) {
  std::vector<grade::Row> rows;
  // Six messages, the last of them once: only the five commonest are kept,
  // most first, ties in text order.
  const std::pair<int, int> counts[] = {{1, 4}, {2, 1}, {3, 3},
                                        {4, 2}, {5, 2}, {6, 1}};
  for (const auto& [phase, count] : counts) {
    for (int i = 0; i < count; ++i) {
      rows.push_back(stopped(phase, 0, "message " + std::to_string(phase)));
    }
  }
  rows.push_back(stopped(7, 3, "Something's missing"));  // ran out of input
  rows.push_back(stopped(7, 0, "Something's missing"));
  rows.push_back(stopped(1, 1, "message 1"));
  grade::Row full;
  full.outcome = Outcome::kCompleted;
  full.phases_passed = 7;
  full.secret = grade::Secret::kYes;
  full.score = 60;
  rows.push_back(full);
  grade::Row secret_wrong = full;  // reached the secret phase, failed it
  secret_wrong.secret = grade::Secret::kFailed;
  secret_wrong.score = 50;
  secret_wrong.failure_message = "message 3";
  rows.push_back(secret_wrong);
  grade::Row pdf;
  pdf.outcome = Outcome::kNotAnswerFile;
  pdf.notes = {"PDF document"};
  rows.push_back(pdf);
  grade::Row refused;
  refused.outcome = Outcome::kRefused;
  refused.failure_message = "'toolong123' is a userID and must be max 8";
  rows.push_back(refused);

  const grade::Figures f = grade::figures_of(rows);
  EXPECT_EQ(f.files, 20u);
  EXPECT_EQ(f.run, 19u);  // the PDF was never run
  EXPECT_EQ(f.outcomes[static_cast<std::size_t>(Outcome::kNotAnswerFile)], 1u);
  EXPECT_EQ(f.histogram.at(0), 17u);
  EXPECT_EQ(f.histogram.at(50), 1u);
  EXPECT_EQ(f.histogram.at(60), 1u);
  EXPECT_EQ(f.histogram.size(), 9u);  // every reachable score, even if none
  // 19 run, 5 stopped at phase 1, 1 at phase 2, 3 at phase 3 ...
  const std::array<std::size_t, 9> passed = {0, 13, 12, 9, 7, 5, 4, 2, 1};
  EXPECT_EQ(f.passed, passed);
  const std::array<std::size_t, 9> wrong = {0, 4, 1, 3, 2, 2, 1, 1, 1};
  const std::array<std::size_t, 9> none = {0, 1, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(f.wrong, wrong);
  EXPECT_EQ(f.none, none);
  const std::vector<std::pair<std::string, std::size_t>> failures = {
      {"message 1", 5},
      {"message 3", 4},
      {"Something's missing", 2},
      {"message 4", 2},
      {"message 5", 2}};
  EXPECT_EQ(f.failures, failures);
  EXPECT_EQ(
      f.notes,
      (std::vector<std::pair<std::string, std::size_t>>{{"PDF document", 1}}));
  EXPECT_EQ(grade::percent_of(f.passed[3], f.run), "47%");
  EXPECT_EQ(grade::percent_of(0, 0), "0%");
}

}  // namespace
