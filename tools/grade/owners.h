#ifndef QUIZMAZE_TOOLS_GRADE_OWNERS_H_
#define QUIZMAZE_TOOLS_GRADE_OWNERS_H_

#include <set>
#include <string>
#include <vector>

#include "grade/report.h"

// Whose file each row is, and the notes that tell staff when that is in
// doubt, on the rows themselves rather than only in the summary.
namespace grade {

inline constexpr char kSharedIdNote[] = "ID used by several files";
inline constexpr char kFolderNote[] = "folder name does not match the ID";

// Notes kSharedIdNote on each row whose ID the program accepted from
// another file too.
void note_shared_ids(std::vector<Row>& rows);

struct Owners {
  // The normalised ID of the student each row belongs to, empty if
  // unknown: the ID the program accepted or, for a file that gave none or
  // one on no roster, its folder's.
  std::vector<std::string> ids;
  // The normalised ID of each row's student folder, empty if none.
  std::vector<std::string> folders;
};

// Whose each row is. Student folders are the folders right below a folder
// named on the command line (`named`) when submissions sit one folder per
// student: when more than half of the folders holding a file the program
// accepted an ID from are named after such an ID. In that layout, notes
// kFolderNote on each row whose ID is not its folder's. `roster` holds the
// normalised roster IDs, if there is a roster.
Owners owners(std::vector<Row>& rows, const std::vector<std::string>& named,
              const std::set<std::string>& roster);

// `name` as the program keeps a user ID, or empty if it would refuse it.
std::string normalised_id(const std::string& name);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_OWNERS_H_
