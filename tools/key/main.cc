// quizmaze-key: answer keys for course staff.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/collisions.h"
#include "common/puzzle.h"
#include "common/roster.h"
#include "key/diagnose.h"
#include "key/explain.h"

namespace {

constexpr char kUsage[] =
    "usage: quizmaze-key [--no-secret] [--explain | --collisions] [--out DIR]\n"
    "                    [--roster FILE] [--] ID...\n"
    "Writes for each user ID an answer file that passes every phase of its\n"
    "puzzle and the secret phase.\n"
    "\n"
    "  --no-secret    leave out the trigger phrase and the secret answer\n"
    "  --explain      lay out each ID's puzzle for a person instead\n"
    "  --out DIR      write one file per ID into DIR, named after the\n"
    "                 normalised ID (without it, one ID to standard output)\n"
    "  --roster FILE  read IDs one a line, '-' for standard input; blank\n"
    "                 lines and lines starting with '#' are skipped\n"
    "  --collisions   list the IDs that share a puzzle instead of keys\n"
    "\n"
    "       quizmaze-key --diagnose FILE [--answer] [--program PATH]\n"
    "                    [--timeout SECONDS]\n"
    "Runs a student's answer file through the program and says where and\n"
    "why it fails, and where to look in the debugger.\n"
    "\n"
    "  --answer       also show what the failing phase expects\n"
    "  --program PATH the program to run (default: the quizmaze beside\n"
    "                 this tool)\n"
    "  --timeout SECONDS  time limit of the run (default 10)\n"
    "\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 when every ID got its key (or the file was diagnosed), 1\n"
    "when some could not (or the file could not be run), 2 for a usage\n"
    "error.\n";

struct Options {
  bool secret = true;
  bool explain = false;
  bool collisions = false;
  key::DiagnoseOptions diagnose;
  std::string out_dir;
  std::vector<std::string> ids;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "quizmaze-key: %s\n", message.c_str());
  std::fputs("Try 'quizmaze-key --help'.\n", stderr);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      options.ids.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::puts("quizmaze-key " QUIZMAZE_VERSION);
      std::exit(0);
    } else if (arg == "--no-secret") {
      options.secret = false;
    } else if (arg == "--explain") {
      options.explain = true;
    } else if (arg == "--collisions") {
      options.collisions = true;
    } else if (arg == "--answer") {
      options.diagnose.show_answer = true;
    } else if (arg == "--diagnose" && has_value) {
      options.diagnose.path = argv[++i];
    } else if (arg == "--program" && has_value) {
      options.diagnose.program = argv[++i];
    } else if (arg == "--timeout" && has_value) {
      char* end = nullptr;
      options.diagnose.timeout_seconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(options.diagnose.timeout_seconds > 0 &&
                            options.diagnose.timeout_seconds <= 86400)) {
        usage_error("--timeout wants seconds, more than 0");
      }
    } else if (arg == "--out" && has_value) {
      options.out_dir = argv[++i];
    } else if (arg == "--roster" && has_value) {
      std::string error;
      if (!staff::read_roster(argv[++i], options.ids, error)) {
        usage_error(error);
      }
    } else if (arg == "--out" || arg == "--roster" || arg == "--diagnose" ||
               arg == "--program" || arg == "--timeout") {
      usage_error(arg + " needs a value");
    } else {
      usage_error("unknown option " + arg);
    }
  }
  const bool diagnosing = !options.diagnose.path.empty();
  if (diagnosing && (!options.ids.empty() || options.collisions ||
                     options.explain || !options.out_dir.empty())) {
    usage_error("--diagnose takes one file and no IDs");
  }
  if (!diagnosing &&
      (options.diagnose.show_answer || !options.diagnose.program.empty() ||
       options.diagnose.timeout_seconds != key::kDefaultTimeout)) {
    usage_error("--answer, --program and --timeout go with --diagnose");
  }
  if (diagnosing) {
    return options;
  }
  if (options.ids.empty()) {
    usage_error("no user ID given");
  }
  if (options.ids.size() > 1 && options.out_dir.empty() && !options.explain &&
      !options.collisions) {
    usage_error("several IDs need --out DIR");
  }
  return options;
}

// The normalised ID made safe as a file name: '/' and '%' are escaped.
std::string file_name(const char* normalised) {
  std::string name;
  for (const char* c = normalised; *c != '\0'; ++c) {
    if (*c == '/') {
      name += "%2F";
    } else if (*c == '%') {
      name += "%25";
    } else {
      name += *c;
    }
  }
  return name + ".txt";
}

bool write_file(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "quizmaze-key: %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "quizmaze-key: %s: write error\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (!options.diagnose.path.empty()) {
    const int status = key::diagnose(options.diagnose, stdout);
    return std::fflush(stdout) == 0 ? status : 1;
  }
  if (options.collisions) {
    std::vector<staff::Puzzle> puzzles;
    for (const std::string& id : options.ids) {
      if (const char* problem = staff::id_problem(id)) {
        std::fprintf(stderr, "quizmaze-key: '%s': %s\n", id.c_str(), problem);
      } else {
        puzzles.push_back(staff::derive_puzzle(id));
      }
    }
    const staff::PuzzleGroups groups = staff::shared_puzzles(puzzles);
    staff::write_shared_puzzles(groups, stdout);
    if (groups.empty()) {
      std::puts("No two roster IDs share a puzzle.");
    }
    const bool all_usable = puzzles.size() == options.ids.size();
    return std::fflush(stdout) == 0 && all_usable ? 0 : 1;
  }
  if (!options.out_dir.empty() && mkdir(options.out_dir.c_str(), 0777) != 0 &&
      errno != EEXIST) {
    std::fprintf(stderr, "quizmaze-key: %s: %s\n", options.out_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  bool ok = true;
  bool first = true;
  for (const std::string& id : options.ids) {
    if (const char* problem = staff::id_problem(id)) {
      std::fprintf(stderr, "quizmaze-key: '%s': %s\n", id.c_str(), problem);
      ok = false;
      continue;
    }
    const staff::Puzzle puzzle = staff::derive_puzzle(id);
    if (options.explain) {
      std::fputs(first ? "" : "\n", stdout);
      key::explain(puzzle, stdout);
    }
    first = false;
    const std::string text = staff::answer_file(puzzle, options.secret);
    if (!options.out_dir.empty()) {
      ok = write_file(options.out_dir + "/" + file_name(puzzle.normalised),
                      text) &&
           ok;
    } else if (!options.explain) {
      std::fputs(text.c_str(), stdout);
    }
  }
  if (std::fflush(stdout) != 0) {
    std::fputs("quizmaze-key: write error on standard output\n", stderr);
    ok = false;
  }
  return ok ? 0 : 1;
}
