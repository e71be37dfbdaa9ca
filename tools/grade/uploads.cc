#include "grade/uploads.h"

#include <cctype>

#include "grade/owners.h"

namespace grade {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// name_[LATE_]userid_submissionid_file: the name is one word (last name
// then first, lower case), the two IDs digits, and the file's own name
// follows.
bool flat_name(std::string_view base, Upload& upload) {
  std::vector<std::string_view> parts;
  std::string_view rest = base;
  for (int i = 0; i < 4; ++i) {
    const auto cut = rest.find('_');
    if (cut == std::string_view::npos) {
      break;
    }
    parts.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 1);
  }
  std::size_t at = 1;
  bool late = false;
  if (parts.size() > at && same_letters(parts[at], "late")) {
    late = true;
    ++at;
  }
  if (parts.size() < at + 2 || parts[0].empty() || !all_digits(parts[at]) ||
      !all_digits(parts[at + 1])) {
    return false;
  }
  // What follows the two IDs is the file's own name: it must be there.
  std::size_t used = 0;
  for (std::size_t i = 0; i < at + 2; ++i) {
    used += parts[i].size() + 1;
  }
  if (used >= base.size()) {
    return false;
  }
  upload = {Layout::kFlatName, std::string(parts[at]), late};
  return true;
}

// Full Name_id_assignsubmission_file_ as a folder, or as the start of a
// file's name when the download was not put in folders.
bool submission_folder(std::string_view part, Upload& upload) {
  constexpr std::string_view kMark = "_assignsubmission_";
  const auto mark = part.find(kMark);
  if (mark == std::string_view::npos) {
    return false;
  }
  const std::string_view before = part.substr(0, mark);
  const auto cut = before.rfind('_');
  if (cut == std::string_view::npos || cut == 0 ||
      !all_digits(before.substr(cut + 1))) {
    return false;
  }
  upload = {Layout::kSubmissionFolder, std::string(before.substr(cut + 1)),
            false};
  return true;
}

// assignment_username_attempt_YYYY-MM-DD-HH-MM-SS, then the end, ".txt"
// (the LMS's note of the attempt) or _ and the file's own name.
bool attempt_name(std::string_view base, Upload& upload) {
  constexpr std::string_view kMark = "_attempt_";
  constexpr std::string_view kShape = "0000-00-00-00-00-00";
  for (auto mark = base.find(kMark); mark != std::string_view::npos;
       mark = base.find(kMark, mark + 1)) {
    const std::string_view stamp = base.substr(mark + kMark.size());
    bool fits = stamp.size() >= kShape.size() && mark > 0;
    for (std::size_t i = 0; fits && i < kShape.size(); ++i) {
      fits = kShape[i] == '-' ? stamp[i] == '-'
                              : stamp[i] >= '0' && stamp[i] <= '9';
    }
    const std::string_view after = fits ? stamp.substr(kShape.size()) : "";
    if (fits && (after.empty() || after == ".txt" || after[0] == '_')) {
      upload = {Layout::kAttempt, std::string(base.substr(0, mark)), false};
      return true;
    }
  }
  return false;
}

}  // namespace

Upload upload_of_folder(std::string_view folder) {
  Upload upload;
  if (!submission_folder(folder, upload)) {
    upload = {Layout::kStudentFolder, std::string(folder), false};
  }
  return upload;
}

Upload upload_of_name(std::string_view base) {
  Upload upload;
  if (submission_folder(base, upload) || flat_name(base, upload) ||
      attempt_name(base, upload)) {
    return upload;
  }
  return {};
}

StudentIndex index_students(const std::vector<Student>& roster) {
  StudentIndex index;
  for (std::size_t i = 0; i < roster.size(); ++i) {
    if (!roster[i].lms_id.empty()) {
      index.lms.emplace(roster[i].lms_id, i);
    }
    index.ids.emplace(roster[i].normalised, i);
  }
  return index;
}

namespace {

std::size_t find_key(const StudentIndex& index, std::string_view key) {
  if (const auto found = index.lms.find(key); found != index.lms.end()) {
    return found->second;
  }
  const std::string id = normalised_id(std::string(key));
  if (const auto found = index.ids.find(id);
      !id.empty() && found != index.ids.end()) {
    return found->second;
  }
  return kNoStudent;
}

}  // namespace

std::size_t find_student(const StudentIndex& index, const Upload& upload) {
  if (upload.layout != Layout::kAttempt) {
    return upload.layout == Layout::kNone ? kNoStudent
                                          : find_key(index, upload.key);
  }
  // The assignment's name and the username may both hold '_': the shortest
  // tail that names a student is the username.
  for (auto cut = upload.key.rfind('_'); cut != std::string::npos && cut > 0;
       cut = upload.key.rfind('_', cut - 1)) {
    const std::size_t found =
        find_key(index, std::string_view(upload.key).substr(cut + 1));
    if (found != kNoStudent) {
      return found;
    }
  }
  return kNoStudent;
}

}  // namespace grade
