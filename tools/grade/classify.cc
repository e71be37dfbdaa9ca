#include "grade/classify.h"

#include <fnmatch.h>

#include <array>

#include "grade/gradebook.h"
#include "grade/report.h"
#include "grade/results_json.h"
#include "grade/review.h"

namespace grade {
namespace {

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Magic {
  std::string_view bytes;
  const char* what;
};

// Formats a student may hand in by mistake, and the files this tool
// writes (left among the submissions by an earlier run), by the bytes they
// start with.
constexpr std::array<Magic, 9> kMagics{{
    {"%PDF-", "PDF document"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "office document"},  // OLE2: .doc
    {"{\\rtf", "RTF document"},
    {"<!DOCTYPE html", "web page"},
    {"<html", "web page"},
    {kCsvSignature, "grades CSV"},
    {kGradebookSignature, "gradebook"},
    {kReviewHeader, "review list"},
    {kResultsSignature, "autograder results"},
}};

// OOXML (.docx) and OpenDocument (.odt) files are zip archives that name
// their kind in their first entry.
bool office_zip(std::string_view head) {
  const std::string_view start = head.substr(0, 4096);
  return start.find("[Content_Types].xml") != std::string_view::npos ||
         start.find("word/") != std::string_view::npos ||
         start.find("application/vnd.oasis.opendocument") !=
             std::string_view::npos;
}

}  // namespace

const char* not_an_answer_file(std::string_view name, std::string_view head) {
  for (std::string_view rest = name; !rest.empty();) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.size() > 1 && part[0] == '.' && part != "..") {
      return "hidden file";
    }
    rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  }
  const std::string_view base = base_name(name);
  if (base.ends_with("~") ||
      (base.size() > 2 && base.starts_with("#") && base.ends_with("#")) ||
      base.ends_with(".swp") || base.ends_with(".swo")) {
    return "editor backup";
  }
  for (const Magic& magic : kMagics) {
    if (head.starts_with(magic.bytes)) {
      return magic.what;
    }
  }
  // The note an LMS writes beside each attempt's files: who, which
  // assignment, when.
  if (head.starts_with("Name: ") &&
      head.substr(0, 4096).find("\nAssignment: ") != std::string_view::npos) {
    return kMetadataNote;
  }
  if (head.starts_with("PK\x03\x04")) {
    return office_zip(head) ? "office document" : "zip archive";
  }
  return nullptr;
}

bool included(std::string_view name, const std::vector<std::string>& globs) {
  if (globs.empty()) {
    return true;
  }
  const std::string whole(name);
  const std::string base(base_name(name));
  for (const std::string& glob : globs) {
    const bool by_path = glob.find('/') != std::string::npos;
    if (fnmatch(glob.c_str(), (by_path ? whole : base).c_str(),
                by_path ? FNM_PATHNAME : 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string name_below(std::string_view path,
                       const std::vector<std::string>& named) {
  for (std::string_view folder : named) {
    while (folder.size() > 1 && folder.back() == '/') {
      folder.remove_suffix(1);
    }
    if (path.size() > folder.size() + 1 && path.starts_with(folder) &&
        (path[folder.size()] == '/' || folder == "/")) {
      std::string_view below = path.substr(folder.size());
      while (!below.empty() && below[0] == '/') {
        below.remove_prefix(1);
      }
      return std::string(below);
    }
  }
  return std::string(base_name(path));
}

}  // namespace grade
