#include "grade/classify.h"

#include <fnmatch.h>

#include "common/submission.h"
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

}  // namespace

const char* not_an_answer_file(std::string_view name, std::string_view head) {
  for (std::string_view rest = name; !rest.empty();) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.size() > 1 && part[0] == '.' && part != "..") {
      return "hidden file";
    }
    // What a zip made on a Mac keeps of its files' attributes.
    if (part == "__MACOSX" && slash != std::string_view::npos) {
      return "Mac zip metadata";
    }
    rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  }
  const std::string_view base = base_name(name);
  if (base.ends_with("~") ||
      (base.size() > 2 && base.starts_with("#") && base.ends_with("#")) ||
      base.ends_with(".swp") || base.ends_with(".swo")) {
    return "editor backup";
  }
  return staff::not_an_answer_format(head);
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
