#ifndef QUIZMAZE_TOOLS_GRADE_OWNERS_H_
#define QUIZMAZE_TOOLS_GRADE_OWNERS_H_

#include <set>
#include <string>
#include <vector>

#include "grade/report.h"
#include "grade/uploads.h"

// Whose file each row is, and the notes that tell staff when that is in
// doubt, on the rows themselves rather than only in the summary.
namespace grade {

inline constexpr char kSharedIdNote[] = "ID used by several files";
inline constexpr char kFolderNote[] = "folder name does not match the ID";

inline constexpr char kLateNote[] = "uploaded late";
// What an empty file gives the program as its ID: no one's.
inline constexpr char kNoId[] = "________";

struct Owners {
  // The normalised ID of the student each row belongs to, empty if
  // unknown: its uploader's when the download names them, else the ID the
  // program accepted or, for a file that gave none or one on no roster,
  // its folder's.
  std::vector<std::string> ids;
  // The normalised ID of each row's student folder (or uploader), empty if
  // none.
  std::vector<std::string> folders;
  // The roster index of each row's uploader, kNoStudent if the download
  // does not say.
  std::vector<std::size_t> uploaders;
  // What each file scores under its uploader's ID where the ID inside is
  // another (note_uploaded_ids), -1 elsewhere.
  std::vector<std::int32_t> own_scores;
  // Rows named as an LMS names uploads whose uploader is on no roster (or
  // not in the roster's column of LMS user IDs), for a warning.
  std::size_t unknown_uploaders = 0;
};

// Whose each row is. An upload is the roster student's that the download
// names (upload_of_folder, upload_of_name): by its submission folder; by
// its student folder, when more than half of the folders right below a
// folder named are named after roster students; else, by its own name.
// Without the roster's word, student folders are those of a batch where
// more than half of the folders holding a file the program accepted an ID
// from are named after that ID; there, notes kFolderNote on each row whose
// ID is not its folder's. Notes kLateNote on uploads the LMS marked late.
Owners owners(std::vector<Row>& rows, const std::vector<std::string>& named,
              const std::vector<Student>& roster);

// Notes kSharedIdNote on each row whose ID the program accepted from a
// file of another student too: a student's own resubmissions, and empty
// files, are not such a case. A file whose owner is unknown counts as
// another student's.
void note_shared_ids(std::vector<Row>& rows, const Owners& owners);

// Where the ID inside an uploaded file is not its uploader's, plays the
// file under the uploader's ID with the program's own code, sets its
// own_scores and notes "uploaded by X, the ID inside is Y; scores N as
// written, M under X's ID". REQUIRES: no other thread runs.
void note_uploaded_ids(std::vector<Row>& rows, Owners& owners,
                       const std::vector<Student>& roster);

// Starts the note of note_uploaded_ids().
inline constexpr char kUploadedByNote[] = "uploaded by ";

// `name` as the program keeps a user ID, or empty if it would refuse it.
std::string normalised_id(const std::string& name);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_OWNERS_H_
