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
  // The gained phases whose answer is rare: at most kMostToFlag roster
  // IDs accept it. Looked for only when the file passes at least
  // kMoreToFlag more phases under at most kMostToFlag other IDs.
  std::vector<Gained> rare;
};

inline constexpr int kMoreToFlag = 2;
inline constexpr std::size_t kMostToFlag = 3;

// Plays `answers` under its own ID and under each other roster ID that can
// pass a phase of it. `own` is the normalised ID the program accepted.
Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own);

// How many roster IDs pass phase `phase` with `answer` (the lines the
// program reads into that phase's slots) after their own answers to the
// phases before it, counted up to `most` + 1.
std::size_t count_accepting(const Roster& roster, int phase,
                            const std::string& answer, std::size_t most);

// The note for a match that is evidence of shared answers: at least
// kMoreToFlag of the phases gained under another roster ID are rare. An
// answer that many IDs accept, or that an ID's shape brings for free,
// shows nothing. Empty for any other match.
std::string sharing_note(const Match& match, std::size_t roster_size);

// Notes on each row what the roster says of it, playing the games in up to
// `jobs` child processes at a time (in this one if none can start).
// REQUIRES: no other thread runs.
void check_roster(const Roster& roster, std::vector<Row>& rows, unsigned jobs);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_SHARING_H_
