#include "grade/owners.h"

#include <map>
#include <set>

#include "common/puzzle.h"
#include "grade/classify.h"
#include "identity/setup.h"

namespace grade {

void note_shared_ids(std::vector<Row>& rows) {
  std::map<std::string, int> uses;
  for (const Row& row : rows) {
    if (!row.user_id.empty()) {
      ++uses[row.user_id];
    }
  }
  for (Row& row : rows) {
    if (!row.user_id.empty() && uses[row.user_id] > 1) {
      row.notes.push_back(kSharedIdNote);
    }
  }
}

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
              const std::set<std::string>& roster) {
  // Each row's student folder: the named folder's path and the first folder
  // below it; empty for a file that sits in no such folder.
  std::vector<std::string> folders(rows.size());
  std::vector<std::string> folder_ids(rows.size());
  struct Tally {
    std::set<std::string> with_ids;  // folders an ID was accepted from
    std::set<std::string> matching;  // those named after such an ID
  };
  std::vector<const Tally*> tallies(rows.size());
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
  Owners result;
  result.ids.resize(rows.size());
  result.folders.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    result.ids[i] = row.user_id;
    if (folders[i].empty() ||
        tallies[i]->matching.size() * 2 <= tallies[i]->with_ids.size()) {
      continue;
    }
    result.folders[i] = folder_ids[i];
    if (!row.user_id.empty() && row.user_id != folder_ids[i]) {
      row.notes.push_back(kFolderNote);
    }
    if (row.user_id.empty() ||
        (!roster.empty() && roster.count(row.user_id) == 0 &&
         roster.count(folder_ids[i]) != 0)) {
      result.ids[i] = folder_ids[i];
    }
  }
  return result;
}

}  // namespace grade
