// quizmaze-grade: grades a batch of answer files with the real program.

#include <fcntl.h>
#include <signal.h>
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
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/cli.h"
#include "common/collisions.h"
#include "common/emulator.h"
#include "common/interrupt.h"
#include "common/mend.h"
#include "common/output_file.h"
#include "common/puzzle.h"
#include "common/student_run.h"
#include "driver/run_end.h"
#include "grade/autograder.h"
#include "grade/batch.h"
#include "grade/classify.h"
#include "grade/figures.h"
#include "grade/gradebook.h"
#include "grade/html.h"
#include "grade/mend.h"
#include "grade/owners.h"
#include "grade/program_check.h"
#include "grade/report.h"
#include "grade/results_json.h"
#include "grade/review.h"
#include "grade/sections.h"
#include "grade/sharing.h"
#include "grade/summary.h"
#include "grade/walk.h"

namespace {

constexpr char kHead[] =
    "usage: quizmaze-grade [--program PATH] [--jobs N] [--timeout SECONDS]\n"
    "                      [--csv FILE] [--roster FILE [--roster-column NAME]]\n"
    "                      [--include GLOB] [--gradebook FILE [--pick RULE]]\n"
    "                      [--max-points N] [--html FILE] [--emulator CMD]\n"
    "                      [--review FILE] [--gradebook-format FORMAT]\n"
    "                      [--assignment NAME] [--absent blank|zero]\n"
    "                      [--over-max keep|cap] [--accept-mended]\n"
    "                      [--lms-id-column NAME] [--section-column NAME]\n"
    "                      [--mode OCTAL] [--] PATH...\n"
    "       quizmaze-grade --results-json FILE [--max-points N]\n"
    "                      [--submission-metadata FILE] ANSWERFILE|UPLOAD\n"
    "Grades each answer file named and every regular file under each folder\n"
    "named, running the program once per file as a student would. Writes one\n"
    "CSV row per path, in path order, and a summary on standard error;\n"
    "symbolic links to files are listed, not followed.\n"
    "\n";

constexpr char kTail[] =
    "\n"
    "Exit status: 0 when every file was graded, whatever the scores; 1 when\n"
    "a path could not be read, a file could not be run, a check of a file's\n"
    "form or against the roster could not be made, or a roster line could\n"
    "not be graded; 2 for a usage error, a program that cannot be run or\n"
    "does not play a key as the program does, a roster that cannot be read\n"
    "or an output not written; 3 when the tool failed (out of memory).\n"
    "Interrupted, it writes nothing and ends by the signal.\n";

struct Options {
  staff::RunSettings run;
  unsigned jobs = 0;
  std::string csv;
  std::vector<std::string> rosters;
  std::string roster_column;
  std::vector<std::string> includes;
  std::string gradebook;
  std::string html;
  std::string results_json;
  std::string submission_metadata;
  std::vector<std::string> paths;
  // A course's grades; its pick and max_points serve every output.
  std::string lms_id_column;
  std::string section_column;
  std::string review;
  grade::BookOptions book;

  // How the outputs are kept.
  mode_t mode = 0600;
};

std::function<std::string(const std::string&)> set_mode(mode_t& mode) {
  return [&mode](const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const long read = std::strtol(value.c_str(), &end, 8);
    if (end == value.c_str() || *end != '\0' || errno != 0 || read < 1 ||
        read > 0777) {
      return std::string("wants permissions in octal, such as 600 or 640");
    }
    mode = static_cast<mode_t>(read);
    return std::string();
  };
}

staff::Command command_of(Options& o) {
  using staff::set_text;
  return {
      "quizmaze-grade", kHead, 21,
      staff::options_of({
          staff::run_options(o.run),
          {
              {"--jobs", "N", staff::set_whole(o.jobs, 1, 4096),
               "runs at a time (default: one per core)"},
              {"--csv", "FILE", set_text(o.csv),
               "write the CSV to FILE instead of standard output,\nwhole or "
               "not at all; FILE may only be empty or an\nearlier grades "
               "file"},
              {"--roster", "FILE", staff::add_text(o.rosters),
               "IDs of the class, one a line or a CSV export with a\nheader "
               "row: flags files whose ID is not on it, and\nfailing files "
               "with answers to at least 2 phases,\neach judged on its own, "
               "that another ID on it\naccepts and their own does not, and "
               "that few IDs\nwould accept by chance; given more than once, "
               "the\nrosters make one class",
               true},
              {"--roster-column", "NAME", set_text(o.roster_column),
               "the roster's column of IDs, by its header\n(default: the "
               "first)"},
              {"--include", "GLOB", staff::add_text(o.includes),
               "grade only files whose name matches GLOB (whose\npath below "
               "the folder named, if GLOB holds '/');\nmay be given more than "
               "once; the files left out\nare listed as skipped",
               true},
              {"--gradebook", "FILE", set_text(o.gradebook),
               "with --roster: write one row per roster line, in\nroster "
               "order, with the grade it gets (none, and\nwhy, for an ID the "
               "program refuses or one that\nspells an ID above it)"},
              {"--pick", "RULE",
               staff::set_choice(o.book.pick,
                                 {{"best", grade::Pick::kBest},
                                  {"latest", grade::Pick::kLatest}}),
               "which of a student's files gives the grade: best\n(default) "
               "or latest (by modification time)"},
              {"--max-points", "N",
               staff::set_whole(o.book.max_points, 1, 1000000),
               "the full mark, for percentages (default " +
                   std::to_string(max_score) + ")"},
              {"--html", "FILE", set_text(o.html),
               "write a page of the batch: histogram, phases,\noutcomes and "
               "every row"},
              {"--results-json", "FILE", set_text(o.results_json),
               "grade one answer file, or the answer file of\na student's "
               "upload folder, and write its result\nas course autograding "
               "platforms read it"},
              {"--submission-metadata", "FILE", set_text(o.submission_metadata),
               "with --results-json: the platform's\nrecord of who submitted, "
               "to compare the ID with"},
              {"--mode", "OCTAL", set_mode(o.mode),
               "the permissions of the files written (default 600:\ngrades "
               "are for their owner alone)"},
          },
          {
              {"", "", nullptr,
               "\nA course's grades, with --roster (see the staff guide):\n"},
              {"--lms-id-column", "NAME", set_text(o.lms_id_column),
               "the roster's column of the LMS's user IDs, which\nthe LMS's "
               "download names uploads by (default: ID,\nif the roster has "
               "it)"},
              {"--section-column", "NAME", set_text(o.section_column),
               "the roster's column of sections, for figures\nby section "
               "(default: Section, if the roster has\nit)"},
              {"--review", "FILE", set_text(o.review),
               "write the cases staff must decide, one a row"},
              {"--gradebook-format", "FORMAT",
               staff::set_choice(
                   o.book.format,
                   {{"plain", grade::BookFormat::kPlain},
                    {"canvas", grade::BookFormat::kCanvas},
                    {"moodle", grade::BookFormat::kMoodle},
                    {"blackboard", grade::BookFormat::kBlackboard}}),
               "plain (default), canvas, moodle or\nblackboard: that LMS's "
               "import layout"},
              {"--assignment", "NAME", set_text(o.book.assignment),
               "the gradebook's grade column (default Quizmaze)"},
              {"--absent", "blank|zero",
               staff::set_choice(o.book.absent_blank,
                                 {{"blank", true}, {"zero", false}}),
               "the grade of a student with no file (default 0)"},
              {"--over-max", "keep|cap",
               staff::set_choice(o.book.cap, {{"keep", false}, {"cap", true}}),
               "grades above --max-points kept (default) or cut"},
              {"--accept-mended", "", staff::set_flag(o.book.accept_mended),
               "grade a file that fails by its form (CRLF, a\nbyte-order mark, "
               "UTF-16) by its mended copy"},
              {"--help", "", nullptr, "show this text"},
              {"--version", "", nullptr, "show the version"},
          },
      }),
      kTail};
}

unsigned cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// The options alone and together, as they are then checked.
Options read_options(int argc, char** argv) {
  Options options;
  const auto given =
      staff::read_command_line(command_of(options), argc, argv, options.paths);
  if (options.paths.empty()) {
    staff::usage_error("no answer file or folder given");
  }
  if (given.count("--roster-column") != 0 && given.count("--roster") == 0) {
    staff::usage_error("--roster-column needs --roster");
  }
  for (const char* option :
       {"--gradebook", "--review", "--lms-id-column", "--section-column"}) {
    if (given.count(option) != 0 && given.count("--roster") == 0) {
      staff::usage_error(std::string(option) + " needs --roster");
    }
  }
  if (given.count("--results-json") != 0) {
    struct stat status = {};
    if (options.paths.size() != 1) {
      staff::usage_error("--results-json grades one answer file or upload");
    }
    // A name that cannot be looked up is no fault of the student's, and
    // leaves nothing to grade: the platform's log gets one line. A file
    // that is not there is graded, as unreadable, so that the student is
    // told.
    if (stat(options.paths[0].c_str(), &status) != 0 && errno != ENOENT) {
      staff::environment_error("cannot examine " + options.paths[0] + ": " +
                               std::strerror(errno));
    }
  }
  if (given.count("--submission-metadata") != 0 &&
      given.count("--results-json") == 0) {
    staff::usage_error("--submission-metadata needs --results-json");
  }
  std::string no_program;
  options.run.program = staff::program_to_run(options.run.program, no_program);
  if (options.run.program.empty()) {
    staff::environment_error(no_program);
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

// Jobs that the descriptor limit can hold: each job has up to eight open
// at once (its folder, the answer file and its mended copy, and a run's
// two pipes and pidfd), and the tool keeps a few.
unsigned cap_jobs(unsigned jobs) {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return jobs;
  }
  constexpr rlim_t kPerJob = 8;
  constexpr rlim_t kKept = 16;
  const rlim_t room = limit.rlim_cur > kKept ? limit.rlim_cur - kKept : 0;
  const auto cap = static_cast<unsigned>(std::max<rlim_t>(room / kPerJob, 1));
  if (jobs > cap) {
    staff::say("running " + std::to_string(cap) + " jobs, not " +
               std::to_string(jobs) + ": the limit of open files is " +
               std::to_string(limit.rlim_cur));
    return cap;
  }
  return jobs;
}

// Whether `path` holds a file this tool wrote, by how it begins.
bool is_grades_file(const std::string& path, std::string_view signature) {
  std::string head(signature.size(), '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  const ssize_t got = read(fd, head.data(), head.size());
  close(fd);
  return got == static_cast<ssize_t>(head.size()) && head == signature;
}

// What the outputs are written from: the course, known before the work,
// and the rest once every file is graded.
struct Graded {
  explicit Graded(const Options& of) : options(of), book(of.book) {}

  const Options& options;
  grade::BookOptions book;               // with the roster's header
  std::vector<grade::Student> lines;     // every roster line
  std::vector<grade::Student> students;  // those that can be graded
  // With --results-json: which file of an upload, and who submitted.
  std::string upload_note;
  std::vector<grade::Submitter> submitters;
  bool have_metadata = false;
  std::string metadata_error;
  std::vector<grade::Row> rows;
  grade::Submissions submissions;
  grade::Figures figures;
  std::vector<grade::Grade> grades;
  std::vector<grade::ReviewCase> review;
  bool sectioned = false;  // the roster names sections
  std::vector<grade::Section> sections;
};

std::string csv_text(const Graded& graded) {
  std::string text = grade::csv_header();
  for (const grade::Row& row : graded.rows) {
    text += grade::csv_line(row);
  }
  return text;
}

std::string gradebook_text(const Graded& graded) {
  return grade::gradebook_csv(graded.lines, graded.submissions, graded.book);
}

std::string review_text(const Graded& graded) {
  return grade::review_csv(graded.review);
}

std::string page_text(const Graded& graded) {
  const grade::ClassView course = {&graded.students, &graded.grades,
                                   &graded.review, &graded.sections};
  return grade::html_page(graded.rows, graded.figures,
                          graded.options.rosters.empty() ? nullptr : &course);
}

std::string results_text(const Graded& graded) {
  if (graded.rows.empty()) {
    return grade::no_answer_results_json(graded.upload_note,
                                         graded.book.max_points);
  }
  // Whose ID it is comes first, where a student cannot miss it.
  const grade::Row& row = graded.rows[0];
  std::string preface = grade::played_id_line(row.user_id, graded.submitters,
                                              graded.have_metadata);
  if (!graded.metadata_error.empty()) {
    preface +=
        "\nThe submission metadata could not be read: nobody to compare the "
        "ID with.";
  }
  if (!graded.upload_note.empty()) {
    preface += "\n" + graded.upload_note;
  }
  return grade::results_json(row, graded.book.max_points, preface);
}

std::string csv_signature(const Graded&) {
  return std::string(grade::kCsvSignature);
}
std::string gradebook_signature(const Graded& graded) {
  return grade::gradebook_header(graded.book);
}
std::string review_signature(const Graded&) {
  return grade::kReviewHeader;
}
std::string page_signature(const Graded&) {
  return std::string(grade::kPageSignature);
}
std::string results_signature(const Graded&) {
  return std::string(grade::kResultsSignature);
}

// The files the tool writes: the option that names each, how every file
// of its kind begins, and its writer. An existing file in an output's
// place is replaced only if it is empty or of the output's kind; among the
// files found, it is listed as skipped, never graded.
struct OutputKind {
  const char* option;
  std::string Options::*path;
  std::string (*signature)(const Graded&);
  std::string (*write)(const Graded&);
};
const OutputKind kOutputs[] = {
    {"--csv", &Options::csv, csv_signature, csv_text},
    {"--gradebook", &Options::gradebook, gradebook_signature, gradebook_text},
    {"--review", &Options::review, review_signature, review_text},
    {"--html", &Options::html, page_signature, page_text},
    {"--results-json", &Options::results_json, results_signature, results_text},
};

struct Output {
  Output(const OutputKind& of_kind, std::string at, std::string starts)
      : kind(of_kind), path(std::move(at)), signature(std::move(starts)) {}

  const OutputKind& kind;
  std::string path;
  std::string signature;
  staff::OutputFile file;
};

// Refuses an output that would replace a file it should not.
void check_output(const Output& output, std::vector<grade::Found>& found) {
  struct stat status = {};
  if (lstat(output.path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      staff::usage_error(output.path +
                         " is not a regular file; not replacing it");
    }
    if (status.st_size > 0 && !is_grades_file(output.path, output.signature)) {
      staff::usage_error(output.path +
                         " exists and is not a grades file; not replacing it");
    }
    for (grade::Found& entry : found) {
      if (entry.kind == grade::Found::Kind::kGrade &&
          entry.device == status.st_dev && entry.inode == status.st_ino) {
        if (status.st_size == 0) {
          staff::usage_error(output.path + " is one of the files to grade");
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
        staff::usage_error(std::string(output->kind.option) + " and " +
                           outputs[i]->kind.option + " name the same file");
      }
    }
    seen.push_back(error ? std::filesystem::path() : path);
  }
}

// The outputs named, checked against each other and the files found. A
// folder that takes no new file is found out before the work; the
// temporary file itself is made at the end, so that a run killed outright
// leaves nothing among the submissions for the next run to grade.
std::vector<std::unique_ptr<Output>> outputs_of(
    const Graded& graded, std::vector<grade::Found>& found) {
  std::vector<std::unique_ptr<Output>> outputs;
  for (const OutputKind& kind : kOutputs) {
    const std::string& path = graded.options.*kind.path;
    if (!path.empty()) {
      outputs.push_back(
          std::make_unique<Output>(kind, path, kind.signature(graded)));
    }
  }
  check_distinct(outputs);
  for (const auto& output : outputs) {
    check_output(*output, found);
  }
  for (const auto& output : outputs) {
    std::string error;
    if (!output->file.open(output->path, error, graded.options.mode)) {
      staff::environment_error(error);
    }
    output->file.discard();
  }
  return outputs;
}

// How the files are run: the program and what starts it. Ends the tool if
// it cannot be run.
grade::Batch batch_of(const Options& options) {
  grade::Batch batch;
  const std::string& program = options.run.program;
  struct stat status = {};
  if (stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      access(program.c_str(), X_OK) != 0) {
    staff::environment_error(
        "cannot run " + program + ": " +
        (errno != 0 ? std::strerror(errno) : "not a program"));
  }
  std::string error;
  if (!staff::launcher_for(program, options.run.emulator, batch.launcher,
                           error)) {
    staff::environment_error("cannot run " + program + ": " + error);
  }
  const auto limit = std::chrono::milliseconds(
      static_cast<long>(std::ceil(options.run.timeout_seconds * 1000)));
  if (const std::string wrong =
          grade::check_program(program, batch.launcher, limit);
      !wrong.empty()) {
    staff::environment_error("not grading with " + program + ": " + wrong);
  }
  batch.program = program;
  batch.jobs = cap_jobs(options.jobs);
  batch.timeout_seconds = options.run.timeout_seconds;
  batch.set_aside = [&options](const std::string& path,
                               const grade::FileBytes& bytes) {
    return grade::not_an_answer_file(grade::name_below(path, options.paths),
                                     bytes.head);
  };
  return batch;
}

// The files under the paths named, those --include leaves out listed as
// skipped, so that no student's file vanishes without a word.
std::vector<grade::Found> files_of(const Options& options) {
  std::vector<std::string> walk_notes;
  std::vector<grade::Found> found = grade::collect(options.paths, &walk_notes);
  for (const std::string& note : walk_notes) {
    staff::say(note);
  }
  for (grade::Found& entry : found) {
    if (entry.kind == grade::Found::Kind::kGrade &&
        !grade::included(grade::name_below(entry.path, options.paths),
                         options.includes)) {
      entry.kind = grade::Found::Kind::kSkipped;
      entry.note = "not matched by --include";
    }
  }
  return found;
}

// An autograder's upload, named with --results-json: the one answer file
// in it is graded, and `note` says which, or why none.
void choose_in_upload(const Options& options, std::vector<grade::Found>& found,
                      std::string& note) {
  std::error_code not_a_folder;
  if (options.results_json.empty() ||
      !std::filesystem::is_directory(options.paths[0], not_a_folder)) {
    return;
  }
  const grade::UploadChoice choice =
      grade::choose_answer_file(found, options.paths[0]);
  note = grade::upload_note(choice, found, options.paths[0]);
  found = choice.chosen == grade::UploadChoice::kNone
              ? std::vector<grade::Found>()
              : std::vector<grade::Found>{found[choice.chosen]};
}

// Writes every output, then names them all: each is complete and durable
// before the first takes its name, so a failure on the way leaves the old
// set as it was. Then the CSV to standard output if no file takes it.
// False, with each reason on standard error, if not all were written.
bool write_outputs(std::vector<std::unique_ptr<Output>>& outputs,
                   const Graded& graded) {
  const mode_t mode = graded.options.mode;
  std::string error;
  bool staged = true;
  for (const auto& output : outputs) {
    if (staged && (!output->file.open(output->path, error, mode) ||
                   !output->file.stage(output->kind.write(graded), error))) {
      staff::say("cannot write " + error);
      staged = false;
    }
  }
  for (const auto& output : outputs) {
    if (staged && !staff::sync_folder(output->path, error)) {
      staff::say("cannot write " + error);
      staged = false;
    }
  }
  bool wrote = staged;
  if (!staged) {
    for (const auto& output : outputs) {
      output->file.discard();
    }
    if (outputs.size() > 1) {
      staff::say(
          "none of the files was written; the old ones are as they were");
    }
  }
  for (const auto& output : outputs) {
    if (staged && !output->file.publish(error)) {
      staff::say("cannot write " + error);
      wrote = false;
    }
  }
  if (graded.options.csv.empty()) {
    const std::string text = csv_text(graded);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      staff::say(std::string("cannot write the CSV: ") + std::strerror(errno));
      wrote = false;
    }
  }
  return wrote;
}

// The roster's column headed `name` (in any case), or its header's size.
std::size_t column_of(const grade::Roster& roster, const std::string& name) {
  const auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  const auto found = std::find_if(
      roster.header.begin(), roster.header.end(),
      [&](const std::string& header) { return same(header, name); });
  return static_cast<std::size_t>(found - roster.header.begin());
}

// The column an option names, or the one headed `usual` if the roster has
// it; the header's size if neither.
std::size_t named_column(const grade::Roster& roster, const std::string& option,
                         const std::string& name, const std::string& usual) {
  const std::size_t column = column_of(roster, name.empty() ? usual : name);
  if (!name.empty() && column == roster.header.size()) {
    staff::usage_error(option + ": the roster has no column '" + name + "'");
  }
  return column;
}

// A cell without the blanks around it, empty if the record is short.
std::string trimmed_cell(const std::vector<std::string>& cells,
                         std::size_t column) {
  if (column >= cells.size()) {
    return "";
  }
  std::string text = cells[column];
  text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

// The roster's lines as students, each with their LMS user ID from the
// column --lms-id-column names, or from a column headed ID if there is
// one, and their section likewise by --section-column or from a column
// headed Section.
std::vector<grade::Student> students_of(const grade::Roster& roster,
                                        const Options& options) {
  const std::size_t lms =
      named_column(roster, "--lms-id-column", options.lms_id_column, "ID");
  const std::size_t section = named_column(roster, "--section-column",
                                           options.section_column, "Section");
  std::vector<grade::Student> students;
  for (const grade::RosterLine& line : roster.lines) {
    grade::Student& student = students.emplace_back();
    student.id = line.id;
    student.normalised = line.normalised;
    student.problem = line.problem;
    student.cells = line.cells;
    student.lms_id = trimmed_cell(student.cells, lms);
    student.section = trimmed_cell(student.cells, section);
  }
  return students;
}

// Whether the roster names the students' sections.
bool has_sections(const grade::Roster& roster, const Options& options) {
  return column_of(roster, options.section_column.empty()
                               ? "Section"
                               : options.section_column) < roster.header.size();
}

// After the runs: who owns each file, the notes that follow from it, the
// grades and the cases to review, and the figures.
void conclude(Graded& graded) {
  const Options& options = graded.options;
  std::vector<grade::Row>& rows = graded.rows;
  graded.submissions.rows = &rows;
  graded.submissions.owners =
      grade::owners(rows, options.paths, graded.students);
  if (const std::size_t unknown = graded.submissions.owners.unknown_uploaders;
      unknown > 0 && !options.rosters.empty()) {
    staff::say(std::to_string(unknown) +
               (unknown == 1 ? " file is" : " files are") +
               " named as an LMS names uploads, but the roster does not name "
               "the uploader: taken by the ID inside (--lms-id-column names "
               "the roster's column of LMS user IDs)");
  }
  grade::note_uploaded_ids(rows, graded.submissions.owners, graded.students);
  grade::note_shared_ids(rows, graded.submissions.owners);
  if (!options.rosters.empty()) {
    graded.submissions.modified = grade::modification_times(rows);
    graded.grades =
        grade::grades_of(graded.students, graded.submissions, graded.book);
    graded.review = grade::review_cases(graded.students, graded.submissions,
                                        graded.book, graded.grades);
    if (graded.sectioned) {
      graded.sections = grade::sections_of(graded.students, graded.grades);
    }
  }
  graded.figures = grade::figures_of(rows);
}

// The course the rosters make, and with --submission-metadata who
// submitted.
void read_course(const grade::Roster& roster, Graded& graded) {
  const Options& options = graded.options;
  graded.lines = students_of(roster, options);
  graded.sectioned = has_sections(roster, options);
  std::copy_if(graded.lines.begin(), graded.lines.end(),
               std::back_inserter(graded.students),
               [](const grade::Student& line) { return line.problem.empty(); });
  graded.book.header = roster.header;
  if (const std::string problem = grade::gradebook_problem(graded.book);
      !problem.empty() && !options.gradebook.empty()) {
    staff::usage_error(problem);
  }
  graded.have_metadata =
      !options.submission_metadata.empty() &&
      grade::read_submitters(options.submission_metadata, graded.submitters,
                             graded.metadata_error);
  if (!graded.metadata_error.empty()) {
    staff::say(graded.metadata_error);
  }
}

// Stops the tool, its outputs unwritten, if it was interrupted.
void end_if_interrupted(bool stopped, const std::vector<grade::Found>& found,
                        std::size_t graded,
                        std::vector<std::unique_ptr<Output>>& outputs) {
  if (!stopped && staff::interruption() == 0) {
    return;
  }
  for (const auto& output : outputs) {
    output->file.discard();
  }
  const auto to_grade =
      std::count_if(found.begin(), found.end(), [](const grade::Found& entry) {
        return entry.kind == grade::Found::Kind::kGrade;
      });
  staff::say("interrupted after " + std::to_string(graded) + " of " +
             std::to_string(to_grade) + " files");
  staff::end_by(staff::interruption() != 0 ? staff::interruption() : SIGTERM);
}

int grade_main(int argc, char** argv) {
  const bool output_closed = staff::fill_standard_descriptors();
  staff::keep_run_statuses();
  const Options options = read_options(argc, argv);
  if (output_closed && options.csv.empty()) {
    staff::say("standard output is closed; use --csv FILE");
    return 2;
  }
  grade::Batch batch = batch_of(options);
  grade::Roster roster;
  if (std::string error;
      !options.rosters.empty() &&
      !grade::load_roster(options.rosters, options.roster_column, roster,
                          error)) {
    staff::environment_error(error);
  }
  Graded graded(options);
  read_course(roster, graded);
  std::vector<grade::Found> found = files_of(options);
  choose_in_upload(options, found, graded.upload_note);
  std::vector<std::unique_ptr<Output>> outputs = outputs_of(graded, found);

  // From here on an interruption discards what is half-written.
  staff::catch_interrupts();
  batch.stop_fd = staff::interrupt_fd();
  const auto limit = std::chrono::milliseconds(
      static_cast<long>(std::ceil(options.run.timeout_seconds * 1000)));
  batch.check = [&](const grade::FileBytes& bytes, grade::Row& row) {
    // Mended once for both uses, and only when read whole: neither can
    // use part of a file.
    if (!bytes.error.empty() || bytes.head.size() < bytes.size) {
      return;
    }
    const staff::Mended mended = staff::mend(bytes.head);
    grade::note_mended_score(batch.program, limit, batch.stop_fd, bytes, mended,
                             row, batch.launcher);
    if (bytes.head.size() == bytes.size) {
      row.digest = grade::form_digest(mended);
    }
  };
  const bool show = isatty(STDERR_FILENO) != 0;
  if (show) {
    batch.progress = show_progress;
  }
  grade::BatchResult result = grade::grade_all(found, batch);
  if (show) {
    end_progress();
  }
  if (!result.jobs_error.empty()) {
    staff::say("started " + std::to_string(result.jobs_started) + " of " +
               std::to_string(batch.jobs) + " jobs: " + result.jobs_error);
  }
  if (!result.failure.empty()) {
    // The tool itself failed: nothing is written, and the files it would
    // have replaced stay as they were.
    staff::say(result.failure);
    return 3;
  }
  grade::RosterCheckResult checked;
  if (!options.rosters.empty() && !result.stopped &&
      staff::interruption() == 0) {
    grade::RosterCheck check;
    check.jobs = batch.jobs;
    check.stop_fd = batch.stop_fd;
    checked = grade::check_roster(roster, result.rows, check);
    if (checked.failed_workers > 0) {
      staff::say(std::to_string(checked.failed_workers) +
                 " roster check workers failed");
    }
  }
  end_if_interrupted(result.stopped || checked.stopped, found, result.graded,
                     outputs);

  graded.rows = std::move(result.rows);
  conclude(graded);
  const bool wrote = write_outputs(outputs, graded);

  grade::write_summary(graded.rows, graded.figures, stderr);
  grade::write_figures(graded.figures, stderr);
  if (!options.rosters.empty()) {
    grade::write_unmatched(graded.lines, graded.submissions, stderr);
    grade::write_review_count(graded.review, stderr);
    if (!graded.sections.empty()) {
      grade::write_sections(graded.sections, stderr);
    }
    staff::write_shared_puzzles(staff::shared_puzzles(roster.puzzles), stderr);
  }
  const bool all_graded =
      std::none_of(graded.rows.begin(), graded.rows.end(),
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
  // What the tool does not handle where it happens. Nothing is written
  // then, and the files it would have replaced stay as they were.
  try {
    return grade_main(argc, argv);
  } catch (const std::bad_alloc&) {
    staff::say("out of memory");
    return 3;
  } catch (const std::filesystem::filesystem_error& error) {
    staff::say(error.path1().string() + ": " + error.code().message());
    return staff::kEnvironmentStatus;
  } catch (const std::system_error& error) {
    staff::say(error.code().message());
    return staff::kEnvironmentStatus;
  } catch (const std::exception& error) {
    staff::say(std::string("the tool failed: ") + error.what());
    return 3;
  }
}
