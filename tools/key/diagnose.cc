#include "key/diagnose.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/cli.h"
#include "common/emulator.h"
#include "common/escape.h"
#include "common/mend.h"
#include "common/puzzle.h"
#include "common/runner.h"
#include "common/slots.h"
#include "common/student_run.h"
#include "common/submission.h"
#include "common/transcript.h"
#include "driver/run_end.h"
#include "in_process/in_process.h"
#include "input/answer_store.h"
#include "key/explain.h"
#include "key/findings.h"
#include "phases/phases.h"

namespace key {
namespace {

// Far more than any answer file: a bigger one is not worth reading.
constexpr std::size_t kFileCap = 16 << 20;

// What each phase asks, for a person who has not seen the key.
constexpr const char* kRules[kSecretPhase + 1] = {
    "",
    "One line: the quotation of the program's table (quotes, 25 lines) that "
    "a draw picks for the ID, character for character. Case, blanks and "
    "punctuation count, and nothing may follow it.",
    "Two numbers on one line, first and second. The second must be bigger "
    "than the first, half of it (rounded toward zero) must be below the "
    "first, and a bound drawn for the ID (10 to 73) must lie above that half "
    "and at or below the first: half < bound <= first < second.",
    "One number: the value that a walk reaches from a start drawn for the "
    "ID (1 to 10) after five steps, each an operation that a drawn code "
    "(0 to 14) picks.",
    "Four places, each 0 to 3. Character k of the normalised ID (userID) "
    "goes to place k of a row that starts as 122 121 120 119 (z y x w); "
    "the row must then read in non-decreasing order.",
    "One number whose bits, from bit 0 up, follow a trail from a start "
    "drawn for the ID (5 to 104): a 1 for an odd value (which goes on to "
    "3v + 1), a 0 for an even one (which goes on to v / 2), up to and "
    "including the third odd value.",
    "A word of at least eight characters, the first eight with codes from "
    "65 to 127. Each of the eight is mapped through the alphabet (letters), "
    "shifted by an amount drawn for the ID (0 to 9), and they must spell "
    "Triumph!.",
    "Seven numbers: the successor of each node 0 to 5, then the start node. "
    "The walk from the start must reach all six nodes, and no node's value "
    "(intlist_nodes, drawn for the ID) may be above its successor's, the "
    "last node's successor included.",
    "Unlocked by a phrase after the two phase-2 numbers once all seven "
    "phases pass. One number whose 32 bits, read as a float, are exactly "
    "1.0.",
};

// Where to look in the debugger. The hand-out has symbols but no debug
// information, so data is cast and arguments are registers (x86-64).
const Lines kLooks[kSecretPhase + 1] = {
    {},
    {"break strcmp_qm, then x/s $rdi (your line) and x/s $rsi (the "
     "quotation it is compared with)"},
    {"break qm_rand, then finish: $eax holds the draw the bound comes from "
     "(drawn once the first two checks pass)",
     "x/s (char *)&inputs + 2 * 128: your phase-2 line"},
    {"break qm_rand, then finish at each draw: the start, then five codes",
     "disassemble phase03: the jump table of the steps"},
    {"x/s *(char **)&userID: its first four characters are placed",
     "disassemble phase04: the row on the stack and its three comparisons"},
    {"break qm_rand, then finish: $eax holds the draw the start comes from",
     "disassemble phase05: the loop over your number's bits"},
    {"x/s (char *)&letters: the alphabet",
     "break qm_rand, then finish: $eax holds the draw the shift comes from",
     "break strcmp_qm, then x/s $rdi: your word, mapped"},
    {"x/24dw &intlist_nodes: per node its value, visited and the two "
     "halves of next",
     "disassemble phase07: the walk and its comparison"},
    {"break secret_phase, then disassemble: the float comparison"},
};

// The file open as `fd` as the program will read it, whole, from its
// start; false with `error` set if it is not an answer file to run.
bool read_whole(int fd, std::string& bytes, std::string& error) {
  staff::FileBytes file = staff::read_bytes(fd, kFileCap);
  if (!file.error.empty()) {
    error = file.error;
  } else if (!file.regular) {
    error = "not a regular file: an answer file is one";
  } else if (file.size > kFileCap) {
    error = "larger than 16 MiB: not an answer file";
  }
  bytes = std::move(file.head);
  return error.empty();
}

// Read with the program's own readers, from the descriptor the run was
// given, so each answer is exactly what the run saw. Their warnings went
// out with the run already.
Slots read_slots(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::FILE* const real_err = stderr;
  char* warnings = nullptr;
  std::size_t size = 0;
  if (std::FILE* quiet = open_memstream(&warnings, &size)) {
    stderr = quiet;
  }
  input::reset_store();
  Slots slots;
  // A slot the readers warned of is one the file ended before.
  const auto take = [&](int slot, char* (*reader)()) {
    std::fflush(stderr);
    const std::size_t before = size;
    slots.text[slot] = reader();
    std::fflush(stderr);
    slots.missing[slot] = stderr != real_err && size > before;
  };
  try {
    setup_input(path.c_str());
    for (const staff::Answer& answer : staff::kAnswers) {
      for (int slot = answer.first_slot;
           slot < answer.first_slot + answer.slots; ++slot) {
        take(slot, answer.line ? next_line : next_input);
      }
    }
  } catch (...) {
    // The readers end the game on a file they cannot open or read (the
    // tools' ending throws). The run said so already; what was read stays.
  }
  input::reset_store();
  if (stderr != real_err) {
    std::fclose(stderr);
    stderr = real_err;
  }
  std::free(warnings);
  return slots;
}

// `path` as one word for a shell: quoted unless it is plainly safe. Bytes
// a terminal would act on are written as the escapes of $'...', which the
// shells staff use read back as the bytes.
std::string shell_word(const std::string& path) {
  if (path.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx"
          "yz0123456789_./-+,:@%") == std::string::npos) {
    return path;
  }
  if (staff::visible(path) != path) {
    std::string word = "$'";
    for (const char c : staff::visible(path)) {
      word += c == '\'' ? std::string("\\'") : std::string(1, c);
    }
    return word + "'";
  }
  std::string word = "'";
  for (const char c : path) {
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return word + "'";
}

void explain_failure(const Case& c, int phase, const std::string& path,
                     bool show_answer) {
  std::fputc('\n', c.out);
  field(
      c.out,
      phase == kSecretPhase ? "Secret phase" : "Phase " + std::to_string(phase),
      {kRules[phase]});
  write_findings(c, phase);
  const staff::Answer& answer =
      staff::kAnswers[static_cast<std::size_t>(phase)];
  if (answer.line && c.slots.text[answer.first_slot].size() == 127) {
    field(c.out, "Note",
          {"the line fills a whole slot (127 characters): a longer line is "
           "cut there, and its rest is read as the next answer"});
  }
  if (show_answer) {
    field(c.out, "Expected", {shown(expected_answer(c.puzzle, phase))});
    explain_phase(c.puzzle, phase, c.out);
  }
  Lines looks = {"gdb --args quizmaze " + shell_word(path)};
  looks.push_back(phase == kSecretPhase
                      ? "break secret_phase"
                      : "break phase0" + std::to_string(phase));
  looks.emplace_back("run");
  looks.insert(looks.end(), kLooks[phase].begin(), kLooks[phase].end());
  looks.emplace_back("print (int) score: the points so far");
  if (std::any_of(kLooks[phase].begin(), kLooks[phase].end(),
                  [](const std::string& look) {
                    return look.find('$') != std::string::npos;
                  })) {
    looks.emplace_back(
        "(registers as on x86-64: $rdi, $rsi and $eax are $x0, $x1 and $w0 "
        "on AArch64, $a0, $a1 and $a0 on RISC-V)");
  }
  // The three commands paste into a shell and gdb as they are.
  field(c.out, "In gdb", looks, 3);
  if (!show_answer) {
    std::fputs("\n(--answer also shows what the phase expects.)\n", c.out);
  }
}

// Whether the run got as far as its results line.
bool has_results(const staff::RunOutput& run) {
  return run.out.find("\nRESULTS: ") != std::string::npos;
}

// The run was played to its results line: what it shows, phase by phase.
void explain_game(const DiagnoseOptions& options, int fd, const staff::Row& run,
                  std::FILE* out) {
  const Slots slots = read_slots(fd);
  const staff::Puzzle puzzle = staff::derive_puzzle(slots.text[0]);
  field(out, "User ID",
        {shown(puzzle.normalised) + " (hash " + std::to_string(puzzle.hash) +
         "), from the file's first word " + shown(slots.text[0])});
  const std::string points =
      std::to_string(run.score) + " / " + std::to_string(max_score) + " points";
  if (run.user_id != puzzle.normalised) {
    field(out, "Note",
          {"the program accepted the ID " + shown(run.user_id) +
           ": did the file change while it was read?"});
    return;
  }
  const bool completed = run.outcome == staff::Outcome::kCompleted;
  if (run.failure_message.starts_with(staff::kSignalMessage)) {
    field(out, "Result",
          {"a signal ended the run during " +
           (completed ? std::string("the secret phase")
                      : "phase " + std::to_string(run.phases_passed + 1)) +
           ": " + points});
    field(out, "Message", {staff::visible(run.failure_message)});
    field(out, "Note",
          {"a caught signal is no verdict on the answers: it was sent from "
           "outside, or the program faulted; run it again"});
    return;
  }
  const Case c{puzzle, slots, run.failure_message, out};
  if (!completed && run.failed_phase == 0) {
    field(out, "Result", {"a failure before phase 1 began: " + points});
    field(out, "Message", {staff::visible(run.failure_message)});
  } else if (!completed) {
    field(out, "Result",
          {"phase " + std::to_string(run.failed_phase) + " failed after " +
           std::to_string(run.phases_passed) + " passed: " + points});
    field(out, "Message", {staff::visible(run.failure_message)});
    explain_failure(c, run.failed_phase, options.path, options.show_answer);
  } else if (run.secret == staff::Secret::kFailed) {
    field(out, "Result",
          {"all seven phases pass, the secret phase fails: " + points});
    explain_failure(c, kSecretPhase, options.path, options.show_answer);
  } else if (run.secret == staff::Secret::kYes) {
    field(out, "Result",
          {"every phase passes, the secret phase too: " + points});
  } else {
    field(out, "Result",
          {"all seven phases pass; the secret phase was not unlocked: " +
           points});
    char word[128] = {};
    if (sscanf_qm(slots.text[2].c_str(), "%*d %*d %127s", word) == 1) {
      field(out, "Note",
            {"the phase-2 line carries " + shown(word) +
             " after its numbers, which does not unlock it"});
    }
    if (options.show_answer) {
      field(out, "Expected",
            {std::string("the phrase ") + phases::kTrigger +
             " after the two phase-2 numbers"});
    }
  }
}

// What each of the grader's form fixes means for the answers.
struct FormFix {
  const char* fix;
  const char* meaning;
};
constexpr FormFix kFormFixes[] = {
    {"UTF-16 text",
     "the file is UTF-16 text: every other byte is a NUL, which ends each "
     "answer; save it as plain text"},
    {"byte-order mark",
     "the file starts with a byte-order mark (EF BB BF): the program reads "
     "it as the start of the user ID, so it plays another ID's puzzle or "
     "refuses the ID as too long; save it without the mark"},
    {"CRLF line endings",
     "lines end in CR LF (Windows): the carriage return stays part of each "
     "line's answer; save it with Unix (LF) line endings"},
    {"a tab on the quotation line",
     "the quotation line holds a tab: the quotation has blanks"},
    {"trailing blanks on the quotation line",
     "the quotation line ends in blanks, and they count"},
};

// What the file's bytes do to every answer, whatever the phases say.
Lines form_problems(const std::string& bytes, const staff::Mended& mended) {
  Lines problems;
  for (const std::string& fix : mended.fixes) {
    std::string meaning = fix;
    for (const FormFix& known : kFormFixes) {
      meaning = fix == known.fix ? known.meaning : meaning;
    }
    problems.push_back(meaning);
  }
  if (mended.fixes.empty() && bytes.find('\0') != std::string::npos) {
    problems.emplace_back(
        "the file holds NUL bytes: an answer ends at the first one");
  }
  return problems;
}

// How the mended file's run ends: its score and where it stops, or a
// score of -1 if it could not be run to its results line.
struct MendedRun {
  int score = -1;
  std::string result;
  bool completed = false;
};

MendedRun run_mended(const DiagnoseOptions& options,
                     const std::vector<std::string>& launcher,
                     const std::string& text, std::chrono::milliseconds limit) {
  const staff::RunOutput run =
      staff::run_on_copy(options.run.program, text, limit, -1, launcher);
  staff::Row mended_run;
  staff::read_run(run, options.run.timeout_seconds, mended_run);
  if (!staff::was_run(mended_run.outcome) ||
      mended_run.outcome == staff::Outcome::kTimeout || !has_results(run)) {
    return {};
  }
  MendedRun mended{mended_run.score, std::to_string(mended_run.score) + " / " +
                                         std::to_string(max_score) + " points"};
  mended.completed = mended_run.outcome == staff::Outcome::kCompleted;
  mended.result +=
      mended.completed
          ? ", passing all seven phases"
          : ", failing phase " + std::to_string(mended_run.failed_phase);
  return mended;
}

void explain_form(const DiagnoseOptions& options,
                  const std::vector<std::string>& launcher,
                  const std::string& bytes, int score,
                  std::chrono::milliseconds limit, std::FILE* out) {
  const staff::Mended mended = staff::mend(bytes);
  const Lines problems = form_problems(bytes, mended);
  if (problems.empty()) {
    return;
  }
  field(out, "Form", problems);
  const MendedRun run = mended.fixes.empty()
                            ? MendedRun{}
                            : run_mended(options, launcher, mended.text, limit);
  if (run.score < 0) {
    return;
  }
  field(out, "Mended",
        {"with the form fixed the file scores " + run.result +
         (run.score <= score ? ": the form is not what fails it"
          : run.completed    ? ": what fails it is the form"
                             : ": the form stops it first")});
}

// Whether the file passes further under another of the roster's IDs than
// under its own: answers worked out for, or copied from, a classmate.
void explain_roster(const DiagnoseOptions& options, const std::string& bytes,
                    const staff::Row& run, std::FILE* out) {
  if (options.roster.empty() || run.phases_passed == 7) {
    return;
  }
  const std::string own = run.user_id;
  std::string best_id;
  int best = run.phases_passed;
  int as_far = 0;
  std::size_t played = 0;
  for (const std::string& id : options.roster) {
    if (id.empty() || id.size() > 8 ||
        id.find_first_of(" \t\n\v\f\r") != std::string::npos ||
        staff::derive_puzzle(id).normalised == own) {
      continue;
    }
    ++played;
    const int passed =
        in_process::play(in_process::with_id(bytes, id)).phases_passed;
    if (passed > best) {
      best = passed;
      best_id = id;
      as_far = 0;
    } else if (passed == best && !best_id.empty()) {
      ++as_far;
    }
  }
  if (best_id.empty()) {
    field(out, "Roster",
          {"passes no further under any other of the roster's " +
           std::to_string(played) + " IDs"});
    return;
  }
  field(out, "Roster",
        {"passes " + std::to_string(best) + " of 7 phases under roster ID " +
         staff::visible(best_id) + " (" + std::to_string(run.phases_passed) +
         " under its own ID)" +
         (as_far == 0 ? ""
                      : "; " + std::to_string(as_far) +
                            " more roster IDs pass it as far") +
         ". Answers worked out for another ID, or copied?"});
}

int diagnose_open_file(const DiagnoseOptions& options, int fd,
                       const std::string& bytes, std::FILE* out);

}  // namespace

int diagnose(DiagnoseOptions options, std::FILE* out) {
  std::string no_program;
  options.run.program = staff::program_to_run(options.run.program, no_program);
  if (options.run.program.empty()) {
    staff::say(no_program);
    return 1;
  }
  // Opened once: the run and the reading below see the same file.
  const int fd =
      open(options.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  std::string bytes;
  std::string error = fd < 0 ? std::strerror(errno) : "";
  if (fd < 0 || !read_whole(fd, bytes, error)) {
    staff::say(options.path + ": " + error);
    if (fd >= 0) {
      close(fd);
    }
    return 1;
  }
  const int status = diagnose_open_file(options, fd, bytes, out);
  close(fd);
  return status;
}

namespace {

int diagnose_open_file(const DiagnoseOptions& options, int fd,
                       const std::string& bytes, std::FILE* out) {
  if (const char* what = staff::not_an_answer_format(bytes)) {
    field(out, "File", {staff::visible(options.path)});
    field(out, "Result",
          {std::string("not an answer file: a ") + what +
           "; the program was not run. An answer file is plain text: the "
           "user ID, then the answers, one a line"});
    return 0;
  }
  const std::chrono::milliseconds limit(
      static_cast<long>(std::ceil(options.run.timeout_seconds * 1000)));
  std::vector<std::string> launcher;
  std::string error;
  if (!staff::launcher_for(options.run.program, options.run.emulator, launcher,
                           error)) {
    staff::say("cannot run " + options.run.program + ": " + error);
    return 1;
  }
  const staff::RunOutput run =
      staff::run_program(options.run.program, fd, limit, -1, launcher);
  if (run.spawn_error != 0) {
    staff::say("cannot run " + options.run.program + ": " +
               std::strerror(run.spawn_error));
    return 1;
  }
  staff::Row row;
  staff::read_run(run, options.run.timeout_seconds, row);
  field(out, "File", {staff::visible(options.path)});
  explain_form(options, launcher, bytes, has_results(run) ? row.score : -1,
               limit, out);
  if (row.outcome == staff::Outcome::kTimeout) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options.run.timeout_seconds);
    field(out, "Result",
          {std::string("no result within ") + seconds +
           " s: the program was stopped"});
  } else if (run.term_signal != 0) {
    field(
        out, "Result",
        {"the program was killed by signal " + std::to_string(run.term_signal) +
         " (" + strsignal(run.term_signal) + ") before its results line"});
  } else if (row.outcome == staff::Outcome::kRefused) {
    field(out, "Result", {"the program refused the file, before phase 1"});
    field(out, "Message", {staff::visible(row.failure_message)});
    if (row.failure_message.starts_with("'")) {
      field(out, "Rule",
            {"the first word of the file is the user ID, at most 8 "
             "characters"});
    }
  } else if (row.outcome == staff::Outcome::kIoError) {
    field(out, "Result",
          {"the program could not read the file or write its results"});
    field(out, "Message", {staff::visible(row.notes.back())});
  } else if (row.outcome == staff::Outcome::kCrashed || !has_results(run)) {
    field(out, "Result",
          {"the run ended with status " + std::to_string(run.status) +
           " and no results line"});
  } else {
    explain_game(options, fd, row, out);
    explain_roster(options, bytes, row, out);
  }
  return 0;
}

}  // namespace

}  // namespace key
