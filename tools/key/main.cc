// quizmaze-key: answer keys for course staff.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cli.h"
#include "common/collisions.h"
#include "common/interrupt.h"
#include "common/output_file.h"
#include "common/puzzle.h"
#include "common/roster.h"
#include "common/student_run.h"
#include "key/diagnose.h"
#include "key/explain.h"

namespace {

constexpr char kHead[] =
    "usage: quizmaze-key [--no-secret] [--explain | --collisions] [--out DIR]\n"
    "                    [--roster FILE [--roster-column NAME]] [--] ID...\n"
    "Writes for each user ID an answer file that passes every phase of its\n"
    "puzzle and the secret phase.\n"
    "\n";

constexpr char kDiagnoseHead[] =
    "\n"
    "       quizmaze-key --diagnose FILE [--answer] [--program PATH]\n"
    "                    [--timeout SECONDS] [--emulator CMD]\n"
    "                    [--roster FILE [--roster-column NAME]]\n"
    "Runs a student's answer file through the program and says where and\n"
    "why it fails, and where to look in the debugger. The options may come\n"
    "in any order, FILE anywhere among them.\n"
    "\n";

constexpr char kTail[] =
    "\n"
    "Exit status: 0 when every ID got its key (or the file was diagnosed), 1\n"
    "when some could not (or the file could not be run), 2 for a usage\n"
    "error or a roster that cannot be read. Interrupted, it finishes the\n"
    "file it is writing, says so and ends by the signal.\n";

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

staff::Command command_of(Options& o) {
  const auto add_roster = [&o](const std::string& path) {
    o.rosters.emplace_back(path, o.ids.size());
    return std::string();
  };
  return {
      "quizmaze-key", kHead, 17,
      staff::options_of({
          {
              {"--no-secret", "", staff::set_flag(o.secret, false),
               "leave out the trigger phrase and the secret answer"},
              {"--explain", "", staff::set_flag(o.explain),
               "lay out each ID's puzzle for a person instead of\nwriting its "
               "key: to standard output, or with --out\none file per ID named "
               "NAME.explain.txt"},
              {"--out", "DIR", staff::set_text(o.out_dir),
               "write one file per ID into DIR, named NAME.txt after\nthe "
               "normalised ID (without it, one ID to standard\noutput); DIR is "
               "made, readable by you alone, if it\ndoes not exist, and each "
               "file is readable by you alone"},
              {"--roster", "FILE", add_roster,
               "read IDs one a line, '-' for standard input; blank\nlines and "
               "lines starting with '#' are skipped; a CSV\nexport with a "
               "header row (a first line holding a\ncomma, semicolon or tab) "
               "gives the IDs of its first\ncolumn",
               true},
              {"--roster-column", "NAME", staff::set_text(o.roster_column),
               "the roster's column of IDs, by its header"},
              {"--collisions", "", staff::set_flag(o.collisions),
               "list the IDs that share a puzzle instead of keys"},
              {"", "", nullptr, kDiagnoseHead},
              // FILE is an operand: it may come anywhere among the options.
              {"--diagnose", "", staff::set_flag(o.diagnosing), ""},
              {"--answer", "", staff::set_flag(o.diagnose.show_answer),
               "also show what the failing phase expects"},
              {"", "", nullptr,
               "  --roster FILE  the class's IDs: says under which the file "
               "passes\n                 further than under its own\n"},
          },
          staff::run_options(o.diagnose.run),
          {
              {"", "", nullptr, "\n"},
              {"--help", "", nullptr, "show this text"},
              {"--version", "", nullptr, "show the version"},
          },
      }),
      kTail};
}

// The rosters' IDs, each roster's where it was named among the IDs.
void read_rosters(Options& options) {
  std::size_t added = 0;
  for (const auto& [path, at] : options.rosters) {
    const staff::Roster roster =
        staff::roster_for_tool(path, options.roster_column);
    options.ids.insert(options.ids.begin() + static_cast<long>(at + added),
                       roster.ids.begin(), roster.ids.end());
    added += roster.ids.size();
  }
}

// The options alone and together, as they are then checked, and the IDs
// of the rosters among those named.
Options read_options(int argc, char** argv) {
  Options options;
  const staff::Command command = command_of(options);
  const auto given = staff::read_command_line(command, argc, argv, options.ids);
  const auto any = [&given](std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&given](auto name) { return given.count(name) != 0; });
  };
  if (any({"--roster-column"}) && !any({"--roster"})) {
    staff::usage_error("--roster-column needs --roster");
  }
  const bool diagnosing = options.diagnosing;
  if (diagnosing && options.ids.size() == 1) {
    options.diagnose.path = options.ids[0];
    options.ids.clear();
  }
  if (diagnosing && (options.diagnose.path.empty() || !options.ids.empty() ||
                     any({"--collisions", "--explain", "--out"}))) {
    staff::usage_error("--diagnose takes one file and no IDs");
  }
  if (!diagnosing &&
      any({"--answer", "--program", "--timeout", "--emulator"})) {
    staff::usage_error(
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
  if (options.collisions && any({"--explain", "--no-secret", "--out"})) {
    staff::usage_error(
        "--collisions goes without --explain, --no-secret and --out");
  }
  read_rosters(options);
  if (options.ids.empty()) {
    staff::usage_error("no user ID given");
  }
  if (options.ids.size() > 1 && options.out_dir.empty() && !options.explain &&
      !options.collisions) {
    staff::usage_error("several IDs need --out DIR");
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
    staff::say(std::strerror(errno));
    std::exit(1);
  }
  key::explain(puzzle, out);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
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
    staff::say(error);
    return nullptr;
  }
  return file;
}

// Keys made durable by one sync: 128, or fewer if the limit of open files
// is low, as each staged key holds its descriptor until it is named.
std::size_t batch_size() {
  constexpr std::size_t kBatch = 128;
  constexpr rlim_t kKept = 16;
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kBatch + kKept) {
    return kBatch;
  }
  return limit.rlim_cur > kKept + 1 ? limit.rlim_cur - kKept : 1;
}

// Makes the staged keys durable with one sync, then gives each its name:
// every key under its own name is whole, whatever stops the run.
bool publish_all(std::vector<std::unique_ptr<staff::OutputFile>>& files) {
  if (files.empty()) {
    return true;
  }
  std::string error;
  if (!staff::sync_folder(files.front()->path(), error)) {
    staff::say(error);
    return false;
  }
  bool ok = true;
  for (auto& file : files) {
    if (!file->publish(error)) {
      staff::say(error);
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
      staff::say("'" + id + "': " + problem);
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

// Writes each ID's key, or its puzzle laid out, to standard output or to
// one file each in the output folder. 0 if every ID got its file.
int write_keys(const Options& options) {
  const bool to_folder = !options.out_dir.empty();
  if (to_folder && !make_out_dir(options.out_dir)) {
    staff::say(options.out_dir + ": " + std::strerror(errno));
    return 1;
  }
  staff::catch_interrupts();
  bool ok = true;
  bool first = true;
  std::size_t done = 0;
  std::vector<std::unique_ptr<staff::OutputFile>> staged;
  const std::size_t batch = batch_size();
  for (const std::string& id : options.ids) {
    if (staff::interruption() != 0) {
      break;
    }
    ++done;
    if (const char* problem = staff::id_problem(id)) {
      staff::say("'" + id + "': " + problem);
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
    if (staged.size() == batch) {
      ok = publish_all(staged) && ok;
    }
  }
  ok = publish_all(staged) && ok;
  if (std::fflush(stdout) != 0) {
    staff::say("write error on standard output");
    ok = false;
  }
  if (const int signal_number = staff::interruption()) {
    staff::say("interrupted after " + std::to_string(done) + " of " +
               std::to_string(options.ids.size()) + " IDs");
    staff::end_by(signal_number);
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool output_closed = staff::fill_standard_descriptors();
  staff::keep_run_statuses();
  const Options options = read_options(argc, argv);
  const bool to_stdout = options.out_dir.empty();
  if (output_closed && to_stdout) {
    staff::say(options.diagnosing || options.collisions
                   ? "standard output is closed"
                   : "standard output is closed; use --out DIR");
    return 2;
  }
  if (options.diagnosing || options.collisions) {
    const int status = options.collisions
                           ? list_collisions(options.ids)
                           : key::diagnose(options.diagnose, stdout);
    return std::fflush(stdout) == 0 ? status : 1;
  }
  return write_keys(options);
}
