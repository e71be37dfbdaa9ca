#ifndef QUIZMAZE_TOOLS_KEY_FINDINGS_H_
#define QUIZMAZE_TOOLS_KEY_FINDINGS_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/puzzle.h"
#include "key/explain.h"

// What each phase's rule makes of a student's answer, laid out for a
// person: the answer, what it was read as, the checks it passed and the
// one it failed.
namespace key {

using Lines = std::vector<std::string>;

// The slots as the run filled them: 0 the ID, 1 to 6 the phase lines, 7 to
// 13 the phase-7 tokens, 14 the secret line.
struct Slots {
  std::string text[15];
  bool missing[15] = {};  // the file ended before it (the program warned)
};

// The slot of `phase`'s answer line; phase 7 reads tokens instead.
inline int line_slot(int phase) {
  return phase == kSecretPhase ? 14 : phase;
}

// One failed phase: the puzzle, the answers and the program's message.
struct Case {
  const staff::Puzzle& puzzle;
  const Slots& slots;
  const std::string& message;
  std::FILE* out;
};

// Writes the findings on `phase` (1 to 7, or the secret phase).
void write_findings(const Case& c, int phase);

// `text` made visible (staff::visible) and quoted, its double quotes
// escaped.
std::string shown(std::string_view text);

// Writes `label` and then `lines` under one another, each wrapped at
// blanks to 79 columns.
void field(std::FILE* out, const std::string& label, const Lines& lines);

bool starts_with(std::string_view text, std::string_view prefix);

}  // namespace key

#endif  // QUIZMAZE_TOOLS_KEY_FINDINGS_H_
