#ifndef QUIZMAZE_TOOLS_GRADE_MEND_H_
#define QUIZMAZE_TOOLS_GRADE_MEND_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/mend.h"
#include "grade/report.h"

namespace grade {

// A digest of a file with its form mended (FNV-1a, 64 bits), so that one
// file saved two ways is one; 0 for a file of nothing but blanks. Takes
// the mended copy, not the file, so that one mending serves this and
// note_mended_score().
std::uint64_t form_digest(const staff::Mended& mended);

// When mending changes `bytes` and `row` missed marks, runs `program` on
// `mended` (staff::mend() of bytes.head) in a file with no name and, if it
// scores higher, notes what it would score. The run stops early once
// `stop_fd` (if not -1) polls readable. Safe to call from several threads
// at once.
void note_mended_score(const std::string& program,
                       std::chrono::milliseconds limit, int stop_fd,
                       const FileBytes& bytes, const staff::Mended& mended,
                       Row& row, const std::vector<std::string>& launcher = {});

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_MEND_H_
