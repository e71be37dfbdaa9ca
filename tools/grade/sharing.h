#ifndef QUIZMAZE_TOOLS_GRADE_SHARING_H_
#define QUIZMAZE_TOOLS_GRADE_SHARING_H_

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/puzzle.h"
#include "grade/report.h"

// What a class roster says of graded files: IDs not on it, and failing
// files that the program passes further under another roster ID. Answers
// are judged by the program's own code, played in this process.
namespace grade {

struct Roster {
  std::set<std::string> ids;  // normalised
  std::vector<staff::Puzzle> puzzles;
  // The puzzles of each phase-1 quotation, by quotation number: only these
  // can pass any phase of a file that holds the quotation.
  std::vector<std::vector<std::size_t>> by_quote;
  // A CSV roster's header and each puzzle's record, for the gradebook;
  // empty for a list of IDs.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
};

// Reads the roster at `path` (see staff::read_roster), reporting its
// warnings and the IDs the program would refuse on standard error.
// Returns false, with `error` set, if it cannot be read.
bool load_roster(const std::string& path, const std::string& column,
                 Roster& roster, std::string& error);

// A phase the file passes under another roster ID but not under its own,
// with how many roster IDs accept its answer there.
struct Gained {
  int phase = 0;
  std::size_t accepting = 0;
};

// How an answer file fares under the roster's IDs.
struct Match {
  int own_phases = 0;   // passed under the file's own ID
  int best_phases = 0;  // passed under the roster IDs that pass most
  std::vector<const staff::Puzzle*> best;  // those IDs, in roster order
  // The gained phases (own_phases + 1 to best_phases), weighed only when
  // there are at least kMoreToFlag of them and at most kMostBest IDs pass
  // that far.
  std::vector<Gained> gained;
  // How many roster IDs would accept every gained answer by chance: the
  // roster's size times the product, over the gained phases, of the share
  // of the roster that accepts each. Exact only up to kChanceToFlag: the
  // weighing stops once it is sure to be higher.
  double chance = 0;
};

inline constexpr int kMoreToFlag = 2;
inline constexpr std::size_t kMostBest = 3;
inline constexpr double kChanceToFlag = 0.01;

// Plays `answers` under its own ID and under each other roster ID that can
// pass a phase of it. `own` is the normalised ID the program accepted.
Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own);

// The note for a match that is evidence of shared answers: the file gains
// at least kMoreToFlag phases under another roster ID, and at most
// kChanceToFlag roster IDs would accept those answers by chance. An answer
// that many IDs accept, or that an ID's shape brings for free, shows
// little. Empty for any other match.
std::string sharing_note(const Match& match, std::size_t roster_size);

// Notes on each row what the roster says of it, playing the games in up to
// `jobs` child processes at a time (in this one if none can start).
// REQUIRES: no other thread runs.
void check_roster(const Roster& roster, std::vector<Row>& rows, unsigned jobs);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_SHARING_H_
