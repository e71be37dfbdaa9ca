#ifndef QUIZMAZE_TOOLS_GRADE_RESCORE_H_
#define QUIZMAZE_TOOLS_GRADE_RESCORE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/puzzle.h"

// Scores an answer file under any user ID without running the program, so
// that a file can be tried against a whole roster. The checks follow the
// phases' rules; the tests hold them to the program's own verdicts.
namespace grade {

// The answers of a file, read as the program reads them: slot 0 the ID,
// 1 to 6 the phase lines, 7 to 13 the phase-7 tokens, 14 the secret line.
struct Answers {
  std::string slots[15];
};

Answers read_answers(std::string_view file);

// The score the program would give `answers` with the ID of `puzzle` in
// place of their own.
std::int32_t score_under(const Answers& answers, const staff::Puzzle& puzzle);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_RESCORE_H_
