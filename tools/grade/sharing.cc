#include "grade/sharing.h"

#include <cstdio>

#include "common/roster.h"
#include "in_process/in_process.h"
#include "input/answer_store.h"
#include "phases/phases.h"

namespace grade {

bool load_roster(const std::string& path, const std::string& column,
                 Roster& roster, std::string& error) {
  staff::Roster read;
  if (!staff::read_roster(path, column, read, error)) {
    return false;
  }
  for (const std::string& warning : read.warnings) {
    std::fprintf(stderr, "quizmaze-grade: %s\n", printable(warning).c_str());
  }
  for (const std::string& id : read.ids) {
    if (const char* problem = staff::id_problem(id)) {
      std::fprintf(stderr, "quizmaze-grade: roster ID '%s': %s\n",
                   printable(id).c_str(), problem);
      continue;
    }
    staff::Puzzle puzzle = staff::derive_puzzle(id);
    if (roster.ids.insert(puzzle.normalised).second) {
      if (roster.by_quote.size() <= puzzle.quote_index) {
        roster.by_quote.resize(puzzle.quote_index + 1);
      }
      roster.by_quote[puzzle.quote_index].push_back(roster.puzzles.size());
      roster.puzzles.push_back(std::move(puzzle));
    }
  }
  return true;
}

Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own) {
  Match match;
  match.own_phases = in_process::play(answers).phases_passed;
  // The phase-1 answer as the program read it: a roster ID whose
  // quotation differs fails phase 1.
  const std::string quoted = inputs[1];
  for (const std::vector<std::size_t>& group : roster.by_quote) {
    if (group.empty() ||
        strcmp_qm(quoted.c_str(), roster.puzzles[group[0]].quote) != 0) {
      continue;
    }
    for (const std::size_t index : group) {
      const staff::Puzzle& puzzle = roster.puzzles[index];
      if (own == puzzle.normalised) {
        continue;
      }
      const int phases =
          in_process::play(in_process::with_id(answers, puzzle.id))
              .phases_passed;
      if (phases > match.best_phases) {
        match.best_phases = phases;
        match.best.clear();
      }
      if (phases == match.best_phases && phases > 0) {
        match.best.push_back(&puzzle);
      }
    }
  }
  return match;
}

std::string sharing_note(const Match& match, std::size_t roster_size) {
  if (match.best_phases < match.own_phases + kMoreToFlag ||
      match.best.size() > kMostToFlag) {
    return "";
  }
  const std::size_t count = match.best.size();
  std::string ids;
  for (std::size_t i = 0; i < count; ++i) {
    ids += i == 0 ? "" : i + 1 == count ? " and " : ", ";
    ids += match.best[i]->id;
  }
  return "passes " + std::to_string(match.best_phases) +
         " of 7 phases under roster ID" + (count == 1 ? " " : "s ") + ids +
         " (" + std::to_string(match.own_phases) + " under its own ID); " +
         std::to_string(count) + " of " + std::to_string(roster_size) +
         " roster IDs " + (count == 1 ? "accepts" : "accept") +
         " these answers";
}

void check_roster(const Roster& roster, std::vector<Row>& rows) {
  for (Row& row : rows) {
    if (!row.user_id.empty() && roster.ids.count(row.user_id) == 0) {
      row.notes.push_back("ID not on the roster");
    }
    if (row.outcome != Outcome::kFailed) {
      continue;
    }
    const FileBytes bytes = read_bytes(row.path);
    if (!bytes.error.empty() || bytes.head.size() < bytes.size) {
      continue;
    }
    const std::string note = sharing_note(
        match_roster(roster, bytes.head, row.user_id), roster.puzzles.size());
    if (!note.empty()) {
      row.notes.push_back(note);
    }
  }
}

}  // namespace grade
