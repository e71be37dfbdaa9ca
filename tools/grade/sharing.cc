#include "grade/sharing.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "common/cli.h"
#include "common/collisions.h"
#include "common/interrupt.h"
#include "common/io.h"
#include "common/mend.h"
#include "common/roster.h"
#include "common/slots.h"
#include "grade/owners.h"
#include "identity/setup.h"
#include "in_process/in_process.h"
#include "input/answer_store.h"

namespace grade {

bool load_roster(const std::vector<std::string>& paths,
                 const std::string& column, Roster& roster,
                 std::string& error) {
  struct First {
    std::size_t line;  // in roster.lines
    std::size_t file;  // in paths
    std::size_t number;
  };
  std::map<std::string, First> seen;  // by normalised ID
  for (std::size_t file = 0; file < paths.size(); ++file) {
    staff::Roster read;
    if (!staff::read_roster(paths[file], column, read, error)) {
      return false;
    }
    if (roster.lines.size() + read.lines.size() > staff::kRosterMaxIds) {
      error = "the rosters hold more than " +
              std::to_string(staff::kRosterMaxIds) + " IDs: not a class";
      return false;
    }
    if (file == 0) {
      roster.header = read.header;
    } else if (read.header != roster.header) {
      error = paths[file] + ": its header row is not that of " + paths[0] +
              ": the rosters must be of one kind";
      return false;
    }
    for (const std::string& warning : read.warnings) {
      staff::say(warning);
    }
    for (const staff::Roster::Line& line : read.lines) {
      RosterLine entry{line.id, "", "", line.cells};
      if (const char* problem = staff::id_problem(line.id)) {
        staff::say("roster ID '" + line.id + "': " + problem);
        entry.problem = problem;
        roster.lines.push_back(std::move(entry));
        continue;
      }
      staff::Puzzle puzzle = staff::derive_puzzle(line.id);
      entry.normalised = puzzle.normalised;
      const auto [at, fresh] = seen.emplace(
          entry.normalised, First{roster.lines.size(), file, line.number});
      if (!fresh) {
        // The student of the first line gets the grade: to which of the
        // two a file belongs cannot be told.
        const First& first = at->second;
        const std::string where =
            paths[first.file] + " line " + std::to_string(first.number);
        entry.problem = "the same ID as '" + roster.lines[first.line].id +
                        "' (" + where + ")";
        if (first.file != file) {  // read_roster told of those in one file
          staff::say(paths[file] + " line " + std::to_string(line.number) +
                     ": '" + line.id + "' is " + entry.problem + ": no grade");
        }
        roster.lines.push_back(std::move(entry));
        continue;
      }
      roster.lines.push_back(std::move(entry));
      roster.ids.insert(puzzle.normalised);
      roster.puzzles.push_back(std::move(puzzle));
    }
  }
  for (int phase = 1; phase <= 7; ++phase) {
    std::map<std::string, std::size_t> group_of;
    auto& groups = roster.classes[static_cast<std::size_t>(phase)];
    for (std::size_t index = 0; index < roster.puzzles.size(); ++index) {
      const auto [at, added] = group_of.try_emplace(
          staff::phase_key(roster.puzzles[index], phase), groups.size());
      if (added) {
        groups.emplace_back();
      }
      groups[at->second].push_back(index);
      roster.class_of[static_cast<std::size_t>(phase)].push_back(at->second);
    }
  }
  return true;
}

namespace {

// Each phase's answer in `read`, an answer file as in_process::as_read()
// gives it (a slot a line), so that a game reading it back stores the
// same; empty where it gives none.
std::array<std::string, 8> phase_answers(const std::string& read) {
  std::vector<std::string> slots;
  for (std::size_t at = 0; at < read.size();) {
    const std::size_t end = std::min(read.find('\n', at), read.size());
    slots.push_back(read.substr(at, end - at) + '\n');
    at = end + 1;
  }
  std::array<std::string, 8> phases;
  for (std::size_t phase = 1; phase <= 7; ++phase) {
    const staff::Answer& answer = staff::kAnswers[phase];
    for (int slot = answer.first_slot;
         slot < answer.first_slot + answer.slots &&
         static_cast<std::size_t>(slot) < slots.size();
         ++slot) {
      phases[phase] += slots[static_cast<std::size_t>(slot)];
    }
  }
  return phases;
}

// "1", "1 and 2", "1, 2 and 3".
template <typename T, typename Text>
std::string listed(const std::vector<T>& items, Text text) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    list += i == 0 ? "" : i + 1 == items.size() ? " and " : ", ";
    list += text(items[i]);
  }
  return list;
}

// 1234567 as "1,234,567".
std::string with_commas(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  // Appended digit by digit: g++ 12 at -O3 warns falsely (-Wrestrict) on
  // an insert into a string.
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      text += ',';
    }
    text += digits[i];
  }
  return text;
}

// "about 1 in N" for odds of 1 in `odds`, N to two significant figures;
// beyond a trillion the figure says more than the estimate knows.
std::string one_in(double odds) {
  constexpr double kMost = 1e12;
  if (!(odds < kMost)) {
    return "fewer than 1 in " + with_commas(static_cast<std::uint64_t>(kMost));
  }
  // Rounded once, at the second figure: rounding to a whole number first
  // would carry 364.5 up to 365, and that up to 370.
  std::uint64_t scale = 1;
  while (odds >= 100.0 * static_cast<double>(scale)) {
    scale *= 10;
  }
  const auto steps = static_cast<std::uint64_t>(
      std::llround(odds / static_cast<double>(scale)));
  return "about 1 in " + with_commas(steps * scale);
}

// Whether `puzzle`'s ID passes phase `phase` with `answer` after its own
// answers to the phases before it.
bool accepts(const staff::Puzzle& puzzle, int phase,
             const std::string& answer) {
  const std::string file =
      staff::answers_through(puzzle, phase - 1, false) + answer;
  return in_process::play(file).phases_passed >= phase;
}

// The ID the file's author meant: a byte-order mark that an editor put
// before it is read by the program as part of the ID, but the student is
// the one the rest names, and their own puzzle is no evidence of sharing.
std::string meant_id(const std::string& own) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (own.compare(0, kMark.size(), kMark) != 0) {
    return own;
  }
  char id[identity::kIdLength + 1] = {};
  const std::string rest = own.substr(kMark.size());
  std::memcpy(id, rest.data(), std::min(rest.size(), identity::kIdLength));
  identity::normalise_id(id);
  return id;
}

}  // namespace

namespace {

bool past(Deadline deadline) {
  return std::chrono::steady_clock::now() >= deadline;
}

// Which roster IDs accept `answer` at `phase`: a game per group of IDs that
// the phase cannot tell apart, once per answer. Null if `deadline` came
// first.
const Roster::Acceptance* acceptance(const Roster& roster, int phase,
                                     const std::string& answer,
                                     Deadline deadline) {
  const auto [at, added] = roster.accepting.try_emplace({phase, answer});
  Roster::Acceptance& found = at->second;
  if (added) {
    found.by_puzzle.assign(roster.puzzles.size(), false);
    for (const auto& group : roster.classes[static_cast<std::size_t>(phase)]) {
      if (past(deadline)) {
        roster.accepting.erase(at);
        return nullptr;
      }
      if (accepts(roster.puzzles[group[0]], phase, answer)) {
        for (const std::size_t index : group) {
          found.by_puzzle[index] = true;
        }
        found.count += group.size();
      }
    }
  }
  return &found;
}

}  // namespace

Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own, Deadline deadline) {
  Match match;
  // The games are played on the few hundred bytes the program reads.
  const std::string read = in_process::as_read(answers);
  const std::array<std::string, 8> stored = phase_answers(read);
  // The student's own ID accepts the phases a game under it passes, and
  // those after the first it fails that it accepts on their own. So does
  // the ID a byte-order mark hid: an answer the student's own puzzle takes
  // is no one else's.
  const int played = in_process::play(read).phases_passed;
  const std::string meant = meant_id(own);
  const bool has_meant = meant != own && staff::id_problem(meant) == nullptr;
  const staff::Puzzle own_puzzle = staff::derive_puzzle(own);
  const staff::Puzzle meant_puzzle =
      has_meant ? staff::derive_puzzle(meant) : own_puzzle;
  std::vector<int> open;  // the phases neither accepts
  for (int phase = 1; phase <= 7; ++phase) {
    const std::string& answer = stored[static_cast<std::size_t>(phase)];
    if (phase <= played ||
        (phase > played + 1 && accepts(own_puzzle, phase, answer)) ||
        (has_meant && accepts(meant_puzzle, phase, answer))) {
      match.own.push_back(phase);
    } else {
      open.push_back(phase);
    }
  }
  if (open.size() < static_cast<std::size_t>(kMoreToFlag)) {
    return match;
  }
  // Which roster IDs accept each open phase's answer. Only an ID that
  // accepts 2 of them counts: the phase that costs most games is played
  // in full only if an ID that accepts another accepts it too.
  const auto answer_of = [&stored](int phase) -> const std::string& {
    return stored[static_cast<std::size_t>(phase)];
  };
  const auto cost = [&](int phase) {
    return roster.accepting.count({phase, answer_of(phase)}) != 0
               ? 0
               : roster.classes[static_cast<std::size_t>(phase)].size();
  };
  std::size_t dearest = 0;  // by place in open
  for (std::size_t k = 1; k < open.size(); ++k) {
    dearest = cost(open[k]) > cost(open[dearest]) ? k : dearest;
  }
  const std::size_t size = roster.puzzles.size();
  static const Roster::Acceptance kNobody;
  std::vector<const Roster::Acceptance*> accepted(open.size(), &kNobody);
  const auto accepts_at = [&accepted](std::size_t k, std::size_t index) {
    return accepted[k]->by_puzzle.size() > index &&
           accepted[k]->by_puzzle[index];
  };
  for (std::size_t k = 0; k < open.size(); ++k) {
    if (k != dearest) {
      accepted[k] = acceptance(roster, open[k], answer_of(open[k]), deadline);
      if (accepted[k] == nullptr) {
        match.cut_short = true;
        return match;
      }
    }
  }
  const int last = open[dearest];
  std::map<std::size_t, bool> tried;  // by group of that phase
  for (std::size_t index = 0; index < size; ++index) {
    bool candidate = false;
    for (std::size_t k = 0; k < open.size(); ++k) {
      candidate = candidate || (k != dearest && accepts_at(k, index));
    }
    if (!candidate) {
      continue;
    }
    if (past(deadline)) {
      match.cut_short = true;
      return match;
    }
    const auto [at, added] = tried.try_emplace(
        roster.class_of[static_cast<std::size_t>(last)][index], false);
    if (added) {
      at->second = accepts(roster.puzzles[index], last, answer_of(last));
    }
    if (at->second) {
      accepted[dearest] = acceptance(roster, last, answer_of(last), deadline);
      if (accepted[dearest] == nullptr) {
        match.cut_short = true;
        return match;
      }
      break;
    }
  }
  // Each other ID's gained phases, and the chance of them: the least
  // likely are the evidence.
  double least = 0;
  std::vector<std::size_t> least_of;  // the gained phases, by place in open
  for (std::size_t index = 0; index < size; ++index) {
    const staff::Puzzle& puzzle = roster.puzzles[index];
    if (own == puzzle.normalised || meant == puzzle.normalised) {
      continue;
    }
    std::vector<std::size_t> gained;
    double chance = static_cast<double>(size);
    for (std::size_t k = 0; k < open.size(); ++k) {
      if (accepts_at(k, index)) {
        gained.push_back(k);
        chance *=
            static_cast<double>(accepted[k]->count) / static_cast<double>(size);
      }
    }
    if (gained.size() < static_cast<std::size_t>(kMoreToFlag) ||
        (!match.best.empty() && chance > least)) {
      continue;
    }
    if (match.best.empty() || chance < least) {
      match.best.clear();
      least = chance;
      least_of = gained;
    }
    match.best.push_back(&puzzle);
  }
  if (match.best.empty()) {
    return match;
  }
  match.chance = least;
  for (const std::size_t k : least_of) {
    match.gained.push_back({open[k], accepted[k]->count});
  }
  // The best accept what they gain and, as each of their own answers is
  // the owner's, the phases the file's ID accepts that they accept too.
  std::vector<int> passed;
  for (const Gained& g : match.gained) {
    passed.push_back(g.phase);
  }
  for (const int phase : match.own) {
    if (accepts(*match.best[0], phase,
                stored[static_cast<std::size_t>(phase)])) {
      passed.push_back(phase);
    }
  }
  std::sort(passed.begin(), passed.end());
  match.passed = passed;
  return match;
}

Match match_file(const Roster& roster, std::string_view file,
                 const std::string& own, Deadline deadline) {
  Match match;
  if (!own.empty() && staff::id_problem(own) == nullptr) {
    match = match_roster(roster, file, own, deadline);
  }
  const staff::Mended mended = staff::mend(file);
  if (mended.fixes.empty() || match.cut_short) {
    return match;
  }
  // The ID the program takes from the mended copy, normalised as it keeps
  // it; a copy it refuses is no evidence.
  if (in_process::play(mended.text).status != 0) {
    return match;
  }
  const std::string mended_own = inputs[0];
  if (staff::id_problem(mended_own) != nullptr) {
    return match;
  }
  Match again = match_roster(roster, mended.text, mended_own, deadline);
  if (again.cut_short) {
    return again;
  }
  const auto evidence = [&roster](const Match& m) {
    return !sharing_note(m, roster.puzzles.size()).empty();
  };
  if (evidence(again) && (!evidence(match) || again.chance < match.chance)) {
    again.mended = mended.fixes;
    return again;
  }
  return match;
}

namespace {

// "2", "2 and 3", "1-3, 5 and 6": runs of three phases or more as ranges.
std::string phase_list(const std::vector<int>& phases) {
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < phases.size();) {
    std::size_t j = i;
    while (j + 1 < phases.size() && phases[j + 1] == phases[j] + 1) {
      ++j;
    }
    if (j >= i + 2) {
      runs.push_back(std::to_string(phases[i]) + "-" +
                     std::to_string(phases[j]));
    } else {
      j = i;
      runs.push_back(std::to_string(phases[i]));
    }
    i = j + 1;
  }
  return listed(runs, [](const std::string& run) { return run; });
}

std::string phases_named(const std::vector<int>& phases) {
  if (phases.empty()) {
    return "none";
  }
  return (phases.size() == 1 ? "phase " : "phases ") + phase_list(phases);
}

}  // namespace

std::string sharing_note(const Match& match, std::size_t roster_size) {
  // The best accept every gained answer: one that none accepts was read
  // back wrong and weighs nothing.
  const bool weighed =
      match.gained.size() >= static_cast<std::size_t>(kMoreToFlag) &&
      match.best.size() <= kMostBest &&
      std::none_of(match.gained.begin(), match.gained.end(),
                   [](const Gained& g) { return g.accepting == 0; });
  if (!weighed || match.chance > kChanceToFlag) {
    return "";
  }
  std::vector<int> gained;
  for (const Gained& g : match.gained) {
    gained.push_back(g.phase);
  }
  const std::string ids =
      listed(match.best, [](const staff::Puzzle* p) { return p->id; });
  std::string note = "passes " + phases_named(match.passed) +
                     " under roster ID" +
                     (match.best.size() == 1 ? " " : "s ") + ids + " (" +
                     phases_named(match.own) + " under its own ID); " +
                     phases_named(gained) + " gained; by chance " +
                     one_in(static_cast<double>(roster_size) / match.chance) +
                     " roster IDs would accept these answers (the roster has " +
                     with_commas(roster_size) + ")";
  if (!match.mended.empty()) {
    note += "; played with its form mended (" +
            listed(match.mended, [](const std::string& fix) { return fix; }) +
            ")";
  }
  return note;
}

namespace {

// What the check of one file says: its note (empty if none), and whether
// it could not be made for a fault of the tool or the machine.
struct Verdict {
  std::string note;
  bool unchecked = false;
};

std::string seconds_text(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s",
                static_cast<double>(limit.count()) / 1000);
  return text;
}

// The check of one failed or refused row. The file is read once; its games are
// played on the few hundred bytes the program reads of it.
Verdict verdict_for(const Roster& roster, const Row& row,
                    std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  const FileBytes bytes = read_bytes(row.place);
  if (!bytes.error.empty()) {
    return {"not checked against the roster: " + bytes.error, true};
  }
  if (bytes.head.size() < bytes.size) {
    return {"not checked against the roster: larger than " +
                std::to_string(kReadCap >> 20) + " MiB",
            false};
  }
  // A refused file's ID is none the program took: only its mended copy
  // can be weighed.
  const std::string own =
      row.outcome == Outcome::kRefused ? std::string() : row.user_id;
  const Match match = match_file(roster, bytes.head, own, deadline);
  if (!match.cut_short) {
    return {sharing_note(match, roster.puzzles.size()), false};
  }
  return {"roster check stopped at its limit of " + seconds_text(limit) +
              " per file",
          false};
}

// A record's numbers, in this machine's byte order: the worker is a fork
// of this process.
void append_number(std::string& out, std::uint32_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

bool take_number(std::string_view& in, std::uint32_t& value) {
  if (in.size() < sizeof value) {
    return false;
  }
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return true;
}

// Sends all of `data` on socket `fd`; false if the other end is gone.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A worker: a child process that takes the index of one file to check at a
// time from `fd` and answers with (index, unchecked, length, note), until
// the parent has no more to give.
[[noreturn]] void work(const Roster& roster, const std::vector<Row>& rows,
                       const std::vector<std::size_t>& todo,
                       const RosterCheck& check, int fd) {
  // An interrupt ends the worker as it would any program, and so does the
  // end of the grader: it is the grader's to say what became of the check.
  staff::release_interrupts();
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    _exit(1);
  }
  for (;;) {
    std::uint32_t k = 0;
    const ssize_t got = recv(fd, &k, sizeof k, MSG_WAITALL);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got != static_cast<ssize_t>(sizeof k) || k >= todo.size()) {
      // No exit handlers and no stdio flush: they belong to the parent.
      _exit(got == 0 ? 0 : 1);
    }
    if (check.before_file) {
      check.before_file(todo[k]);
    }
    const Verdict verdict =
        verdict_for(roster, rows[todo[k]], check.file_limit);
    std::string out;
    append_number(out, k);
    append_number(out, verdict.unchecked ? 1 : 0);
    append_number(out, static_cast<std::uint32_t>(verdict.note.size()));
    out += verdict.note;
    if (!send_all(fd, out)) {
      _exit(1);
    }
  }
}

// A worker as the parent sees it.
struct Worker {
  pid_t pid = -1;
  int fd = -1;  // the parent's end of its socket; -1 once it has ended
  std::size_t task = kNone;  // the index in `todo` it is checking
  std::string in;            // what it sent that is not yet a whole answer
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

class Checker {
 public:
  Checker(const Roster& roster, std::vector<Row>& rows,
          const RosterCheck& check, std::vector<std::size_t> todo)
      : roster_(roster), rows_(rows), check_(check), todo_(std::move(todo)) {
    verdicts_.resize(todo_.size());
    done_.assign(todo_.size(), false);
  }

  RosterCheckResult run() {
    start_workers();
    if (workers_.empty()) {
      play_here();
    } else {
      for (Worker& worker : workers_) {
        give_task(worker);
      }
      while (live() > 0 && !result_.stopped) {
        wait_for_answers();
      }
      end_workers();
    }
    if (result_.stopped) {
      return result_;  // an interrupted batch writes nothing
    }
    for (std::size_t k = 0; k < todo_.size(); ++k) {
      Row& row = rows_[todo_[k]];
      if (!done_[k]) {
        verdicts_[k] = {k < next_ ? "not checked against the roster: its "
                                    "worker failed"
                                  : "not checked against the roster: no "
                                    "worker was left",
                        true};
      }
      if (!verdicts_[k].note.empty()) {
        row.notes.push_back(verdicts_[k].note);
      }
      row.unchecked = row.unchecked || verdicts_[k].unchecked;
    }
    return result_;
  }

 private:
  bool stop_requested() const {
    pollfd polled = {check_.stop_fd, POLLIN, 0};
    return check_.stop_fd >= 0 && poll(&polled, 1, 0) > 0;
  }

  // Every file checked in this process, one after another.
  void play_here() {
    for (std::size_t k = 0; k < todo_.size(); ++k) {
      if (stop_requested()) {
        result_.stopped = true;
        return;
      }
      if (check_.before_file) {
        check_.before_file(todo_[k]);
      }
      verdicts_[k] = verdict_for(roster_, rows_[todo_[k]], check_.file_limit);
      done_[k] = true;
    }
  }

  void start_workers() {
    const std::size_t wanted = std::min<std::size_t>(check_.jobs, todo_.size());
    std::fflush(nullptr);
    for (std::size_t w = 0; w < wanted; ++w) {
      int fds[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        break;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        // A sibling's end held open here would hide its death.
        for (const Worker& other : workers_) {
          close(other.fd);
        }
        close(fds[0]);
        work(roster_, rows_, todo_, check_, fds[1]);
      }
      close(fds[1]);
      if (pid < 0) {
        close(fds[0]);
        break;
      }
      Worker worker;
      worker.pid = pid;
      worker.fd = fds[0];
      workers_.push_back(std::move(worker));
    }
  }

  std::size_t live() const {
    return static_cast<std::size_t>(
        std::count_if(workers_.begin(), workers_.end(),
                      [](const Worker& w) { return w.fd >= 0; }));
  }

  // Gives `worker` the next file, or tells it there is none left.
  void give_task(Worker& worker) {
    worker.task = Worker::kNone;
    if (next_ < todo_.size()) {
      const auto k = static_cast<std::uint32_t>(next_);
      std::string task;
      append_number(task, k);
      if (send_all(worker.fd, task)) {
        worker.task = next_++;
        return;
      }
    }
    shutdown(worker.fd, SHUT_WR);
  }

  void wait_for_answers() {
    std::vector<pollfd> polled;
    std::vector<Worker*> polled_workers;
    for (Worker& worker : workers_) {
      if (worker.fd >= 0) {
        polled.push_back({worker.fd, POLLIN, 0});
        polled_workers.push_back(&worker);
      }
    }
    polled.push_back({check_.stop_fd, POLLIN, 0});
    if (poll(polled.data(), polled.size(), -1) < 0) {
      return;  // EINTR: the stop descriptor says whether to stop
    }
    if (polled.back().revents != 0) {
      result_.stopped = true;
      return;
    }
    for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
      if (polled[i].revents != 0) {
        read_answers(*polled_workers[i]);
      }
    }
  }

  void read_answers(Worker& worker) {
    char buffer[65536];
    const ssize_t count = read(worker.fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      return;
    }
    if (count <= 0) {
      // Ended: what it was checking stays undone.
      close(worker.fd);
      worker.fd = -1;
      reap(worker);
      return;
    }
    worker.in.append(buffer, static_cast<std::size_t>(count));
    std::string_view rest = worker.in;
    std::uint32_t k = 0;
    std::uint32_t unchecked = 0;
    std::uint32_t size = 0;
    bool answered = false;
    while (take_number(rest, k) && take_number(rest, unchecked) &&
           take_number(rest, size) && size <= rest.size()) {
      if (k == worker.task) {
        verdicts_[k] = {std::string(rest.substr(0, size)), unchecked != 0};
        done_[k] = true;
        answered = true;
      }
      rest.remove_prefix(size);
      worker.in = std::string(rest);
      rest = worker.in;
    }
    if (answered) {
      give_task(worker);
    }
  }

  void reap(Worker& worker) {
    int status = 0;
    pid_t got = -1;
    do {
      got = waitpid(worker.pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got == worker.pid && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
      ++result_.failed_workers;
    }
    worker.pid = -1;
  }

  // Once stopped, the workers are ended at once; otherwise they have all
  // ended by themselves.
  void end_workers() {
    for (Worker& worker : workers_) {
      if (worker.fd >= 0) {
        kill(worker.pid, SIGKILL);
        close(worker.fd);
        worker.fd = -1;
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
  }

  const Roster& roster_;
  std::vector<Row>& rows_;
  const RosterCheck& check_;
  const std::vector<std::size_t> todo_;
  std::vector<Verdict> verdicts_;
  std::vector<bool> done_;
  std::vector<Worker> workers_;
  std::size_t next_ = 0;
  RosterCheckResult result_;
};

}  // namespace

RosterCheckResult check_roster(const Roster& roster, std::vector<Row>& rows,
                               const RosterCheck& check) {
  std::vector<std::size_t> todo;  // the rows to weigh, by index
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // An empty file's ID is no one's, on the roster or off it.
    if (!row.user_id.empty() && row.user_id != kNoId && !row.id_garbled &&
        roster.ids.count(row.user_id) == 0) {
      rows[i].notes.push_back("ID not on the roster");
    }
    // A refused file may be a copy whose form, mended, the program takes.
    if (row.outcome == Outcome::kFailed || row.outcome == Outcome::kRefused) {
      todo.push_back(i);
    }
  }
  // The game's state is the process's: games run side by side in child
  // processes, each with its own copy.
  return Checker(roster, rows, check, std::move(todo)).run();
}

}  // namespace grade
