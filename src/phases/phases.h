#ifndef QUIZMAZE_PHASES_PHASES_H_
#define QUIZMAZE_PHASES_PHASES_H_

#include <cstdint>

// The phases, their tables and QUOTE_COUNT are declared with the player's
// interface.
#include "interface/player.h"

// The pieces of the phases' rules, shared with the staff tools so that both
// follow one definition. Each `draw` is a value of qm_rand().
namespace phases {

// Phase 1: the number of quotations before the null entry, the index that
// `draw` picks (QUOTE_COUNT must be counted) and that quotation.
std::uint32_t count_quotes();
std::uint32_t quote_index(std::uint32_t draw);
const char* quote_for(std::uint32_t draw);

// Phase 2: the hidden bound, 10 to 73.
std::int32_t bound_for(std::uint32_t draw);

// Phase 3: the walk's start value, 1 to 10, and one step of it.
std::int32_t walk_start(std::uint32_t draw);
std::int32_t walk_step(std::uint32_t code_draw, std::int32_t value);

// Phase 4: the row's values before any character is placed.
inline constexpr std::int32_t kRowStart[4] = {122, 121, 120, 119};

// Phase 5: the trail's start value, 5 to 104, and the odd values it needs.
std::int32_t trail_start(std::uint32_t draw);
inline constexpr int kTrailOddSteps = 3;

// Phase 6: the word to spell, the shift `draw` picks (0 to 9) and where
// the shifted alphabet sends `code` (65 to 127).
inline constexpr char kTargetWord[] = "Triumph!";
std::uint32_t shift_for(std::uint32_t draw);
char shifted_letter(std::int32_t code, std::uint32_t shift);

// Secret phase: written after the two phase-2 numbers, it unlocks the
// phase; the bit pattern of 1.0f is the one answer that passes.
inline constexpr char kTrigger[] = "Up_the_steep_go";
// What it adds to the score, beyond the points of the seven phases.
inline constexpr std::int32_t kSecretPoints = 10;
bool is_one(std::int32_t bits);

}  // namespace phases

#endif  // QUIZMAZE_PHASES_PHASES_H_
