#ifndef QUIZMAZE_TOOLS_KEY_EXPLAIN_H_
#define QUIZMAZE_TOOLS_KEY_EXPLAIN_H_

#include <cstdio>
#include <string>

#include "common/puzzle.h"

namespace key {

// The secret phase, numbered after the seven.
inline constexpr int kSecretPhase = 8;

// Writes `puzzle` laid out for a person: what each phase draws and the
// answer it expects.
void explain(const staff::Puzzle& puzzle, std::FILE* out);

// The lines of explain() for `phase` (1 to 7, or kSecretPhase) alone.
void explain_phase(const staff::Puzzle& puzzle, int phase, std::FILE* out);

// The answer `phase` expects, as one line (phase 7's tokens on one line).
std::string expected_answer(const staff::Puzzle& puzzle, int phase);

}  // namespace key

#endif  // QUIZMAZE_TOOLS_KEY_EXPLAIN_H_
