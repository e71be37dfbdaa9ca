#include "grade/owners.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "common/mend.h"
#include "common/puzzle.h"
#include "grade/classify.h"
#include "identity/setup.h"
#include "in_process/in_process.h"

namespace grade {

std::string normalised_id(const std::string& name) {
  if (staff::id_problem(name) != nullptr) {
    return "";
  }
  char id[identity::kIdLength + 1] = {};
  name.copy(id, identity::kIdLength);
  identity::normalise_id(id);
  return id;
}

Owners owners(std::vector<Row>& rows, const std::vector<std::string>& named,
              const std::vector<Student>& roster) {
  std::set<std::string> roster_ids;
  for (const Student& student : roster) {
    roster_ids.insert(student.normalised);
  }
  // Each row's student folder: the named folder's path and the first folder
  // below it; empty for a file that sits in no such folder.
  std::vector<std::string> folders(rows.size());
  std::vector<std::string> folder_ids(rows.size());
  std::vector<std::string> folder_names(rows.size());
  struct Tally {
    std::set<std::string> with_ids;  // folders an ID was accepted from
    std::set<std::string> matching;  // those named after such an ID
    std::set<std::string> all;       // every folder that fits no LMS naming
    std::set<std::string> students;  // those named after a roster student
  };
  std::vector<Tally*> tallies(rows.size());
  std::map<std::string, Tally> roots;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // An unreadable folder stands for the files in it.
    const std::string path = rows[i].path + (rows[i].folder ? "/" : "");
    const std::string below = name_below(path, named);
    const auto slash = below.find('/');
    std::string root;
    std::string folder;
    if (slash != std::string::npos && below.size() < path.size()) {
      root = path.substr(0, path.size() - below.size());
      folder = below.substr(0, slash);
    } else {
      // A file right inside a folder named, or named itself, as the shell
      // spells a class with `subs/*` or `subs/*/answers.txt`: the folder it
      // sits in may be its student's.
      const auto last = path.rfind('/');
      if (last == std::string::npos || last == 0) {
        continue;
      }
      const auto before = path.rfind('/', last - 1);
      root = before == std::string::npos ? "" : path.substr(0, before + 1);
      folder = path.substr(root.size(), last - root.size());
    }
    if (folder.empty() || folder == "." || folder == "..") {
      continue;
    }
    folder_names[i] = folder;
    folders[i] = root + folder;
    folder_ids[i] = normalised_id(folder);
    Tally& tally = roots[root];
    tallies[i] = &tally;
    if (!rows[i].user_id.empty()) {
      tally.with_ids.insert(folders[i]);
      if (rows[i].user_id == folder_ids[i]) {
        tally.matching.insert(folders[i]);
      }
    }
  }

  // The uploader of each row, by the download's naming: by its folder, or
  // by its own name when it sits in no student folder. In a student's
  // folder, the names are the student's own, which might spell anyone's.
  const StudentIndex index = index_students(roster);
  std::vector<Upload> by_folder(rows.size());
  std::vector<Upload> by_name(rows.size());
  std::vector<std::size_t> folder_student(rows.size(), kNoStudent);
  std::vector<std::size_t> name_student(rows.size(), kNoStudent);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& path = rows[i].path;
    by_name[i] =
        upload_of_name(std::string_view(path).substr(path.rfind('/') + 1));
    name_student[i] = find_student(index, by_name[i]);
    if (folder_names[i].empty()) {
      continue;
    }
    by_folder[i] = upload_of_folder(folder_names[i]);
    folder_student[i] = find_student(index, by_folder[i]);
    if (by_folder[i].layout == Layout::kStudentFolder) {
      tallies[i]->all.insert(folders[i]);
      if (folder_student[i] != kNoStudent) {
        tallies[i]->students.insert(folders[i]);
      }
    }
  }

  Owners result;
  result.ids.resize(rows.size());
  result.folders.resize(rows.size());
  result.uploaders.assign(rows.size(), kNoStudent);
  result.own_scores.assign(rows.size(), -1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    result.ids[i] = row.user_id == kNoId ? "" : row.user_id;
    const Tally* tally = tallies[i];
    const bool student_folders =
        tally != nullptr && tally->students.size() * 2 > tally->all.size();
    const bool by_its_folder =
        by_folder[i].layout == Layout::kSubmissionFolder ||
        (by_folder[i].layout == Layout::kStudentFolder && student_folders);
    const Upload& upload = by_its_folder ? by_folder[i] : by_name[i];
    const std::size_t uploader =
        by_its_folder ? folder_student[i] : name_student[i];
    // The LMS's note beside an attempt is no upload of the student's.
    if (row.outcome == Outcome::kNotAnswerFile &&
        std::find(row.notes.begin(), row.notes.end(), kMetadataNote) !=
            row.notes.end()) {
      continue;
    }
    if (uploader == kNoStudent && upload.layout != Layout::kNone &&
        upload.layout != Layout::kStudentFolder) {
      ++result.unknown_uploaders;
    }
    if (uploader != kNoStudent) {
      result.uploaders[i] = uploader;
      result.ids[i] = roster[uploader].normalised;
      result.folders[i] = roster[uploader].normalised;
      if (upload.late) {
        row.notes.push_back(kLateNote);
      }
      continue;
    }
    if (folders[i].empty() ||
        tally->matching.size() * 2 <= tally->with_ids.size()) {
      continue;
    }
    result.folders[i] = folder_ids[i];
    if (!row.user_id.empty() && row.user_id != folder_ids[i]) {
      row.notes.push_back(kFolderNote);
    }
    if (result.ids[i].empty() ||
        (!roster_ids.empty() && roster_ids.count(row.user_id) == 0 &&
         roster_ids.count(folder_ids[i]) != 0)) {
      result.ids[i] = folder_ids[i];
    }
  }
  return result;
}

void note_shared_ids(std::vector<Row>& rows, const Owners& owners) {
  // Whose each file is, as far as known; a file of unknown owner is its
  // own.
  // Per ID, the first owner's key and whether another owner has it too.
  std::unordered_map<std::string, std::pair<std::string, bool>> owners_of;
  std::vector<std::string> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& id = rows[i].user_id;
    if (id.empty() || id == kNoId) {
      continue;
    }
    // The kind's letter, then the name. Appended: g++ 12 at -O3 warns
    // (-Wrestrict, falsely) of the insert that "u" + name makes.
    std::string& key = keys[i];
    if (owners.uploaders[i] != kNoStudent) {
      key.push_back('u');
      key.append(std::to_string(owners.uploaders[i]));
    } else if (!owners.folders[i].empty()) {
      key.push_back('f');
      key.append(owners.folders[i]);
    } else {
      key.push_back('p');
      key.append(rows[i].path);
    }
    const auto [at, fresh] = owners_of.try_emplace(id, key, false);
    if (!fresh && at->second.first != key) {
      at->second.second = true;
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!keys[i].empty() && owners_of[rows[i].user_id].second) {
      rows[i].notes.push_back(kSharedIdNote);
    }
  }
}

void note_uploaded_ids(std::vector<Row>& rows, Owners& owners,
                       const std::vector<Student>& roster) {
  std::map<std::string, const Student*> by_id;
  for (const Student& student : roster) {
    by_id.emplace(student.normalised, &student);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    const std::size_t uploader = owners.uploaders[i];
    if (uploader == kNoStudent || !was_run(row.outcome) ||
        row.user_id.empty() || row.user_id == kNoId ||
        row.user_id == roster[uploader].normalised) {
      continue;
    }
    const Student& student = roster[uploader];
    const FileBytes bytes = read_bytes(row.place);
    if (!bytes.error.empty() || bytes.head.size() < bytes.size) {
      continue;
    }
    // A byte-order mark or UTF-16 makes the program read a stranger's ID
    // from the student's own: a form problem, noted as such.
    const std::string mended = staff::mend(bytes.head).text;
    const auto start = mended.find_first_not_of(" \t\r\n\v\f");
    if (start != std::string::npos &&
        normalised_id(mended.substr(
            start, mended.find_first_of(" \t\r\n\v\f", start) - start)) ==
            student.normalised) {
      continue;
    }
    const std::int32_t own =
        in_process::play(in_process::with_id(bytes.head, student.id)).score;
    owners.own_scores[i] = own;
    // That the file passes under its uploader's own ID is this note's
    // case, not a sign of answers shared with a classmate.
    const std::string own_pass = "under roster ID " + student.id + " (";
    std::erase_if(row.notes, [&](const std::string& note) {
      return note.rfind("passes ", 0) == 0 &&
             note.find(own_pass) != std::string::npos;
    });
    const auto inside = by_id.find(row.user_id);
    row.notes.push_back(
        kUploadedByNote + student.id + ", the ID inside is " +
        (inside != by_id.end() ? inside->second->id : row.user_id) +
        "; scores " + std::to_string(row.score) + " as written, " +
        std::to_string(own) + " under " + student.id + "'s ID");
  }
}

}  // namespace grade
