#ifndef QUIZMAZE_TOOLS_COMMON_ROSTER_H_
#define QUIZMAZE_TOOLS_COMMON_ROSTER_H_

#include <string>
#include <vector>

namespace staff {

// Reads the IDs of a roster file, one a line, or of standard input for
// "-". Blanks around an ID, CRLF endings, blank lines and lines starting
// with '#' are skipped. Returns false, with `error` set, if it cannot be
// read.
bool read_roster(const std::string& path, std::vector<std::string>& ids,
                 std::string& error);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_ROSTER_H_
