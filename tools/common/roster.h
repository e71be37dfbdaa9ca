#ifndef QUIZMAZE_TOOLS_COMMON_ROSTER_H_
#define QUIZMAZE_TOOLS_COMMON_ROSTER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace staff {

// A roster bigger than this is refused: no class is that large, and an
// endless input must end.
inline constexpr std::size_t kRosterMaxBytes = std::size_t{8} << 20;
inline constexpr std::size_t kRosterMaxIds = 100000;

struct Roster {
  std::vector<std::string> ids;  // in order, blanks around them trimmed
  // A CSV's header row and, for each kept ID, its record's cells, blanks
  // around them trimmed: a gradebook keeps every column. Empty for a list
  // of IDs.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> warnings;  // for standard error, one a line
  // Every ID read, in order, with its line and (a CSV's) record: those
  // left out of `ids` too.
  struct Line {
    std::string id;
    std::size_t number = 0;
    std::vector<std::string> cells;
  };
  std::vector<Line> lines;
};

// Reads the IDs of a roster file, or of standard input for "-", as staff
// have them: a list of one ID a line, or a spreadsheet's CSV export with a
// header row. A UTF-8 byte-order mark, CRLF endings, blank lines and lines
// starting with '#' are skipped. The file is a CSV when `column` names a
// header cell (matched without regard to case) or when its first line holds
// a comma, semicolon or tab; the IDs are then the cells of that column, or
// of the first. Quoted cells (and quoted IDs of a list) are read as RFC
// 4180 has them. Of IDs that the program would take for the same one, only
// the first is kept, with a warning naming both lines. Returns false, with
// `error` set, for a file that cannot be read or is not a roster.
bool read_roster(const std::string& path, const std::string& column,
                 Roster& roster, std::string& error);

// The roster as a tool reads it: as read_roster() has it, its warnings
// said on standard error; a roster that cannot be read ends the tool, with
// the reason (a fault of its file, not of the command line).
Roster roster_for_tool(const std::string& path, const std::string& column);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_ROSTER_H_
