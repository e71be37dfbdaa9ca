// quizmaze-grade: grades a batch of answer files with the real program.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/emulator.h"
#include "common/puzzle.h"
#include "common/roster.h"
#include "grade/report.h"
#include "grade/rescore.h"
#include "grade/runner.h"
#include "grade/summary.h"

namespace {

constexpr char kUsage[] =
    "usage: quizmaze-grade [--program PATH] [--jobs N] [--timeout SECONDS]\n"
    "                      [--csv FILE] [--roster FILE] [--emulator CMD]\n"
    "                      [--] PATH...\n"
    "Grades each answer file named and every regular file under each folder\n"
    "named, running the program once per file as a student would. Writes one\n"
    "CSV row per file, in path order, and a summary on standard error.\n"
    "\n"
    "  --program PATH     the program to run (default: the quizmaze beside\n"
    "                     this tool)\n"
    "  --jobs N           runs at a time (default: one per core)\n"
    "  --timeout SECONDS  time limit of each run (default 10)\n"
    "  --csv FILE         write the CSV to FILE instead of standard output\n"
    "  --roster FILE      IDs of the class, one a line: flags files whose ID\n"
    "                     is not on it, and failing files that score higher\n"
    "                     under another ID on it\n"
    "  --emulator CMD     run the program through CMD (default: qemu-user\n"
    "                     for a program built for another machine)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 when every file was graded, whatever the scores; 1 when\n"
    "a path named could not be read; 2 for a usage error or a program that\n"
    "cannot be run.\n";

struct Options {
  std::string program;
  unsigned jobs = 0;
  double timeout = 10;
  std::string csv;
  std::string roster;
  std::string emulator;
  std::vector<std::string> paths;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "quizmaze-grade: %s\n", message.c_str());
  std::fputs("Try 'quizmaze-grade --help'.\n", stderr);
  std::exit(2);
}

unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string beside_this_tool() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "quizmaze" : (self.parent_path() / "quizmaze").string();
}

Options parse(int argc, char** argv) {
  Options options;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      options.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::puts("quizmaze-grade " QUIZMAZE_VERSION);
      std::exit(0);
    }
    const bool takes_value = arg == "--program" || arg == "--jobs" ||
                             arg == "--timeout" || arg == "--csv" ||
                             arg == "--roster" || arg == "--emulator";
    if (!takes_value) {
      usage_error("unknown option " + arg);
    }
    if (i + 1 >= argc) {
      usage_error(arg + " needs a value");
    }
    const std::string value = argv[++i];
    char* end = nullptr;
    if (arg == "--program") {
      options.program = value;
    } else if (arg == "--csv") {
      options.csv = value;
    } else if (arg == "--roster") {
      options.roster = value;
    } else if (arg == "--emulator") {
      options.emulator = value;
    } else if (arg == "--jobs") {
      const long jobs = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || jobs < 1 || jobs > 4096) {
        usage_error("--jobs wants a whole number from 1 to 4096");
      }
      options.jobs = static_cast<unsigned>(jobs);
    } else {
      options.timeout = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' ||
          !(options.timeout > 0 && options.timeout <= 86400)) {
        usage_error("--timeout wants seconds, more than 0");
      }
    }
  }
  if (options.paths.empty()) {
    usage_error("no answer file or folder given");
  }
  if (options.program.empty()) {
    options.program = beside_this_tool();
  }
  if (options.jobs == 0) {
    options.jobs = cores();
  }
  return options;
}

// The files to grade, sorted; false if a path named could not be read.
bool collect(const std::vector<std::string>& named,
             std::vector<std::string>& files) {
  bool ok = true;
  for (const std::string& path : named) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
      if (!std::filesystem::exists(path, error)) {
        std::fprintf(stderr, "quizmaze-grade: %s: %s\n", path.c_str(),
                     std::strerror(ENOENT));
        ok = false;
      } else {
        files.push_back(path);
      }
      continue;
    }
    std::filesystem::recursive_directory_iterator walk(path, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator();
         walk.increment(error)) {
      std::error_code type_error;
      if (walk->is_regular_file(type_error)) {
        files.push_back(walk->path().string());
      }
    }
    if (error) {
      std::fprintf(stderr, "quizmaze-grade: %s: %s\n", path.c_str(),
                   error.message().c_str());
      ok = false;
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return ok;
}

struct Roster {
  std::set<std::string> ids;  // normalised
  std::vector<staff::Puzzle> puzzles;
};

Roster load_roster(const std::string& path) {
  Roster roster;
  std::vector<std::string> ids;
  std::string error;
  if (!staff::read_roster(path, ids, error)) {
    usage_error(error);
  }
  for (const std::string& id : ids) {
    if (const char* problem = staff::id_problem(id)) {
      std::fprintf(stderr, "quizmaze-grade: roster ID '%s': %s\n",
                   grade::printable(id).c_str(), problem);
      continue;
    }
    staff::Puzzle puzzle = staff::derive_puzzle(id);
    if (roster.ids.insert(puzzle.normalised).second) {
      roster.puzzles.push_back(std::move(puzzle));
    }
  }
  return roster;
}

// Notes what the roster says of a graded file.
void check_roster(const Roster& roster, const grade::FileBytes& bytes,
                  grade::Row& row) {
  if (!row.user_id.empty() && roster.ids.count(row.user_id) == 0) {
    row.notes.push_back("ID not on the roster");
  }
  if (row.outcome != grade::Outcome::kFailed || !bytes.error.empty() ||
      bytes.head.size() < bytes.size) {
    return;
  }
  const grade::Answers answers = grade::read_answers(bytes.head);
  std::int32_t best = row.score;
  const staff::Puzzle* best_puzzle = nullptr;
  for (const staff::Puzzle& puzzle : roster.puzzles) {
    const std::int32_t score = grade::score_under(answers, puzzle);
    if (score > best && row.user_id != puzzle.normalised) {
      best = score;
      best_puzzle = &puzzle;
    }
  }
  if (best_puzzle != nullptr) {
    row.notes.push_back("scores " + std::to_string(best) + " under roster ID " +
                        best_puzzle->id);
  }
}

void show_progress(std::size_t done, std::size_t total) {
  constexpr std::size_t kWidth = 30;
  const std::size_t filled = total == 0 ? kWidth : done * kWidth / total;
  std::fprintf(stderr, "\rgrading [%s%s] %zu/%zu",
               std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), done, total);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  struct stat program = {};
  if (stat(options.program.c_str(), &program) != 0 ||
      !S_ISREG(program.st_mode) || access(options.program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "quizmaze-grade: cannot run %s: %s\n",
                 options.program.c_str(),
                 errno != 0 ? std::strerror(errno) : "not a program");
    return 2;
  }
  std::vector<std::string> launcher;
  std::string launch_error;
  if (!staff::launcher_for(options.program, options.emulator, launcher,
                           launch_error)) {
    std::fprintf(stderr, "quizmaze-grade: cannot run %s: %s\n",
                 options.program.c_str(), launch_error.c_str());
    return 2;
  }
  std::FILE* csv = stdout;
  if (!options.csv.empty()) {
    csv = std::fopen(options.csv.c_str(), "wb");
    if (csv == nullptr) {
      std::fprintf(stderr, "quizmaze-grade: %s: %s\n", options.csv.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  const Roster roster =
      options.roster.empty() ? Roster{} : load_roster(options.roster);
  std::vector<std::string> files;
  bool ok = collect(options.paths, files);

  std::vector<grade::Row> rows(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<int> spawn_error{0};
  const auto limit = std::chrono::milliseconds(
      static_cast<long>(std::ceil(options.timeout * 1000)));
  // Each worker starts, waits for and reads its own runs, so starting the
  // program never waits on one thread.
  auto work = [&] {
    for (std::size_t i = next++; i < files.size() && spawn_error == 0;
         i = next++) {
      grade::Row& row = rows[i];
      row.path = files[i];
      const grade::RunOutput run =
          grade::run_program(options.program, files[i], limit, launcher);
      if (run.spawn_error != 0) {
        spawn_error = run.spawn_error;
        break;
      }
      grade::read_run(run, options.timeout, row);
      const grade::FileBytes bytes = grade::read_bytes(files[i]);
      grade::note_bytes(bytes, row);
      if (!options.roster.empty()) {
        check_roster(roster, bytes, row);
      }
      ++done;
    }
  };
  std::vector<std::thread> workers;
  const std::size_t job_count = std::min<std::size_t>(
      options.jobs, std::max<std::size_t>(files.size(), 1));
  for (std::size_t i = 0; i < job_count; ++i) {
    workers.emplace_back(work);
  }
  if (isatty(STDERR_FILENO)) {
    while (done < files.size() && spawn_error == 0) {
      show_progress(done, files.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    show_progress(done, files.size());
    std::fputs("\r\033[K", stderr);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  if (spawn_error != 0) {
    std::fprintf(stderr, "quizmaze-grade: cannot run %s: %s\n",
                 options.program.c_str(), std::strerror(spawn_error));
    return 2;
  }
  std::string text = grade::csv_header();
  for (const grade::Row& row : rows) {
    text += grade::csv_line(row);
  }
  if (std::fwrite(text.data(), 1, text.size(), csv) != text.size() ||
      std::fflush(csv) != 0) {
    std::fputs("quizmaze-grade: cannot write the CSV\n", stderr);
    ok = false;
  }
  grade::write_summary(rows, stderr);
  return ok ? 0 : 1;
}
