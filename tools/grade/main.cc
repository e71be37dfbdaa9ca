// quizmaze-grade: grades a batch of answer files with the real program.

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/collisions.h"
#include "common/emulator.h"
#include "common/escape.h"
#include "common/output_file.h"
#include "common/puzzle.h"
#include "common/student_run.h"
#include "grade/autograder.h"
#include "grade/batch.h"
#include "grade/classify.h"
#include "grade/figures.h"
#include "grade/gradebook.h"
#include "grade/html.h"
#include "grade/mend.h"
#include "grade/owners.h"
#include "grade/report.h"
#include "grade/results_json.h"
#include "grade/review.h"
#include "grade/sharing.h"
#include "grade/summary.h"
#include "grade/walk.h"

namespace {

constexpr char kUsage[] =
    "usage: quizmaze-grade [--program PATH] [--jobs N] [--timeout SECONDS]\n"
    "                      [--csv FILE] [--roster FILE [--roster-column NAME]]\n"
    "                      [--include GLOB] [--gradebook FILE [--pick RULE]]\n"
    "                      [--max-points N] [--html FILE] [--emulator CMD]\n"
    "                      [--review FILE] [--gradebook-format FORMAT]\n"
    "                      [--assignment NAME] [--absent blank|zero]\n"
    "                      [--over-max keep|cap] [--accept-mended]\n"
    "                      [--lms-id-column NAME] [--] PATH...\n"
    "       quizmaze-grade --results-json FILE [--max-points N]\n"
    "                      [--submission-metadata FILE] ANSWERFILE|UPLOAD\n"
    "Grades each answer file named and every regular file under each folder\n"
    "named, running the program once per file as a student would. Writes one\n"
    "CSV row per path, in path order, and a summary on standard error; links\n"
    "inside a folder are listed, not followed.\n"
    "\n"
    "  --program PATH     the program to run (default: the quizmaze beside\n"
    "                     this tool)\n"
    "  --jobs N           runs at a time (default: one per core)\n"
    "  --timeout SECONDS  time limit of each run (default 10)\n"
    "  --csv FILE         write the CSV to FILE instead of standard output,\n"
    "                     whole or not at all; FILE may only be empty or an\n"
    "                     earlier grades file\n"
    "  --roster FILE      IDs of the class, one a line or a CSV export with a\n"
    "                     header row: flags files whose ID is not on it, and\n"
    "                     failing files that pass at least 2 more phases\n"
    "                     under another ID on it, with answers that few\n"
    "                     IDs would accept by chance; given more than once,\n"
    "                     the rosters make one class\n"
    "  --roster-column NAME  the roster's column of IDs, by its header\n"
    "                     (default: the first)\n"
    "  --include GLOB     grade only files whose name matches GLOB (whose\n"
    "                     path below the folder named, if GLOB holds '/');\n"
    "                     may be given more than once; the files left out\n"
    "                     are listed as skipped\n"
    "  --gradebook FILE   with --roster: write one row per roster line, in\n"
    "                     roster order, with the grade it gets (none, and\n"
    "                     why, for an ID the program refuses or one that\n"
    "                     spells an ID above it)\n"
    "  --pick RULE        which of a student's files gives the grade: best\n"
    "                     (default) or latest (by modification time)\n"
    "  --max-points N     the full mark, for percentages (default 40)\n"
    "  --html FILE        write a page of the batch: histogram, phases,\n"
    "                     outcomes and every row\n"
    "  --results-json FILE  grade one answer file, or the answer file of\n"
    "                     a student's upload folder, and write its result\n"
    "                     as course autograding platforms read it\n"
    "  --submission-metadata FILE  with --results-json: the platform's\n"
    "                     record of who submitted, to compare the ID with\n"
    "  --emulator CMD     run the program through CMD (default: qemu-user\n"
    "                     for a program built for another machine)\n"
    "\n"
    "A course's grades, with --roster (see the staff guide):\n"
    "  --lms-id-column NAME  the roster's column of the LMS's user IDs, which\n"
    "                     the LMS's download names uploads by (default: ID,\n"
    "                     if the roster has it)\n"
    "  --review FILE      write the cases staff must decide, one a row\n"
    "  --gradebook-format FORMAT  plain (default), canvas, moodle or\n"
    "                     blackboard: that LMS's import layout\n"
    "  --assignment NAME  the gradebook's grade column (default Quizmaze)\n"
    "  --absent blank|zero  the grade of a student with no file (default 0)\n"
    "  --over-max keep|cap  grades above --max-points kept (default) or cut\n"
    "  --accept-mended    grade a file that fails by its form (CRLF, a\n"
    "                     byte-order mark, UTF-16) by its mended copy\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 when every file was graded, whatever the scores; 1 when\n"
    "a path could not be read, a file could not be run, a check of a file's\n"
    "form or against the roster could not be made, or a roster line could\n"
    "not be graded; 2 for a usage error, a program that cannot be run or an\n"
    "output not written; 3 when the tool failed (out of memory).\n"
    "Interrupted, it writes nothing and ends by the signal.\n";

struct Options {
  std::string program;
  unsigned jobs = 0;
  double timeout = 10;
  std::string csv;
  std::vector<std::string> rosters;
  std::string roster_column;
  std::vector<std::string> includes;
  std::string gradebook;
  grade::Pick pick = grade::Pick::kBest;
  int max_points = 40;
  std::string html;
  std::string results_json;
  std::string submission_metadata;
  std::string emulator;
  std::vector<std::string> paths;
  // A course's grades.
  std::string lms_id_column;
  std::string review;
  grade::BookOptions book;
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

// The options of a course's grades, apart, as they are read alike: each
// takes a value but --accept-mended. Returns false for another option.
bool course_option(const std::string& arg, const std::string& value,
                   Options& options) {
  grade::BookOptions& book = options.book;
  if (arg == "--lms-id-column") {
    options.lms_id_column = value;
  } else if (arg == "--review") {
    options.review = value;
  } else if (arg == "--assignment") {
    book.assignment = value;
  } else if (arg == "--gradebook-format") {
    constexpr std::pair<const char*, grade::BookFormat> kFormats[] = {
        {"plain", grade::BookFormat::kPlain},
        {"canvas", grade::BookFormat::kCanvas},
        {"moodle", grade::BookFormat::kMoodle},
        {"blackboard", grade::BookFormat::kBlackboard}};
    const auto* found =
        std::find_if(std::begin(kFormats), std::end(kFormats),
                     [&](const auto& format) { return value == format.first; });
    if (found == std::end(kFormats)) {
      usage_error(
          "--gradebook-format wants plain, canvas, moodle or "
          "blackboard");
    }
    book.format = found->second;
  } else if (arg == "--absent") {
    if (value != "blank" && value != "zero") {
      usage_error("--absent wants blank or zero");
    }
    book.absent_blank = value == "blank";
  } else if (arg == "--over-max") {
    if (value != "keep" && value != "cap") {
      usage_error("--over-max wants keep or cap");
    }
    book.cap = value == "cap";
  } else {
    return false;
  }
  return true;
}

bool is_course_option(const std::string& arg) {
  return arg == "--lms-id-column" || arg == "--review" ||
         arg == "--assignment" || arg == "--gradebook-format" ||
         arg == "--absent" || arg == "--over-max";
}

Options parse(int argc, char** argv) {
  Options options;
  std::set<std::string> given;  // single-value options seen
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
    if (arg == "--accept-mended") {
      options.book.accept_mended = true;
      continue;
    }
    const bool takes_value =
        arg == "--program" || arg == "--jobs" || arg == "--timeout" ||
        arg == "--csv" || arg == "--roster" || arg == "--roster-column" ||
        arg == "--include" || arg == "--gradebook" || arg == "--pick" ||
        arg == "--max-points" || arg == "--html" || arg == "--results-json" ||
        arg == "--submission-metadata" || arg == "--emulator" ||
        is_course_option(arg);
    if (!takes_value) {
      usage_error("unknown option " + arg);
    }
    if (i + 1 >= argc) {
      usage_error(arg + " needs a value");
    }
    const std::string value = argv[++i];
    if (value.empty()) {
      // An empty name would otherwise read as the option not given: the
      // page or the roster check silently missing.
      usage_error(arg + " needs a value");
    }
    // Options that may be given more than once add up; any other given
    // twice would keep only its last value (one section's CSV lost).
    const bool repeatable = arg == "--roster" || arg == "--include";
    if (!repeatable && !given.insert(arg).second) {
      usage_error(arg + " given twice");
    }
    char* end = nullptr;
    if (course_option(arg, value, options)) {
      continue;
    }
    if (arg == "--program") {
      options.program = value;
    } else if (arg == "--csv") {
      options.csv = value;
    } else if (arg == "--roster") {
      options.rosters.push_back(value);
    } else if (arg == "--roster-column") {
      options.roster_column = value;
    } else if (arg == "--include") {
      options.includes.push_back(value);
    } else if (arg == "--gradebook") {
      options.gradebook = value;
    } else if (arg == "--html") {
      options.html = value;
    } else if (arg == "--results-json") {
      options.results_json = value;
    } else if (arg == "--submission-metadata") {
      options.submission_metadata = value;
    } else if (arg == "--pick") {
      if (value != "best" && value != "latest") {
        usage_error("--pick wants best or latest");
      }
      options.pick =
          value == "best" ? grade::Pick::kBest : grade::Pick::kLatest;
      options.book.pick = options.pick;
    } else if (arg == "--max-points") {
      const long points = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || points < 1 ||
          points > 1000000) {
        usage_error("--max-points wants a whole number from 1 to 1000000");
      }
      options.max_points = static_cast<int>(points);
      options.book.max_points = options.max_points;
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
  if (!options.roster_column.empty() && options.rosters.empty()) {
    usage_error("--roster-column needs --roster");
  }
  if (!options.gradebook.empty() && options.rosters.empty()) {
    usage_error("--gradebook needs --roster");
  }
  if (!options.review.empty() && options.rosters.empty()) {
    usage_error("--review needs --roster");
  }
  if (!options.lms_id_column.empty() && options.rosters.empty()) {
    usage_error("--lms-id-column needs --roster");
  }
  if (!options.results_json.empty()) {
    struct stat status = {};
    const bool examined = options.paths.size() == 1 &&
                          stat(options.paths[0].c_str(), &status) == 0;
    if (options.paths.size() == 1 && !examined && errno != ENOENT) {
      // Not the student's fault, and nothing to grade: the platform's log
      // gets one line.
      std::fprintf(stderr, "quizmaze-grade: cannot examine %s: %s\n",
                   staff::visible(options.paths[0]).c_str(),
                   std::strerror(errno));
      std::exit(2);
    }
    if (options.paths.size() != 1) {
      usage_error("--results-json grades one answer file or upload");
    }
  }
  if (!options.submission_metadata.empty() && options.results_json.empty()) {
    usage_error("--submission-metadata needs --results-json");
  }
  if (options.program.empty()) {
    options.program = staff::program_beside_this_tool();
  }
  if (options.jobs == 0) {
    options.jobs = cores();
  }
  return options;
}

void show_progress(std::size_t done, std::size_t total) {
  constexpr std::size_t kWidth = 30;
  const std::size_t filled = total == 0 ? kWidth : done * kWidth / total;
  std::fprintf(stderr, "\rgrading [%s%s] %zu/%zu",
               std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), done, total);
}

void end_progress() {
  std::fputs("\r\033[K", stderr);
}

// The interrupting signal, and a descriptor that polls readable from then
// on, which every run waits on.
volatile sig_atomic_t g_interrupt = 0;
int g_stop_fd = -1;

void on_interrupt(int signal_number) {
  const int saved = errno;  // the interrupted thread may be about to read it
  g_interrupt = signal_number;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto wrote = write(g_stop_fd, &one, sizeof one);
  errno = saved;
}

void catch_interrupts() {
  g_stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
}

// Ends the process as the signal that interrupted it would have, so that
// a calling shell sees the interruption.
[[noreturn]] void end_by(int signal_number) {
  std::fflush(stderr);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  _exit(128 + signal_number);
}

// Jobs that the descriptor limit can hold: each run has up to six open at
// once (two pipes, a pidfd, the answer file), and the tool keeps a few.
unsigned cap_jobs(unsigned jobs) {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return jobs;
  }
  constexpr rlim_t kPerJob = 6;
  constexpr rlim_t kKept = 16;
  const rlim_t room = limit.rlim_cur > kKept ? limit.rlim_cur - kKept : 0;
  const auto cap = static_cast<unsigned>(std::max<rlim_t>(room / kPerJob, 1));
  if (jobs > cap) {
    std::fprintf(stderr,
                 "quizmaze-grade: running %u jobs, not %u: the limit of open "
                 "files is %llu\n",
                 cap, jobs, static_cast<unsigned long long>(limit.rlim_cur));
    return cap;
  }
  return jobs;
}

// Whether `path` holds a file this tool wrote, by how it begins (`want`).
bool is_grades_file(const std::string& path, const std::string& want) {
  std::string head(want.size(), '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  const ssize_t got = read(fd, head.data(), head.size());
  close(fd);
  return got == static_cast<ssize_t>(want.size()) && head == want;
}

// A file the tool writes. An existing file in its place is replaced only
// if it is empty or a grades file; among the files found, it is listed as
// skipped, never graded.
struct Output {
  std::string option;  // that names it
  std::string path;
  std::string start;  // how every file of its kind begins
  std::function<std::string(const std::vector<grade::Row>&)> render;
  staff::OutputFile file;
};

// Refuses an output that would replace a file it should not.
void check_output(const Output& output, std::vector<grade::Found>& found) {
  struct stat status = {};
  if (lstat(output.path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      usage_error(output.path + " is not a regular file; not replacing it");
    }
    if (status.st_size > 0 && !is_grades_file(output.path, output.start)) {
      usage_error(output.path +
                  " exists and is not a grades file; not replacing it");
    }
    for (grade::Found& entry : found) {
      if (entry.kind == grade::Found::Kind::kGrade &&
          entry.device == status.st_dev && entry.inode == status.st_ino) {
        if (status.st_size == 0) {
          usage_error(output.path + " is one of the files to grade");
        }
        entry.kind = grade::Found::Kind::kSkipped;
        entry.note = "the grades file this run writes";
      }
    }
  }
}

// Refuses two outputs that are one file, however spelt: the second would
// replace the first without a word.
void check_distinct(const std::vector<std::unique_ptr<Output>>& outputs) {
  std::vector<std::filesystem::path> seen;
  for (const auto& output : outputs) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::weakly_canonical(
        std::filesystem::absolute(output->path, error), error);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (!error && path == seen[i]) {
        usage_error(output->option + " and " + outputs[i]->option +
                    " name the same file");
      }
    }
    seen.push_back(error ? std::filesystem::path() : path);
  }
}

// The files to grade and the files met that are not graded, once the
// grading has begun.
bool g_begun = false;
std::size_t g_to_grade = 0;
std::size_t g_graded = 0;

void report_interruption() {
  if (!g_begun) {
    return;  // nothing was under way
  }
  std::fprintf(stderr, "quizmaze-grade: interrupted after %zu of %zu files\n",
               g_graded, g_to_grade);
}

// The roster's lines as students, each with their LMS user ID from the column
// `column` names, or from a column headed ID if there is one.
std::vector<grade::Student> students_of(const grade::Roster& roster,
                                        const std::string& column) {
  const auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  std::size_t lms = roster.header.size();
  for (std::size_t i = 0; i < roster.header.size(); ++i) {
    if (same(roster.header[i], column.empty() ? "ID" : column)) {
      lms = i;
      break;
    }
  }
  if (!column.empty() && lms == roster.header.size()) {
    usage_error("--lms-id-column: the roster has no column '" + column + "'");
  }
  std::vector<grade::Student> students;
  for (const grade::RosterLine& line : roster.lines) {
    grade::Student& student = students.emplace_back();
    student.id = line.id;
    student.normalised = line.normalised;
    student.problem = line.problem;
    student.cells = line.cells;
    if (lms < student.cells.size()) {
      student.lms_id = student.cells[lms];
      const auto first = student.lms_id.find_first_not_of(" \t");
      student.lms_id.erase(0, std::min(first, student.lms_id.size()));
      student.lms_id.erase(student.lms_id.find_last_not_of(" \t") + 1);
    }
  }
  return students;
}

int grade_main(int argc, char** argv) {
  const bool output_closed = staff::fill_standard_descriptors();
  const Options options = parse(argc, argv);
  if (output_closed && options.csv.empty()) {
    std::fputs("quizmaze-grade: standard output is closed; use --csv FILE\n",
               stderr);
    return 2;
  }
  struct stat program = {};
  if (stat(options.program.c_str(), &program) != 0 ||
      !S_ISREG(program.st_mode) || access(options.program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "quizmaze-grade: cannot run %s: %s\n",
                 options.program.c_str(),
                 errno != 0 ? std::strerror(errno) : "not a program");
    return 2;
  }
  grade::Batch batch;
  std::string launch_error;
  if (!staff::launcher_for(options.program, options.emulator, batch.launcher,
                           launch_error)) {
    std::fprintf(stderr, "quizmaze-grade: cannot run %s: %s\n",
                 options.program.c_str(), launch_error.c_str());
    return 2;
  }
  grade::Roster roster;
  std::string roster_error;
  if (!options.rosters.empty() &&
      !grade::load_roster(options.rosters, options.roster_column, roster,
                          roster_error)) {
    usage_error(roster_error);
  }
  std::vector<grade::Found> found = grade::collect(options.paths);
  // --include narrows the files to grade. What it leaves out is still
  // listed, so that no student's file vanishes without a word.
  for (grade::Found& entry : found) {
    if (entry.kind == grade::Found::Kind::kGrade &&
        !grade::included(grade::name_below(entry.path, options.paths),
                         options.includes)) {
      entry.kind = grade::Found::Kind::kSkipped;
      entry.note = "not matched by --include";
    }
  }
  // An autograder's upload: the one answer file in it is graded.
  std::string upload_note;
  std::error_code not_a_folder;
  if (!options.results_json.empty() &&
      std::filesystem::is_directory(options.paths[0], not_a_folder)) {
    const grade::UploadChoice choice =
        grade::choose_answer_file(found, options.paths[0]);
    upload_note = grade::upload_note(choice, found, options.paths[0]);
    found = choice.chosen == grade::UploadChoice::kNone
                ? std::vector<grade::Found>()
                : std::vector<grade::Found>{found[choice.chosen]};
  }
  std::vector<grade::Submitter> submitters;
  std::string metadata_error;
  const bool have_metadata = !options.submission_metadata.empty() &&
                             grade::read_submitters(options.submission_metadata,
                                                    submitters, metadata_error);
  if (!metadata_error.empty()) {
    std::fprintf(stderr, "quizmaze-grade: %s\n", metadata_error.c_str());
  }

  std::vector<std::unique_ptr<Output>> outputs;
  auto add_output = [&](const std::string& option, const std::string& path,
                        const std::string& start, auto render) {
    outputs.push_back(std::make_unique<Output>());
    outputs.back()->option = option;
    outputs.back()->path = path;
    outputs.back()->start = start;
    outputs.back()->render = render;
  };
  auto csv_text = [](const std::vector<grade::Row>& rows) {
    std::string text = grade::csv_header();
    for (const grade::Row& row : rows) {
      text += grade::csv_line(row);
    }
    return text;
  };
  if (!options.csv.empty()) {
    add_output("--csv", options.csv, grade::csv_header().substr(0, 20),
               csv_text);
  }
  // Every roster line, for the gradebook; the students graded, for the rest.
  const std::vector<grade::Student> lines =
      students_of(roster, options.lms_id_column);
  std::vector<grade::Student> students;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(students),
               [](const grade::Student& line) { return line.problem.empty(); });
  grade::BookOptions book = options.book;
  book.header = roster.header;
  if (const std::string problem = grade::gradebook_problem(book);
      !problem.empty() && !options.gradebook.empty()) {
    usage_error(problem);
  }
  // Filled in once every file is graded, before any output is rendered.
  grade::Submissions submissions;
  grade::Figures figures;
  std::vector<grade::ReviewCase> review;
  std::vector<grade::Grade> grades;
  const grade::ClassView course = {&students, &grades, &review};
  if (!options.gradebook.empty()) {
    add_output("--gradebook", options.gradebook, grade::gradebook_header(book),
               [&](const std::vector<grade::Row>&) {
                 return grade::gradebook_csv(lines, submissions, book);
               });
  }
  if (!options.review.empty()) {
    add_output("--review", options.review, grade::kReviewHeader,
               [&review](const std::vector<grade::Row>&) {
                 return grade::review_csv(review);
               });
  }
  if (!options.html.empty()) {
    add_output("--html", options.html, "<!DOCTYPE html>",
               [&](const std::vector<grade::Row>& rows) {
                 return grade::html_page(
                     rows, figures,
                     options.rosters.empty() ? nullptr : &course);
               });
  }
  if (!options.results_json.empty()) {
    add_output(
        "--results-json", options.results_json,
        "{\n  \"score\": ", [&](const std::vector<grade::Row>& rows) {
          if (rows.empty()) {
            return grade::no_answer_results_json(upload_note,
                                                 options.max_points);
          }
          // Whose ID it is comes first, where a student cannot miss it.
          std::string preface =
              grade::played_id_line(rows[0].user_id, submitters, have_metadata);
          if (!metadata_error.empty()) {
            preface +=
                "\nThe submission metadata could not be read: nobody to "
                "compare the ID with.";
          }
          if (!upload_note.empty()) {
            preface += "\n" + upload_note;
          }
          return grade::results_json(rows[0], options.max_points, preface);
        });
  }
  check_distinct(outputs);
  for (const auto& output : outputs) {
    check_output(*output, found);
  }
  // A folder that takes no new file is found out before the work. The
  // temporary file itself is made at the end, so that a run killed outright
  // leaves nothing among the submissions for the next run to grade.
  for (const auto& output : outputs) {
    std::string error;
    if (!output->file.open(output->path, error)) {
      std::fprintf(stderr, "quizmaze-grade: %s\n", error.c_str());
      return 2;
    }
    output->file.discard();
  }
  // From here on an interruption discards what is half-written.
  catch_interrupts();
  g_begun = true;
  g_to_grade = static_cast<std::size_t>(
      std::count_if(found.begin(), found.end(), [](const grade::Found& entry) {
        return entry.kind == grade::Found::Kind::kGrade;
      }));

  batch.program = options.program;
  batch.jobs = cap_jobs(options.jobs);
  batch.timeout_seconds = options.timeout;
  batch.stop_fd = g_stop_fd;
  batch.set_aside = [&options](const std::string& path,
                               const grade::FileBytes& bytes) {
    return grade::not_an_answer_file(grade::name_below(path, options.paths),
                                     bytes.head);
  };
  const auto limit = std::chrono::milliseconds(
      static_cast<long>(std::ceil(options.timeout * 1000)));
  batch.check = [&](const grade::FileBytes& bytes, grade::Row& row) {
    grade::note_mended_score(options.program, limit, g_stop_fd, bytes, row,
                             batch.launcher);
    if (bytes.error.empty() && bytes.head.size() == bytes.size) {
      row.digest = grade::form_digest(bytes.head);
    }
  };
  const bool show = isatty(STDERR_FILENO) != 0;
  if (show) {
    batch.progress = show_progress;
  }
  grade::BatchResult result = grade::grade_all(found, batch);
  g_graded = result.graded;
  if (show) {
    end_progress();
  }
  if (!result.jobs_error.empty()) {
    std::fprintf(stderr, "quizmaze-grade: started %u of %u jobs: %s\n",
                 result.jobs_started, batch.jobs, result.jobs_error.c_str());
  }
  if (!result.failure.empty()) {
    throw std::runtime_error(result.failure);
  }
  grade::RosterCheckResult checked;
  if (!options.rosters.empty() && !result.stopped && g_interrupt == 0) {
    grade::RosterCheck check;
    check.jobs = batch.jobs;
    check.stop_fd = g_stop_fd;
    checked = grade::check_roster(roster, result.rows, check);
    if (checked.failed_workers > 0) {
      std::fprintf(stderr, "quizmaze-grade: %u roster check workers failed\n",
                   checked.failed_workers);
    }
  }
  if (result.stopped || checked.stopped || g_interrupt != 0) {
    for (const auto& output : outputs) {
      output->file.discard();
    }
    report_interruption();
    end_by(g_interrupt != 0 ? g_interrupt : SIGTERM);
  }

  submissions.rows = &result.rows;
  submissions.owners = grade::owners(result.rows, options.paths, students);
  if (const std::size_t unknown = submissions.owners.unknown_uploaders;
      unknown > 0 && !options.rosters.empty()) {
    std::fprintf(stderr,
                 "quizmaze-grade: %zu %s named as an LMS names uploads, but "
                 "the roster does not name the uploader: taken by the ID "
                 "inside (--lms-id-column names the roster's column of LMS "
                 "user IDs)\n",
                 unknown, unknown == 1 ? "file is" : "files are");
  }
  grade::note_uploaded_ids(result.rows, submissions.owners, students);
  grade::note_shared_ids(result.rows, submissions.owners);
  if (!options.rosters.empty()) {
    submissions.modified = grade::modification_times(result.rows);
    grades = grade::grades_of(students, submissions, book);
    review = grade::review_cases(students, submissions, book, grades);
  }
  figures = grade::figures_of(result.rows);

  bool wrote = true;
  for (const auto& output : outputs) {
    std::string error;
    const std::string text = output->render(result.rows);
    if (!output->file.open(output->path, error) ||
        !output->file.commit(text, error)) {
      std::fprintf(stderr, "quizmaze-grade: cannot write %s\n", error.c_str());
      wrote = false;
    }
  }
  if (options.csv.empty()) {
    const std::string text = csv_text(result.rows);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "quizmaze-grade: cannot write the CSV: %s\n",
                   std::strerror(errno));
      wrote = false;
    }
  }
  grade::write_summary(result.rows, stderr);
  grade::write_figures(figures, stderr);
  if (!options.rosters.empty()) {
    grade::write_unmatched(lines, submissions, stderr);
    grade::write_review_count(review, stderr);
    staff::write_shared_puzzles(staff::shared_puzzles(roster.puzzles), stderr);
  }
  const bool all_graded =
      std::none_of(result.rows.begin(), result.rows.end(),
                   [](const auto& row) {
                     return row.outcome == grade::Outcome::kUnreadable ||
                            row.outcome == grade::Outcome::kNotRun ||
                            row.unchecked;
                   }) &&
      std::all_of(roster.lines.begin(), roster.lines.end(),
                  [](const auto& line) { return line.problem.empty(); });
  return !wrote ? 2 : all_graded && checked.failed_workers == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return grade_main(argc, argv);
  } catch (const std::exception& error) {
    // Out of memory or another failure of the tool itself: nothing is
    // written, and the files it would have replaced stay as they were.
    std::fprintf(stderr, "quizmaze-grade: %s\n",
                 dynamic_cast<const std::bad_alloc*>(&error) != nullptr
                     ? "out of memory"
                     : error.what());
    report_interruption();
    return 3;
  }
}
