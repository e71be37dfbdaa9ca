// quizmaze-key: answer keys for course staff.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/output_file.h"
#include "common/puzzle.h"
#include "common/roster.h"
#include "key/explain.h"

namespace {

constexpr char kUsage[] =
    "usage: quizmaze-key [--no-secret] [--explain] [--out DIR]\n"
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
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 when every ID got its key, 1 when some could not, 2 for\n"
    "a usage error. Interrupted, it finishes the file it is writing, says so\n"
    "and ends by the signal.\n";

struct Options {
  bool secret = true;
  bool explain = false;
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
      std::fprintf(stderr, "quizmaze-key: %s\n", warning.c_str());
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
    } else if (arg == "--out" && has_value) {
      options.out_dir = argv[++i];
    } else if (arg == "--roster" && has_value) {
      options.rosters.emplace_back(argv[++i], options.ids.size());
    } else if (arg == "--roster-column" && has_value) {
      options.roster_column = argv[++i];
    } else if (arg == "--out" || arg == "--roster" ||
               arg == "--roster-column") {
      usage_error(arg + " needs a value");
    } else {
      usage_error("unknown option " + arg);
    }
  }
  if (!options.roster_column.empty() && options.rosters.empty()) {
    usage_error("--roster-column needs --roster");
  }
  read_rosters(options);
  if (options.ids.empty()) {
    usage_error("no user ID given");
  }
  if (options.ids.size() > 1 && options.out_dir.empty() && !options.explain) {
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

// Writes `text` to `path` whole or not at all, readable by this user alone.
bool write_private(const std::string& path, const std::string& text) {
  staff::OutputFile file;
  std::string error;
  if (!file.open(path, error, 0600) || !file.commit(text, error)) {
    std::fprintf(stderr, "quizmaze-key: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = staff::fill_standard_descriptors();
  const Options options = parse(argc, argv);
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
  for (const std::string& id : options.ids) {
    if (interrupted != 0) {
      break;
    }
    ++done;
    if (const char* problem = staff::id_problem(id)) {
      std::fprintf(stderr, "quizmaze-key: '%s': %s\n", id.c_str(), problem);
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
    ok = write_private(options.out_dir + "/" + name, text) && ok;
  }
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
