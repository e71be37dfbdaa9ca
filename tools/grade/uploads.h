#ifndef QUIZMAZE_TOOLS_GRADE_UPLOADS_H_
#define QUIZMAZE_TOOLS_GRADE_UPLOADS_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Whose upload each file is, by how a course's LMS names what it gives
// staff to download. The ID a student writes in a file is evidence; the
// upload is theirs by the LMS's word.
namespace grade {

// The download layouts told apart by their names.
enum class Layout {
  kNone,
  kStudentFolder,     // one folder per student, named after them
  kFlatName,          // name_[LATE_]userid_submissionid_file
  kSubmissionFolder,  // Full Name_id_assignsubmission_file_/file
  kAttempt,           // assignment_username_attempt_YYYY-MM-DD-HH-MM-SS_file
};

struct Upload {
  Layout layout = Layout::kNone;
  // Who uploaded it, as the name spells them: an LMS user ID, or for an
  // attempt everything before "_attempt_" (the assignment's name, then the
  // username), or the folder's name.
  std::string key;
  bool late = false;  // the LMS marked it late
};

// What a folder right below the folder named says of the uploads in it:
// an LMS's submission folder (Full Name_id_assignsubmission_file_), or
// else perhaps a student's folder; whether the class sits that way is for
// the caller.
Upload upload_of_folder(std::string_view folder);

// What a file's own name (no folder) says of its upload: a flat LMS name,
// an attempt's name or a submission folder's name put before the file's;
// kNone for any other name.
Upload upload_of_name(std::string_view base);

// A student on the roster.
struct Student {
  std::string id;          // as on the roster
  std::string normalised;  // as the program keeps it
  std::string lms_id;      // the LMS's user ID, if the roster has a column
  std::string section;     // the roster's section, if it names them
  std::vector<std::string> cells;  // the roster's record, for the gradebook
  std::string problem;  // why the line gets no grade; empty if it does
};

// Students by what a download names them with: the LMS's user ID, or
// the roster ID in any spelling the program takes for it.
struct StudentIndex {
  std::map<std::string, std::size_t, std::less<>> lms;
  std::map<std::string, std::size_t, std::less<>> ids;  // normalised
};
StudentIndex index_students(const std::vector<Student>& roster);

inline constexpr std::size_t kNoStudent = static_cast<std::size_t>(-1);

// The index in the roster of the student `upload` names, or kNoStudent.
std::size_t find_student(const StudentIndex& index, const Upload& upload);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_UPLOADS_H_
