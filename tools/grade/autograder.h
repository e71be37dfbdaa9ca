#ifndef QUIZMAZE_TOOLS_GRADE_AUTOGRADER_H_
#define QUIZMAZE_TOOLS_GRADE_AUTOGRADER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "grade/walk.h"

// One student's upload as an autograding platform hands it over: which of
// its files is the answer file, and whether it plays the submitter's ID.
namespace grade {

// A student the platform names as the submitter (several for a group).
struct Submitter {
  std::string name;
  std::string email;
};

// Reads the platform's submission metadata: a JSON object whose "users"
// array holds each submitter's "name" and "email". False, with `error`
// set, if the file cannot be read or is not such an object.
bool read_submitters(const std::string& path, std::vector<Submitter>& users,
                     std::string& error);

// The answer file among the files found in an upload, and those passed
// over with the reason ("answers.pdf (PDF document)").
struct UploadChoice {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t chosen = kNone;  // an index into the files found
  std::vector<std::string> passed_over;
};

// Sets aside what is plainly no answer file (hidden files, a Mac's
// __MACOSX folder, PDFs and office documents) and prefers, among the
// rest, a plain text file named .txt or with no extension; then path
// order. `upload` is the folder the files were found in.
UploadChoice choose_answer_file(const std::vector<Found>& found,
                                const std::string& upload);

// What the results say of the upload: the file graded and those passed
// over, or that nothing was submitted, or no answer file.
std::string upload_note(const UploadChoice& choice,
                        const std::vector<Found>& found,
                        const std::string& upload);

// What the results say of whose ID was played: the ID the program
// accepted (`user_id`, empty if it refused the file) and whether it is a
// submitter's, by the part of their e-mail address before the '@'. A
// mismatch starts with "WARNING".
std::string played_id_line(const std::string& user_id,
                           const std::vector<Submitter>& users,
                           bool have_metadata);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_AUTOGRADER_H_
