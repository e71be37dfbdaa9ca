#ifndef QUIZMAZE_TOOLS_KEY_EXPLAIN_H_
#define QUIZMAZE_TOOLS_KEY_EXPLAIN_H_

#include <cstdio>

#include "common/puzzle.h"

namespace key {

// Writes `puzzle` laid out for a person: what each phase draws and the
// answer it expects.
void explain(const staff::Puzzle& puzzle, std::FILE* out);

}  // namespace key

#endif  // QUIZMAZE_TOOLS_KEY_EXPLAIN_H_
