#include "grade/review.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "common/io.h"

namespace grade {
namespace {

// The roster IDs a sharing note names: "under roster ID a (" or "under
// roster IDs a, b and c (".
std::vector<std::string> sources_of(std::string_view note) {
  std::vector<std::string> ids;
  for (const std::string_view mark :
       {"under roster IDs ", "under roster ID "}) {
    const auto at = note.find(mark);
    if (at == std::string_view::npos) {
      continue;
    }
    std::string_view list = note.substr(at + mark.size());
    list = list.substr(0, list.find(" ("));
    while (!list.empty()) {
      auto cut = list.find(", ");
      std::size_t skip = 2;
      if (cut == std::string_view::npos) {
        cut = list.find(" and ");
        skip = 5;
      }
      ids.emplace_back(list.substr(0, cut));
      list = cut == std::string_view::npos ? "" : list.substr(cut + skip);
    }
    break;
  }
  return ids;
}

}  // namespace

std::vector<ReviewCase> review_cases(const std::vector<Student>& roster,
                                     const Submissions& batch,
                                     const BookOptions& options,
                                     const std::vector<Grade>& grades) {
  const std::vector<Row>& rows = *batch.rows;
  std::map<std::string, std::string> spelling;  // normalised: as on roster
  std::map<std::string, std::size_t> place;     // roster spelling: index
  for (std::size_t s = 0; s < roster.size(); ++s) {
    spelling.emplace(roster[s].normalised, roster[s].id);
    place.emplace(roster[s].id, s);
  }
  auto order_of = [&](const std::string& name) {
    const auto found = place.find(name);
    return found != place.end() ? found->second : roster.size();
  };
  auto owner_name = [&](std::size_t i) {
    const std::string& owner = batch.owners.ids[i];
    const auto found = spelling.find(owner);
    return found != spelling.end() ? found->second
           : owner.empty()         ? std::string("(unknown)")
                                   : owner;
  };
  // The file a source's grade comes from, if they uploaded one.
  auto file_of = [&](const std::string& name) {
    const std::size_t s = order_of(name);
    return s < grades.size() && grades[s].chosen != kNoRow
               ? rows[grades[s].chosen].path
               : std::string();
  };
  auto upload_note = [&](std::size_t i) {
    for (const std::string& note : rows[i].notes) {
      if (note.starts_with(kUploadedByNote)) {
        return note;
      }
    }
    return std::string();
  };
  std::vector<ReviewCase> cases;
  const std::string compare =
      "compare the files of these students: the grade stands as the file's "
      "own until staff decide it was copied";

  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const std::string& note : rows[i].notes) {
      if (note.starts_with("passes ")) {
        // A file that passes under its own uploader's ID is the case of
        // an upload under another ID, not of a copy.
        std::vector<std::string> sources = sources_of(note);
        std::erase(sources, owner_name(i));
        if (sources.empty()) {
          continue;
        }
        ReviewCase& c = cases.emplace_back();
        c.kind = ReviewKind::kCopied;
        c.students.push_back(owner_name(i));
        c.students.insert(c.students.end(), sources.begin(), sources.end());
        c.files.push_back(rows[i].path);
        for (const std::string& source : sources) {
          if (const std::string file = file_of(source); !file.empty()) {
            c.files.push_back(file);
          }
        }
        c.evidence = note;
        c.choice = compare;
      }
    }
  }

  // The same file from several students: by digest, the owners told apart
  // as note_shared_ids() does. Where the ID inside is one of theirs, the
  // others copied it from that student; otherwise whose it is is open.
  std::map<std::uint64_t, std::vector<std::size_t>> by_digest;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].digest != 0) {
      by_digest[rows[i].digest].push_back(i);
    }
  }
  std::vector<std::vector<std::size_t>> groups;
  std::set<std::size_t> paired;  // copiers' rows with a case of their own
  for (const auto& [digest, members] : by_digest) {
    std::set<std::string> owners;
    for (const std::size_t i : members) {
      const std::string& owner = batch.owners.ids[i];
      owners.insert(owner.empty() ? "\n" + rows[i].path : owner);
    }
    if (owners.size() < 2) {
      continue;
    }
    std::size_t source = kNoRow;  // a row of the student whose ID is inside
    for (const std::size_t i : members) {
      for (const std::size_t k : members) {
        if (source == kNoRow && !batch.owners.ids[i].empty() &&
            batch.owners.ids[i] == rows[k].user_id) {
          source = i;
        }
      }
    }
    bool open = source == kNoRow;
    for (const std::size_t i : members) {
      const std::string& owner = batch.owners.ids[i];
      if (source == kNoRow || owner == batch.owners.ids[source]) {
        continue;
      }
      if (owner.empty()) {
        open = true;
        continue;
      }
      ReviewCase& c = cases.emplace_back();
      c.kind = ReviewKind::kCopied;
      c.students = {owner_name(i), owner_name(source)};
      c.files = {rows[i].path, rows[source].path};
      c.evidence = "the same answers as " + owner_name(source) +
                   "'s upload, byte for byte once their form is mended, "
                   "with " +
                   owner_name(source) + "'s ID inside";
      if (const std::string note = upload_note(i); !note.empty()) {
        c.evidence += "; " + note;
      }
      c.choice = compare;
      paired.insert(i);
    }
    if (open) {
      groups.push_back(members);
    }
  }
  for (auto& members : groups) {
    std::stable_sort(members.begin(), members.end(),
                     [&](std::size_t a, std::size_t b) {
                       return order_of(owner_name(a)) < order_of(owner_name(b));
                     });
    ReviewCase& c = cases.emplace_back();
    c.kind = ReviewKind::kSameFile;
    for (const std::size_t i : members) {
      const std::string name = owner_name(i);
      if (std::find(c.students.begin(), c.students.end(), name) ==
          c.students.end()) {
        c.students.push_back(name);
      }
      c.files.push_back(rows[i].path);
    }
    c.evidence =
        "the same answers, byte for byte once their form is mended, "
        "from " +
        std::to_string(c.students.size()) + " students";
    c.choice =
        "find out whose answers they are: each student keeps the grade "
        "of their own upload until staff decide";
  }

  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const std::string& note : rows[i].notes) {
      if (!note.starts_with(kUploadedByNote) || paired.count(i) != 0) {
        continue;
      }
      ReviewCase& c = cases.emplace_back();
      c.kind = ReviewKind::kUnderAnotherId;
      c.students.push_back(owner_name(i));
      const auto inside = note.find(", the ID inside is ");
      const auto end = note.find(';', inside);
      if (inside != std::string::npos) {
        c.students.push_back(note.substr(inside + 19, end - inside - 19));
      }
      c.files.push_back(rows[i].path);
      c.evidence = note;
      c.choice =
          "graded under the uploader's ID; grade it as written, or "
          "as copied, if staff so decide";
    }
  }

  for (std::size_t s = 0; s < roster.size(); ++s) {
    const Grade& grade = grades[s];
    if (grade.chosen == kNoRow) {
      continue;
    }
    const Row& row = rows[grade.chosen];
    ReviewCase c;
    c.students.push_back(roster[s].id);
    c.files.push_back(row.path);
    const bool under_another_id =
        grade.chosen < batch.owners.own_scores.size() &&
        batch.owners.own_scores[grade.chosen] >= 0;
    if (row.mended_score > row.score && !under_another_id) {
      c.kind = ReviewKind::kMended;
      for (const std::string& note : row.notes) {
        if (note.starts_with("would score ")) {
          c.evidence =
              note + "; as written it scores " + std::to_string(row.score);
        }
      }
      c.choice = options.accept_mended
                     ? "graded " + std::to_string(row.mended_score) +
                           " by the mended copy (--accept-mended); without "
                           "that option it is graded " +
                           std::to_string(row.score) + " as written"
                     : "graded " + std::to_string(row.score) +
                           " as written; --accept-mended grades it " +
                           std::to_string(row.mended_score) +
                           " by the mended copy";
    } else if (row.outcome == Outcome::kRefused) {
      c.kind = ReviewKind::kRefused;
      c.evidence = "the program refused it: " + row.failure_message;
      c.choice = "graded 0; ask the student for a file the program accepts";
    } else if (row.outcome == Outcome::kNotAnswerFile) {
      c.kind = ReviewKind::kNotAnswerFile;
      c.evidence =
          "handed in " + staff::join(row.notes, "; ") + ", no answer file";
      c.choice = "graded 0; ask the student for their answer file";
    } else if (row.outcome == Outcome::kSkipped &&
               std::any_of(row.notes.begin(), row.notes.end(),
                           [](const std::string& note) {
                             return note.starts_with("symbolic link");
                           })) {
      // A link may lead to a classmate's file or the key: never read, so
      // only staff can say what the student meant to hand in.
      c.kind = ReviewKind::kLinkNotFollowed;
      c.evidence = "uploaded a " + staff::join(row.notes, "; ");
      c.choice =
          "graded 0; look at where it points, and ask the student for the "
          "file itself";
    } else {
      continue;
    }
    cases.push_back(std::move(c));
  }
  // By kind, then in roster order.
  std::stable_sort(cases.begin(), cases.end(),
                   [&](const ReviewCase& a, const ReviewCase& b) {
                     return a.kind != b.kind ? a.kind < b.kind
                                             : order_of(a.students[0]) <
                                                   order_of(b.students[0]);
                   });
  return cases;
}

std::string review_csv(const std::vector<ReviewCase>& cases) {
  std::string text = std::string(kReviewHeader) + "\r\n";
  for (const ReviewCase& c : cases) {
    text += staff::csv_row(
        {csv_field(kReviewKindNames[static_cast<std::size_t>(c.kind)]),
         csv_field(staff::join(c.students, "; ")),
         csv_field(staff::join(c.files, "; ")), csv_field(c.evidence),
         csv_field(c.choice)});
  }
  return text;
}

void write_review_count(const std::vector<ReviewCase>& cases, std::FILE* out) {
  std::map<ReviewKind, std::size_t> counts;
  for (const ReviewCase& c : cases) {
    ++counts[c.kind];
  }
  std::fprintf(out, "to review: %zu %s\n", cases.size(),
               cases.size() == 1 ? "case" : "cases");
  for (const auto& [kind, count] : counts) {
    std::fprintf(out, "  %zu %s\n", count,
                 kReviewKindNames[static_cast<std::size_t>(kind)]);
  }
}

}  // namespace grade
