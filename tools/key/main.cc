// quizmaze-key: answer keys for course staff.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/collisions.h"
#include "common/escape.h"
#include "common/output_file.h"
#include "common/puzzle.h"
#include "common/roster.h"
#include "key/diagnose.h"
#include "key/explain.h"

namespace {

constexpr char kUsage[] =
    "usage: quizmaze-key [--no-secret] [--explain | --collisions] [--out DIR]\n"
    "                    [--roster FILE [--roster-column NAME]] [--] ID...\n"
    "Writes for each user ID an answer file that passes every phase of its\n"
    "puzzle and the secret phase.\n"
    "\n"
    "  --no-secret    leave out the trigger phrase and the secret answer\n"
    "  --explain      lay out each ID's puzzle for a person instead of\n"
    "                 writing its key: to standard output, or with --out\n"
    "                 one file per ID named NAME.explain.txt\n"
    "  --out DIR      write one file per ID into DIR, named NAME.txt after\n"
    "                 the normalised ID (without it, one ID to standard\n"
    "                 output); DIR is made, readable by you alone, if it\n"
    "                 does not exist, and each file is readable by you alone\n"
    "  --roster FILE  read IDs one a line, '-' for standard input; blank\n"
    "                 lines and lines starting with '#' are skipped; a CSV\n"
    "                 export with a header row (a first line holding a\n"
    "                 comma, semicolon or tab) gives the IDs of its first\n"
    "                 column\n"
    "  --roster-column NAME  the roster's column of IDs, by its header\n"
    "  --collisions   list the IDs that share a puzzle instead of keys\n"
    "\n"
    "       quizmaze-key --diagnose FILE [--answer] [--program PATH]\n"
    "                    [--timeout SECONDS] [--emulator CMD]\n"
    "                    [--roster FILE [--roster-column NAME]]\n"
    "Runs a student's answer file through the program and says where and\n"
    "why it fails, and where to look in the debugger. The options may come\n"
    "in any order, FILE anywhere among them.\n"
    "\n"
    "  --answer       also show what the failing phase expects\n"
    "  --roster FILE  the class's IDs: says under which the file passes\n"
    "                 further than under its own\n"
    "  --program PATH the program to run (default: the quizmaze beside\n"
    "                 this tool)\n"
    "  --timeout SECONDS  time limit of the run (default 10)\n"
    "  --emulator CMD run the program through CMD (default: qemu-user\n"
    "                 for a program built for another machine)\n"
    "\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 when every ID got its key (or the file was diagnosed), 1\n"
    "when some could not (or the file could not be run), 2 for a usage\n"
    "error. Interrupted, it finishes the file it is writing, says so and\n"
    "ends by the signal.\n";

struct Options {
  bool secret = true;
  bool explain = false;
  bool collisions = false;
  bool diagnosing = false;
  key::DiagnoseOptions diagnose;
  std::string out_dir;
  // Each roster's path and where its IDs go among those named.
  std::vector<std::pair<std::string, std::size_t>> rosters;
  std::string roster_column;
  std::vector<std::string> ids;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "quizmaze-key: %s\n", message.c_str());
  std::fputs("Try 'quizmaze-key --help'.\n", stderr);
  std::exit(2);
}

void read_rosters(Options& options) {
  std::size_t added = 0;
  for (const auto& [path, at] : options.rosters) {
    staff::Roster roster;
    std::string error;
    if (!staff::read_roster(path, options.roster_column, roster, error)) {
      usage_error(error);
    }
    for (const std::string& warning : roster.warnings) {
      std::fprintf(stderr, "quizmaze-key: %s\n",
                   staff::visible(warning).c_str());
    }
    options.ids.insert(options.ids.begin() + static_cast<long>(at + added),
                       roster.ids.begin(), roster.ids.end());
    added += roster.ids.size();
  }
}

Options parse(int argc, char** argv) {
  Options options;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An empty value would read as the option not given (--out '' would
    // print the key instead of filing it).
    const bool has_value = i + 1 < argc && argv[i + 1][0] != '\0';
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
    } else if (arg == "--diagnose") {
      // The file may follow, or come anywhere else among the options.
      options.diagnosing = true;
      if (has_value && std::string_view(argv[i + 1]).substr(0, 2) != "--") {
        options.diagnose.path = argv[++i];
      }
    } else if (arg == "--program" && has_value) {
      options.diagnose.program = argv[++i];
    } else if (arg == "--emulator" && has_value) {
      options.diagnose.emulator = argv[++i];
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
      options.rosters.emplace_back(argv[++i], options.ids.size());
    } else if (arg == "--roster-column" && has_value) {
      options.roster_column = argv[++i];
    } else if (arg == "--out" || arg == "--roster" ||
               arg == "--roster-column" || arg == "--program" ||
               arg == "--timeout" || arg == "--emulator") {
      usage_error(arg + " needs a value");
    } else {
      usage_error("unknown option " + arg);
    }
  }
  if (!options.roster_column.empty() && options.rosters.empty()) {
    usage_error("--roster-column needs --roster");
  }
  const bool diagnosing = options.diagnosing;
  if (diagnosing && options.diagnose.path.empty() && options.ids.size() == 1) {
    options.diagnose.path = options.ids[0];
    options.ids.clear();
  }
  if (diagnosing &&
      (options.diagnose.path.empty() || !options.ids.empty() ||
       options.collisions || options.explain || !options.out_dir.empty())) {
    usage_error("--diagnose takes one file and no IDs");
  }
  if (!diagnosing &&
      (options.diagnose.show_answer || !options.diagnose.program.empty() ||
       !options.diagnose.emulator.empty() ||
       options.diagnose.timeout_seconds != key::kDefaultTimeout)) {
    usage_error(
        "--answer, --program, --timeout and --emulator go with --diagnose");
  }
  if (diagnosing) {
    // The roster's IDs are the classmates the file is played under.
    for (auto& roster : options.rosters) {
      roster.second = 0;
    }
    read_rosters(options);
    options.diagnose.roster = std::move(options.ids);
    options.ids.clear();
    return options;
  }
  if (options.collisions &&
      (options.explain || !options.secret || !options.out_dir.empty())) {
    usage_error("--collisions goes without --explain, --no-secret and --out");
  }
  read_rosters(options);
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
  return name;
}

std::string explanation(const staff::Puzzle& puzzle) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) {
    std::perror("quizmaze-key");
    std::exit(1);
  }
  key::explain(puzzle, out);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int number) {
  interrupted = number;
}

// An interruption ends the run between two files, never inside one.
void catch_interrupts() {
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(number, &action, nullptr);
  }
}

// Makes the output folder, private to this user, if it does not exist.
bool make_out_dir(const std::string& path) {
  struct stat status = {};
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  if (stat(path.c_str(), &status) != 0) {
    return false;
  }
  errno = ENOTDIR;
  return S_ISDIR(status.st_mode);
}

// Writes `text` beside `path`, readable by this user alone, to be renamed
// into place by publish_all(). Null, after saying why, if it cannot.
std::unique_ptr<staff::OutputFile> stage_private(const std::string& path,
                                                 const std::string& text) {
  auto file = std::make_unique<staff::OutputFile>();
  std::string error;
  if (!file->open(path, error, 0600) || !file->stage(text, error)) {
    std::fprintf(stderr, "quizmaze-key: %s\n", error.c_str());
    return nullptr;
  }
  return file;
}

// Keys made durable by one sync.
constexpr std::size_t kBatch = 128;

// Makes the staged keys durable with one sync, then gives each its name:
// every key under its own name is whole, whatever stops the run.
bool publish_all(std::vector<std::unique_ptr<staff::OutputFile>>& files) {
  if (files.empty()) {
    return true;
  }
  std::string error;
  if (!staff::sync_folder(files.front()->path(), error)) {
    std::fprintf(stderr, "quizmaze-key: %s\n", error.c_str());
    return false;
  }
  bool ok = true;
  for (auto& file : files) {
    if (!file->publish(error)) {
      std::fprintf(stderr, "quizmaze-key: %s\n", error.c_str());
      ok = false;
    }
  }
  files.clear();
  return ok;
}

// Lists the IDs that share a puzzle; 1 if some IDs could not be used.
int list_collisions(const std::vector<std::string>& ids) {
  std::vector<staff::Puzzle> puzzles;
  for (const std::string& id : ids) {
    if (const char* problem = staff::id_problem(id)) {
      std::fprintf(stderr, "quizmaze-key: '%s': %s\n",
                   staff::visible(id).c_str(), problem);
    } else {
      puzzles.push_back(staff::derive_puzzle(id));
    }
  }
  const staff::PuzzleGroups groups = staff::shared_puzzles(puzzles);
  staff::write_shared_puzzles(groups, stdout);
  if (groups.empty()) {
    std::puts("No two roster IDs share a puzzle.");
  }
  return puzzles.size() == ids.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = staff::fill_standard_descriptors();
  const Options options = parse(argc, argv);
  if (options.diagnosing || options.collisions) {
    if (output_closed) {
      std::fputs("quizmaze-key: standard output is closed\n", stderr);
      return 2;
    }
    const int status = options.collisions
                           ? list_collisions(options.ids)
                           : key::diagnose(options.diagnose, stdout);
    return std::fflush(stdout) == 0 ? status : 1;
  }
  const bool to_folder = !options.out_dir.empty();
  if (output_closed && !to_folder) {
    std::fputs("quizmaze-key: standard output is closed; use --out DIR\n",
               stderr);
    return 2;
  }
  if (to_folder && !make_out_dir(options.out_dir)) {
    std::fprintf(stderr, "quizmaze-key: %s: %s\n", options.out_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  catch_interrupts();
  bool ok = true;
  bool first = true;
  std::size_t done = 0;
  std::vector<std::unique_ptr<staff::OutputFile>> staged;
  for (const std::string& id : options.ids) {
    if (interrupted != 0) {
      break;
    }
    ++done;
    if (const char* problem = staff::id_problem(id)) {
      std::fprintf(stderr, "quizmaze-key: '%s': %s\n",
                   staff::visible(id).c_str(), problem);
      ok = false;
      continue;
    }
    const staff::Puzzle puzzle = staff::derive_puzzle(id);
    if (!to_folder) {
      if (options.explain) {
        std::fputs(first ? "" : "\n", stdout);
        key::explain(puzzle, stdout);
        first = false;
      } else {
        std::fputs(staff::answer_file(puzzle, options.secret).c_str(), stdout);
      }
      continue;
    }
    const std::string name = file_name(puzzle.normalised) +
                             (options.explain ? ".explain.txt" : ".txt");
    const std::string text = options.explain
                                 ? explanation(puzzle)
                                 : staff::answer_file(puzzle, options.secret);
    auto file = stage_private(options.out_dir + "/" + name, text);
    ok = file != nullptr && ok;
    if (file != nullptr) {
      staged.push_back(std::move(file));
    }
    // In batches: keys appear as the run goes, at one sync per batch.
    if (staged.size() == kBatch) {
      ok = publish_all(staged) && ok;
    }
  }
  ok = publish_all(staged) && ok;
  if (std::fflush(stdout) != 0) {
    std::fputs("quizmaze-key: write error on standard output\n", stderr);
    ok = false;
  }
  if (interrupted != 0) {
    std::fprintf(stderr, "quizmaze-key: interrupted after %zu of %zu IDs\n",
                 done, options.ids.size());
    // Ends as the signal would have, so that a calling script stops too.
    const int number = interrupted;
    std::signal(number, SIG_DFL);
    std::raise(number);
    return 1;
  }
  return ok ? 0 : 1;
}
