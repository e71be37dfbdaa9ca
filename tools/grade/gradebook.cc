#include "grade/gradebook.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/escape.h"
#include "common/io.h"
#include "grade/owners.h"

namespace grade {
namespace {

// The rows of each student, in path order.
std::map<std::string, std::vector<std::size_t>> by_owner(
    const Submissions& batch) {
  std::map<std::string, std::vector<std::size_t>> files;
  for (std::size_t i = 0; i < batch.owners.ids.size(); ++i) {
    if (!batch.owners.ids[i].empty()) {
      files[batch.owners.ids[i]].push_back(i);
    }
  }
  return files;
}

// Whether row `i` sits in a student folder other than its owner's.
bool in_classmates_folder(const Submissions& batch, std::size_t i) {
  const std::string& folder = batch.owners.folders[i];
  return !folder.empty() && folder != batch.owners.ids[i];
}

// Whether row `a` is to be chosen over row `b`.
bool better(const Submissions& batch, Pick pick, std::size_t a, std::size_t b) {
  const Row& ra = (*batch.rows)[a];
  const Row& rb = (*batch.rows)[b];
  if (was_run(ra.outcome) != was_run(rb.outcome)) {
    return was_run(ra.outcome);
  }
  const std::int64_t ta = batch.modified[a];
  const std::int64_t tb = batch.modified[b];
  if (pick == Pick::kLatest) {
    // A file in a classmate's folder is the classmate's upload: were it
    // taken for being newer, anyone could replace anyone's grade.
    if (in_classmates_folder(batch, a) != in_classmates_folder(batch, b)) {
      return in_classmates_folder(batch, b);
    }
    if (ta != tb) {
      return ta > tb;
    }
  }
  if (ra.score != rb.score) {
    return ra.score > rb.score;
  }
  return ta > tb;
}

std::string percent(std::int32_t grade, int max_points) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", grade * 100.0 / max_points);
  return text;
}

}  // namespace

std::vector<std::int64_t> modification_times(const std::vector<Row>& rows) {
  std::vector<std::int64_t> times(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    struct stat status = {};
    if (lstat(rows[i].path.c_str(), &status) == 0) {
      times[i] =
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
          status.st_mtim.tv_nsec;
    }
  }
  return times;
}

std::string gradebook_csv(const std::vector<Student>& roster,
                          const Submissions& batch, Pick pick, int max_points) {
  const auto files = by_owner(batch);
  std::string text = std::string(kGradebookSignature) + "file,files,notes\r\n";
  for (const Student& student : roster) {
    const auto found = files.find(student.normalised);
    std::vector<std::string> notes;
    std::int32_t grade = 0;
    std::string file;
    std::size_t count = 0;
    if (found == files.end()) {
      notes.push_back("absent: no file");
      const auto in_folder =
          std::count(batch.owners.folders.begin(), batch.owners.folders.end(),
                     student.normalised);
      if (in_folder > 0) {
        notes.push_back("its folder holds " + std::to_string(in_folder) +
                        (in_folder == 1 ? " file" : " files") +
                        " under another ID");
      }
    } else {
      const std::vector<std::size_t>& mine = found->second;
      count = mine.size();
      std::size_t chosen = mine[0];
      std::size_t answers = 0;
      std::set<std::string> not_graded;
      for (const std::size_t i : mine) {
        chosen = better(batch, pick, i, chosen) ? i : chosen;
        const Outcome outcome = (*batch.rows)[i].outcome;
        if (was_run(outcome)) {
          ++answers;
        } else {
          not_graded.insert(kOutcomeNames[static_cast<std::size_t>(outcome)]);
        }
      }
      if (answers > 1) {
        notes.push_back(
            (pick == Pick::kBest ? "best of " : "latest of ") +
            std::to_string(answers) +
            (pick == Pick::kBest ? " files" : " files by modification time"));
        if (pick == Pick::kLatest && !in_classmates_folder(batch, chosen) &&
            std::any_of(mine.begin(), mine.end(), [&](std::size_t i) {
              return in_classmates_folder(batch, i);
            })) {
          notes.push_back("not counting those in a classmate's folder");
        }
      }
      if (answers > 0 && answers < count) {
        notes.push_back(
            std::to_string(count - answers) + " more not graded (" +
            staff::join({not_graded.begin(), not_graded.end()}, ", ") + ")");
      }
      const Row& row = (*batch.rows)[chosen];
      grade = row.score;
      file = row.path;
      if (row.outcome != Outcome::kCompleted &&
          row.outcome != Outcome::kFailed) {
        notes.push_back(kOutcomeNames[static_cast<std::size_t>(row.outcome)]);
      }
      for (const std::string& note : row.notes) {
        if (note != kSharedIdNote) {
          notes.push_back(note);
        }
      }
    }
    text += staff::csv_row(
        {csv_field(student.id), csv_field(student.normalised),
         std::to_string(grade), percent(grade, max_points), csv_field(file),
         std::to_string(count), csv_field(staff::join(notes, "; "))});
  }
  return text;
}

void write_unmatched(const std::vector<Student>& roster,
                     const Submissions& batch, std::FILE* out) {
  const auto files = by_owner(batch);
  std::set<std::string> on_roster;
  std::vector<const Student*> absent;
  for (const Student& student : roster) {
    on_roster.insert(student.normalised);
    if (files.count(student.normalised) == 0) {
      absent.push_back(&student);
    }
  }
  std::fprintf(out, "roster IDs with no file: %zu\n", absent.size());
  for (const Student* student : absent) {
    std::fprintf(out, "  %s\n", staff::visible(student->id).c_str());
  }
  std::vector<std::size_t> strangers;
  for (std::size_t i = 0; i < batch.owners.ids.size(); ++i) {
    const Row& row = (*batch.rows)[i];
    if (was_run(row.outcome) && on_roster.count(batch.owners.ids[i]) == 0) {
      strangers.push_back(i);
    }
  }
  std::fprintf(out, "files whose ID is on no roster: %zu\n", strangers.size());
  for (const std::size_t i : strangers) {
    const std::string& owner = batch.owners.ids[i];
    std::fprintf(out, "  %s %s\n",
                 staff::visible((*batch.rows)[i].path).c_str(),
                 owner.empty() ? "(no ID)" : staff::visible(owner).c_str());
  }
}

}  // namespace grade
