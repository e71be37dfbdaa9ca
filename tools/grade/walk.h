#ifndef QUIZMAZE_TOOLS_GRADE_WALK_H_
#define QUIZMAZE_TOOLS_GRADE_WALK_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/place.h"

namespace grade {

// One path met on the way: a file to grade, or why it is not graded.
struct Found {
  enum class Kind { kGrade, kUnreadable, kSkipped };
  std::string path;
  Kind kind = Kind::kGrade;
  std::string note;  // the system's reason, or why it is skipped
  dev_t device = 0;  // of a file to grade
  ino_t inode = 0;
  staff::Place place;   // of a file to grade: where it is opened again
  bool folder = false;  // an unreadable folder, not a file
};

// Each path named and every entry under each folder named, sorted by path.
// Folders are walked by descriptor, each entered without following a link.
// A named folder that is a symbolic link is followed (a line on `notes`
// says so); a named file that is one is skipped like a link inside a
// folder. Inside a folder, symbolic links and other files that are not
// regular are listed as skipped, and folders or entries that cannot be
// read as unreadable, and the walk goes on. A folder reached twice is
// walked once; a file reached under a second path is skipped as the same
// file as the first.
std::vector<Found> collect(const std::vector<std::string>& named,
                           std::vector<std::string>* notes = nullptr);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_WALK_H_
