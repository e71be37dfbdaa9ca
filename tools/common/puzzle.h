#ifndef QUIZMAZE_TOOLS_COMMON_PUZZLE_H_
#define QUIZMAZE_TOOLS_COMMON_PUZZLE_H_

#include <cstdint>
#include <string>
#include <string_view>

// One player's puzzle, worked out from the phases' rules and the program's
// own tables and generator, and the answers it accepts.
namespace staff {

// No start value makes the trail read more bits than this.
inline constexpr int kTrailMaxLength = 13;

struct Puzzle {
  std::string id;           // as given
  char normalised[9] = {};  // as the program keeps it
  std::int32_t hash = 0;
  std::uint64_t seed = 0;
  std::int32_t node_values[6] = {};
  // Phase 1.
  std::uint32_t quote_index = 0;
  const char* quote = nullptr;
  // Phase 2: any first from bound up, with second just above it.
  std::int32_t bound = 0;
  // Phase 3: the start, each code and the value after each step.
  std::int32_t walk_start = 0;
  std::uint32_t walk_codes[5] = {};
  std::int32_t walk_values[5] = {};
  // Phase 4: where each of the ID's first four characters goes.
  std::int32_t positions[4] = {};
  // Phase 5: the trail's start, the bits it needs, how many it reads and
  // the value it meets at each of them.
  std::int32_t trail_start = 0;
  std::int32_t trail_bits = 0;
  int trail_length = 0;
  std::int32_t trail_values[kTrailMaxLength] = {};
  // Phase 6: the shift and a word that maps onto the target word.
  std::uint32_t shift = 0;
  char word[9] = {};
  // Phase 7: nodes in chain order, each node's successor and the start.
  std::int32_t chain_order[6] = {};
  std::int32_t successors[6] = {};
  std::int32_t chain_start = 0;
  // Secret phase.
  std::int32_t secret = 0;
};

// Why the program would refuse `id`, or could not read it back as the
// first token of an answer file; null when it is fine.
const char* id_problem(std::string_view id);

// The puzzle of `id`. REQUIRES: id_problem(id) is null.
Puzzle derive_puzzle(std::string_view id);

// The row phase 4 builds: its start values, then character k of
// `normalised` put at place positions[k], each 0 to 3, for k = 0 to 3.
void place_characters(const char* normalised, const std::int32_t positions[4],
                      std::int32_t row[4]);

// The answer lines of each phase, as the program reads them.
std::string phase2_answer(const Puzzle& puzzle, bool with_trigger);
std::string phase4_answer(const Puzzle& puzzle);
std::string phase7_answer(const Puzzle& puzzle);

// The user ID and the answers that pass phases 1 to `phases`, a line each
// (phase 7 takes two), `with_trigger` the secret phase's on phase 2's.
std::string answers_through(const Puzzle& puzzle, int phases,
                            bool with_trigger);

// A complete answer file that passes every phase and, `with_secret`, the
// secret phase as well.
std::string answer_file(const Puzzle& puzzle, bool with_secret);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_PUZZLE_H_
