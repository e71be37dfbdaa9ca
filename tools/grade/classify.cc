#include "grade/classify.h"

#include <fnmatch.h>

#include <array>

namespace grade {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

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
    {"path,user_id,score,phases_passed,", "grades CSV"},
    {"roster_id,user_id,grade,percent,", "gradebook"},
    {"kind,students,files,evidence,choice", "review list"},
    {"{\n  \"score\": ", "autograder results"},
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
  if (ends_with(base, "~") ||
      (base.size() > 2 && starts_with(base, "#") && ends_with(base, "#")) ||
      ends_with(base, ".swp") || ends_with(base, ".swo")) {
    return "editor backup";
  }
  for (const Magic& magic : kMagics) {
    if (starts_with(head, magic.bytes)) {
      return magic.what;
    }
  }
  // The note an LMS writes beside each attempt's files: who, which
  // assignment, when.
  if (starts_with(head, "Name: ") &&
      head.substr(0, 4096).find("\nAssignment: ") != std::string_view::npos) {
    return kMetadataNote;
  }
  if (starts_with(head, "PK\x03\x04")) {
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
    if (path.size() > folder.size() + 1 && starts_with(path, folder) &&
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
