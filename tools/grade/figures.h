#ifndef QUIZMAZE_TOOLS_GRADE_FIGURES_H_
#define QUIZMAZE_TOOLS_GRADE_FIGURES_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grade/report.h"

// Where a class got stuck, worked out once for the summary and the page.
namespace grade {

// The scores a run can reach: each phase passed in turn, then the secret.
std::set<std::int32_t> reachable_scores();

// A note without what varies between rows (numbers, what follows a colon or
// names a roster ID), so that notes of one kind are counted together.
std::string note_kind(std::string_view note);

struct Figures {
  std::size_t files = 0;
  std::size_t run = 0;  // rows whose file the program ran
  std::array<std::size_t, kOutcomeNames.size()> outcomes{};
  std::map<std::int32_t, std::size_t> histogram;  // every reachable score
  double mean = 0;
  double median = 0;
  // Entry k for phase k, 8 for the secret phase.
  std::array<std::size_t, 9> passed{};
  std::array<std::size_t, 9> wrong{};  // stopped there by a wrong answer
  std::array<std::size_t, 9> none{};   // stopped there by giving none
  std::vector<std::pair<std::string, std::size_t>> notes;     // most first
  std::vector<std::pair<std::string, std::size_t>> failures;  // top five
};

Figures figures_of(const std::vector<Row>& rows);

// `count` as a percentage of `total`, rounded to a whole number.
std::string percent_of(std::size_t count, std::size_t total);

// The summary's lines on where the class got stuck: the funnel, the stops
// at each phase, the commonest failure messages and the notes.
void write_figures(const Figures& figures, std::FILE* out);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_FIGURES_H_
