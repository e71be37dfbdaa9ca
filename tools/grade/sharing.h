#ifndef QUIZMAZE_TOOLS_GRADE_SHARING_H_
#define QUIZMAZE_TOOLS_GRADE_SHARING_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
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

// One ID line of the rosters, in order. A line that gets no grade says
// why: the program refuses the ID, or it spells an ID met before.
struct RosterLine {
  std::string id;                  // as the roster spells it
  std::string normalised;          // as the program keeps it; empty if refused
  std::string problem;             // empty for a line that is graded
  std::vector<std::string> cells;  // a CSV roster's record, for the gradebook
};

struct Roster {
  std::vector<RosterLine> lines;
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
  // A CSV roster's header row, for the gradebook; empty for a list of IDs.
  std::vector<std::string> header;
};

// Reads the rosters at `paths` as one, in order (see staff::read_roster),
// reporting their warnings, the IDs the program would refuse and those
// that spell an ID of an earlier roster on standard error. Returns false,
// with `error` set, if one cannot be read, their header rows differ (the
// gradebook keeps every column) or all hold more than a roster.
bool load_roster(const std::vector<std::string>& paths,
                 const std::string& column, Roster& roster, std::string& error);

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
  bool cut_short = false;  // the deadline came before the match was settled
};

inline constexpr int kMoreToFlag = 2;
inline constexpr std::size_t kMostBest = 3;
inline constexpr double kChanceToFlag = 0.01;

// Weighs `answers` under its own ID and the other roster IDs, until
// `deadline`. `own` is the normalised ID the program accepted.
using Deadline = std::chrono::steady_clock::time_point;
Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own, Deadline deadline = Deadline::max());

// match_roster() of the file as written (if the program accepted its ID,
// `own`; empty if not) and of its copy with its form mended, when that
// differs: whichever is the stronger evidence.
Match match_file(const Roster& roster, std::string_view file,
                 const std::string& own, Deadline deadline = Deadline::max());

// The note for a match that is evidence of shared answers: at least
// kMoreToFlag phases gained under at most kMostBest roster IDs, and at
// most kChanceToFlag roster IDs would accept those answers by chance. An
// answer that many IDs accept, or that an ID's shape brings for free, shows
// little. Empty for any other match.
std::string sharing_note(const Match& match, std::size_t roster_size);

// How long the check of one file may take: a roster of 100,000 IDs takes
// some seconds for a file that is flagged.
inline constexpr std::chrono::seconds kFileCheckLimit{60};

struct RosterCheck {
  unsigned jobs = 0;  // worker processes; none plays the games here
  int stop_fd = -1;   // polls readable once the check is to stop
  std::chrono::milliseconds file_limit = kFileCheckLimit;
  // Called in the worker before the file of rows[row] is checked (tests).
  std::function<void(std::size_t row)> before_file;
};

struct RosterCheckResult {
  bool stopped = false;         // `stop_fd` became readable: notes not all made
  unsigned failed_workers = 0;  // ended by a signal or a failure
};

// Notes on each row what the roster says of it, playing the games in up to
// `check.jobs` child processes at a time, one file after another to each
// (in this one if none can start). A file whose check cannot be made or
// finished says so; one that a failed worker was checking is marked
// unchecked. The workers end at once when `check.stop_fd` polls readable.
// REQUIRES: no other thread runs.
RosterCheckResult check_roster(const Roster& roster, std::vector<Row>& rows,
                               const RosterCheck& check);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_SHARING_H_
