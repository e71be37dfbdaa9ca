#include "grade/gradebook.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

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

// What row `i` scores for its owner, and whether that is the mended copy's.
std::int32_t score_of(const Submissions& batch, const BookOptions& options,
                      std::size_t i, bool* mended = nullptr) {
  const Row& row = (*batch.rows)[i];
  const std::int32_t own =
      batch.owners.own_scores.empty() ? -1 : batch.owners.own_scores[i];
  if (own >= 0) {
    return own;
  }
  const bool by_mend = options.accept_mended && row.mended_score > row.score;
  if (mended != nullptr) {
    *mended = by_mend;
  }
  return by_mend ? row.mended_score : row.score;
}

// Whether row `a` is to be chosen over row `b`.
bool better(const Submissions& batch, const BookOptions& options, std::size_t a,
            std::size_t b) {
  const Row& ra = (*batch.rows)[a];
  const Row& rb = (*batch.rows)[b];
  if (was_run(ra.outcome) != was_run(rb.outcome)) {
    return was_run(ra.outcome);
  }
  const std::int64_t ta = batch.modified[a];
  const std::int64_t tb = batch.modified[b];
  if (options.pick == Pick::kLatest) {
    // A file in a classmate's folder is the classmate's upload: were it
    // taken for being newer, anyone could replace anyone's grade.
    if (in_classmates_folder(batch, a) != in_classmates_folder(batch, b)) {
      return in_classmates_folder(batch, b);
    }
    if (ta != tb) {
      return ta > tb;
    }
  }
  const std::int32_t sa = score_of(batch, options, a);
  const std::int32_t sb = score_of(batch, options, b);
  if (sa != sb) {
    return sa > sb;
  }
  return ta > tb;
}

std::string percent(std::int32_t grade, int max_points) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", grade * 100.0 / max_points);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A column of the gradebook taken from the roster: the cell at `cell` of
// each student's record, or the roster ID for -1.
struct Column {
  std::string name;
  int cell;
};

// The columns each LMS reads to know its students, as its own export
// heads them.
constexpr std::array<std::string_view, 6> kCanvasColumns = {
    "Student",        "ID",     "SIS User ID", "SIS Login ID",
    "Integration ID", "Section"};
constexpr std::array<std::string_view, 5> kMoodleColumns = {
    "First name", "Last name", "Username", "ID number", "Email address"};
constexpr std::array<std::string_view, 4> kBlackboardColumns = {
    "Last Name", "First Name", "Username", "Student ID"};

template <std::size_t N>
std::vector<Column> named_columns(
    const std::vector<std::string>& header,
    const std::array<std::string_view, N>& names) {
  std::vector<Column> columns;
  for (std::size_t i = 0; i < header.size(); ++i) {
    for (const std::string_view name : names) {
      if (same_name(header[i], name)) {
        columns.push_back({header[i], static_cast<int>(i)});
      }
    }
  }
  return columns;
}

bool has_column(const std::vector<Column>& columns, std::string_view name) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const Column& c) { return same_name(c.name, name); });
}

std::vector<Column> roster_columns(const BookOptions& options) {
  std::vector<Column> columns;
  switch (options.format) {
    case BookFormat::kPlain:
      if (options.header.empty()) {
        columns.push_back({"roster_id", -1});
      }
      for (std::size_t i = 0; i < options.header.size(); ++i) {
        columns.push_back({options.header[i], static_cast<int>(i)});
      }
      break;
    case BookFormat::kCanvas:
      columns = named_columns(options.header, kCanvasColumns);
      break;
    case BookFormat::kMoodle:
      columns = named_columns(options.header, kMoodleColumns);
      if (columns.empty()) {
        columns.push_back({"Username", -1});
      }
      break;
    case BookFormat::kBlackboard:
      columns = named_columns(options.header, kBlackboardColumns);
      if (!has_column(columns, "Username")) {
        columns.insert(columns.begin(), {"Username", -1});
      }
      break;
  }
  return columns;
}

std::string grade_column(const BookOptions& options) {
  if (options.format != BookFormat::kBlackboard ||
      options.assignment.find(" |") != std::string::npos) {
    return options.assignment;
  }
  return options.assignment +
         " [Total Pts: " + std::to_string(options.max_points) + " Score]";
}

// One line of cells: Blackboard wants every cell quoted; the others as
// RFC 4180 has it.
std::string line_of(const std::vector<std::string>& cells,
                    const BookOptions& options) {
  std::vector<std::string> fields;
  for (const std::string& cell : cells) {
    std::string field = csv_field(cell);
    if (options.format == BookFormat::kBlackboard &&
        (field.empty() || field[0] != '"')) {
      field = '"' + field + '"';
    }
    fields.push_back(std::move(field));
  }
  return staff::csv_row(fields);
}

}  // namespace

std::vector<std::int64_t> modification_times(const std::vector<Row>& rows) {
  std::vector<std::int64_t> times(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    times[i] = rows[i].modified;  // of the file graded, not what is there now
  }
  return times;
}

std::vector<Grade> grades_of(const std::vector<Student>& roster,
                             const Submissions& batch,
                             const BookOptions& options) {
  const auto files = by_owner(batch);
  std::vector<Grade> grades;
  for (const Student& student : roster) {
    Grade& result = grades.emplace_back();
    std::vector<std::string>& notes = result.notes;
    if (!student.problem.empty()) {
      result.ungraded = true;
      notes.push_back("not graded: " + student.problem);
      continue;
    }
    const auto found = files.find(student.normalised);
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
      continue;
    }
    result.absent = false;
    const std::vector<std::size_t>& mine = found->second;
    result.files = mine.size();
    std::size_t chosen = mine[0];
    std::size_t answers = 0;
    std::set<std::string> not_graded;
    for (const std::size_t i : mine) {
      chosen = better(batch, options, i, chosen) ? i : chosen;
      const Outcome outcome = (*batch.rows)[i].outcome;
      if (was_run(outcome)) {
        ++answers;
      } else {
        not_graded.insert(kOutcomeNames[static_cast<std::size_t>(outcome)]);
      }
    }
    const bool best = options.pick == Pick::kBest;
    if (answers > 1) {
      notes.push_back((best ? "best of " : "latest of ") +
                      std::to_string(answers) +
                      (best ? " files" : " files by modification time"));
      if (!best && !in_classmates_folder(batch, chosen) &&
          std::any_of(mine.begin(), mine.end(), [&](std::size_t i) {
            return in_classmates_folder(batch, i);
          })) {
        notes.push_back("not counting those in a classmate's folder");
      }
    }
    if (answers > 0 && answers < result.files) {
      notes.push_back(
          std::to_string(result.files - answers) + " more not graded (" +
          staff::join({not_graded.begin(), not_graded.end()}, ", ") + ")");
    }
    const Row& row = (*batch.rows)[chosen];
    result.chosen = chosen;
    result.grade = score_of(batch, options, chosen, &result.mended);
    if (row.folder) {
      notes.push_back("folder unreadable");
    } else if (row.outcome != Outcome::kCompleted &&
               row.outcome != Outcome::kFailed) {
      notes.push_back(kOutcomeNames[static_cast<std::size_t>(row.outcome)]);
    }
    for (const std::string& note : row.notes) {
      if (note != kSharedIdNote) {
        notes.push_back(note);
      }
    }
    if (result.mended) {
      notes.push_back("graded by its mended copy (--accept-mended)");
    }
  }
  return grades;
}

std::string gradebook_header(const BookOptions& options) {
  std::vector<std::string> cells;
  for (const Column& column : roster_columns(options)) {
    cells.push_back(column.name);
  }
  if (options.format == BookFormat::kPlain) {
    for (const char* name :
         {"user_id", "grade", "percent", "file", "files", "notes"}) {
      cells.emplace_back(name);
    }
  } else {
    cells.push_back(grade_column(options));
  }
  return line_of(cells, options);
}

std::string gradebook_problem(const BookOptions& options) {
  const std::vector<Column> columns = roster_columns(options);
  if (options.format == BookFormat::kCanvas && !has_column(columns, "ID") &&
      !has_column(columns, "SIS User ID") &&
      !has_column(columns, "SIS Login ID")) {
    return "--gradebook-format canvas needs the roster exported from the "
           "Canvas gradebook: a CSV with its ID, SIS User ID or SIS Login ID "
           "column";
  }
  return "";
}

std::string gradebook_csv(const std::vector<Student>& roster,
                          const Submissions& batch,
                          const BookOptions& options) {
  const std::vector<Grade> grades = grades_of(roster, batch, options);
  const std::vector<Column> columns = roster_columns(options);
  std::string text = gradebook_header(options);
  for (std::size_t s = 0; s < roster.size(); ++s) {
    const Student& student = roster[s];
    const Grade& grade = grades[s];
    std::vector<std::string> cells;
    for (const Column& column : columns) {
      const auto at = static_cast<std::size_t>(column.cell);
      cells.push_back(column.cell < 0             ? student.id
                      : at < student.cells.size() ? student.cells[at]
                                                  : "");
    }
    const std::int32_t points =
        options.cap ? std::min(grade.grade, options.max_points) : grade.grade;
    // A line with no grade is left blank, not 0: an import leaves the
    // student's grade as it was, for staff to settle.
    const bool blank = grade.ungraded || (grade.absent && options.absent_blank);
    const std::string score = blank ? "" : std::to_string(points);
    if (options.format != BookFormat::kPlain) {
      cells.push_back(score);
      text += line_of(cells, options);
      continue;
    }
    std::vector<std::string> notes = grade.notes;
    if (options.cap && points < grade.grade) {
      notes.push_back("capped from " + std::to_string(grade.grade));
    }
    cells.push_back(student.normalised);
    cells.push_back(score);
    cells.push_back(blank ? "" : percent(points, options.max_points));
    cells.push_back(grade.chosen == kNoRow ? ""
                                           : (*batch.rows)[grade.chosen].path);
    cells.push_back(std::to_string(grade.files));
    cells.push_back(staff::join(notes, "; "));
    text += line_of(cells, options);
  }
  return text;
}

void write_unmatched(const std::vector<Student>& roster,
                     const Submissions& batch, std::FILE* out) {
  const auto files = by_owner(batch);
  std::set<std::string> on_roster;
  std::vector<const Student*> absent;
  std::vector<const Student*> ungraded;
  for (const Student& student : roster) {
    if (!student.problem.empty()) {
      ungraded.push_back(&student);
      continue;
    }
    on_roster.insert(student.normalised);
    if (files.count(student.normalised) == 0) {
      absent.push_back(&student);
    }
  }
  if (!ungraded.empty()) {
    std::fprintf(out, "roster lines not graded: %zu\n", ungraded.size());
    for (const Student* student : ungraded) {
      std::fprintf(out, "  %s: %s\n", printable(student->id).c_str(),
                   printable(student->problem).c_str());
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
