#ifndef QUIZMAZE_TOOLS_COMMON_COLLISIONS_H_
#define QUIZMAZE_TOOLS_COMMON_COLLISIONS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "common/puzzle.h"

// Roster IDs that meet the same puzzle: one answer file passes for all of
// them, so sharing between them cannot be told apart.
namespace staff {

// What `puzzle` accepts, phase by phase, as bytes: two puzzles have equal
// keys exactly when each phase accepts the same answers under both.
std::string acceptance_key(const Puzzle& puzzle);

// The part of acceptance_key() that phase `phase` (1 to 7) decides: two
// puzzles have equal keys exactly when that phase, reached with each one's
// own answers before it, accepts the same answers under both.
std::string phase_key(const Puzzle& puzzle, int phase);

// Groups of two or more IDs of `ids` (as given) whose puzzles accept the
// same answers under different normalised IDs. Each group keeps roster
// order; groups come in the order of their first ID. IDs the program would
// refuse are left out.
using PuzzleGroups = std::vector<std::vector<std::string>>;
PuzzleGroups shared_puzzles(const std::vector<std::string>& ids);

// The same for the puzzles of roster IDs already worked out, grouped by
// their `id`.
PuzzleGroups shared_puzzles(const std::vector<Puzzle>& puzzles);

// A heading and one line per group, "  ID, ID\n"; nothing without groups.
void write_shared_puzzles(const PuzzleGroups& groups, std::FILE* out);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_COLLISIONS_H_
