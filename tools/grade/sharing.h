#ifndef QUIZMAZE_TOOLS_GRADE_SHARING_H_
#define QUIZMAZE_TOOLS_GRADE_SHARING_H_

#include <chrono>
#include <cstddef>
#include <functional>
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
  // The puzzles of each phase-1 quotation, by quotation number: only these
  // can pass any phase of a file that holds the quotation.
  std::vector<std::vector<std::size_t>> by_quote;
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
  bool cut_short = false;  // the deadline came before the match was settled
};

inline constexpr int kMoreToFlag = 2;
inline constexpr std::size_t kMostBest = 3;
inline constexpr double kChanceToFlag = 0.01;

// Plays `answers` under its own ID and under each other roster ID that can
// pass a phase of it, until `deadline`. `own` is the normalised ID the
// program accepted.
using Deadline = std::chrono::steady_clock::time_point;
Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own, Deadline deadline = Deadline::max());

// The note for a match that is evidence of shared answers: the file gains
// at least kMoreToFlag phases under another roster ID, and at most
// kChanceToFlag roster IDs would accept those answers by chance. An answer
// that many IDs accept, or that an ID's shape brings for free, shows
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
