#ifndef QUIZMAZE_TOOLS_GRADE_SHARING_H_
#define QUIZMAZE_TOOLS_GRADE_SHARING_H_

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
  // For each phase 1 to 7 (0 is unused), the puzzles in groups that the
  // phase cannot tell apart (staff::phase_key): one game under the first
  // of a group says whether the phase accepts an answer under each.
  std::array<std::vector<std::vector<std::size_t>>, 8> classes;
  // Each puzzle's group in classes, by phase.
  std::array<std::vector<std::size_t>, 8> class_of;
  // Which puzzles accept an answer at a phase, once worked out: a class's
  // files share many answers (an empty one most of all). Filled as files
  // are weighed, by one thread at a time.
  struct Acceptance {
    std::vector<bool> by_puzzle;
    std::size_t count = 0;
  };
  mutable std::map<std::pair<int, std::string>, Acceptance> accepting;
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

// A phase whose answer another roster ID accepts but the file's own does
// not, with how many roster IDs accept it.
struct Gained {
  int phase = 0;
  std::size_t accepting = 0;
};

// How an answer file's answers fare under the roster's IDs, phase by phase:
// each phase's answer, as the program read it, judged under an ID after
// that ID's own answers to the phases before it. So a file is weighed
// whatever its phase-1 quotation, and past the first phase it gets wrong.
struct Match {
  std::vector<int> own;  // the phases its own ID accepts
  // The roster IDs under which the gained answers are the least likely by
  // chance, in roster order, and the phases they accept.
  std::vector<const staff::Puzzle*> best;
  std::vector<int> passed;
  // The phases the best accept and its own ID does not.
  std::vector<Gained> gained;
  // How many roster IDs would accept every gained answer by chance: the
  // roster's size times the product, over the gained phases, of the share
  // of the roster that accepts each.
  double chance = 0;
  // What the form mend put right in the copy weighed; empty for the file
  // as written.
  std::vector<std::string> mended;
};

inline constexpr int kMoreToFlag = 2;
inline constexpr std::size_t kMostBest = 3;
inline constexpr double kChanceToFlag = 0.01;

// Weighs `answers` under its own ID and the other roster IDs. `own` is the
// normalised ID the program accepted.
Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own);

// match_roster() of the file as written (if the program accepted its ID,
// `own`; empty if not) and of its copy with its form mended, when that
// differs: whichever is the stronger evidence.
Match match_file(const Roster& roster, std::string_view file,
                 const std::string& own);

// The note for a match that is evidence of shared answers: at least
// kMoreToFlag phases gained under at most kMostBest roster IDs, and at
// most kChanceToFlag roster IDs would accept those answers by chance. An
// answer that many IDs accept, or that an ID's shape brings for free, shows
// little. Empty for any other match.
std::string sharing_note(const Match& match, std::size_t roster_size);

// Notes on each row what the roster says of it, playing the games in up to
// `jobs` child processes at a time (in this one if none can start).
// REQUIRES: no other thread runs.
void check_roster(const Roster& roster, std::vector<Row>& rows, unsigned jobs);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_SHARING_H_
