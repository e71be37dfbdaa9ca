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
};

// Reads the roster at `path` (see staff::read_roster), reporting its
// warnings and the IDs the program would refuse on standard error.
// Returns false, with `error` set, if it cannot be read.
bool load_roster(const std::string& path, const std::string& column,
                 Roster& roster, std::string& error);

// How an answer file fares under the roster's IDs.
struct Match {
  int own_phases = 0;   // passed under the file's own ID
  int best_phases = 0;  // passed under the roster IDs that pass most
  std::vector<const staff::Puzzle*> best;  // those IDs, in roster order
};

// Plays `answers` under its own ID and under each other roster ID that can
// pass a phase of it. `own` is the normalised ID the program accepted.
Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own);

// The note for a match that is evidence of shared answers: the file
// passes at least kMoreToFlag more phases under another roster ID than
// under its own, and at most kMostToFlag roster IDs pass that many. Empty
// for any other match: answers that many IDs accept show nothing.
inline constexpr int kMoreToFlag = 2;
inline constexpr std::size_t kMostToFlag = 3;
std::string sharing_note(const Match& match, std::size_t roster_size);

// Notes on each row what the roster says of it, playing the games in up to
// `jobs` child processes at a time (in this one if none can start).
// REQUIRES: no other thread runs.
void check_roster(const Roster& roster, std::vector<Row>& rows, unsigned jobs);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_SHARING_H_
