#ifndef QUIZMAZE_TOOLS_KEY_FINDINGS_H_
#define QUIZMAZE_TOOLS_KEY_FINDINGS_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/puzzle.h"
#include "common/slots.h"
#include "key/explain.h"

// What each phase's rule makes of a student's answer, laid out for a
// person: the answer, what it was read as, the checks it passed and the
// one it failed.
namespace key {

using Lines = std::vector<std::string>;

// The slots as the run filled them (staff::kAnswers says which is which).
struct Slots {
  std::string text[staff::kSlotCount];
  bool missing[staff::kSlotCount] = {};  // the file ended before it (the
                                         // program warned)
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
// blanks to 79 columns but the first `whole`: commands to paste.
void field(std::FILE* out, const std::string& label, const Lines& lines,
           std::size_t whole = 0);

}  // namespace key

#endif  // QUIZMAZE_TOOLS_KEY_FINDINGS_H_
