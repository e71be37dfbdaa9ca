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
#include "common/io.h"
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
      if (roster.by_quote.size() <= puzzle.quote_index) {
        roster.by_quote.resize(puzzle.quote_index + 1);
      }
      roster.by_quote[puzzle.quote_index].push_back(roster.puzzles.size());
      roster.puzzles.push_back(std::move(puzzle));
    }
  }
  return true;
}

namespace {

// The answers of phases 1 to `phases` as the game that just ended stored
// them, a line per slot.
std::vector<std::string> stored_answers(int phases) {
  std::vector<std::string> answers(static_cast<std::size_t>(phases) + 1);
  for (int phase = 1; phase <= phases; ++phase) {
    const staff::Answer& answer =
        staff::kAnswers[static_cast<std::size_t>(phase)];
    for (int slot = answer.first_slot; slot < answer.first_slot + answer.slots;
         ++slot) {
      answers[static_cast<std::size_t>(phase)] += in_process::slot_text(slot);
      answers[static_cast<std::size_t>(phase)] += '\n';
    }
  }
  return answers;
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
  std::uint64_t value = static_cast<std::uint64_t>(std::llround(odds));
  std::uint64_t scale = 1;
  while (value >= 100 * scale) {
    scale *= 10;
  }
  value = (value + scale / 2) / scale * scale;
  return "about 1 in " + with_commas(value);
}

// Whether `puzzle`'s ID passes phase `phase` with `answer` after its own
// answers to the phases before it.
bool accepts(const staff::Puzzle& puzzle, int phase,
             const std::string& answer) {
  const std::string file =
      staff::answers_through(puzzle, phase - 1, false) + answer;
  return in_process::play(file).phases_passed >= phase;
}

// A gained phase being weighed: the roster IDs that may accept its answer
// (null: all), how far through them it has got and how many accept.
struct Weighing {
  int phase = 0;
  const std::vector<std::size_t>* only = nullptr;
  std::size_t next = 0;
  std::size_t accepting = 0;
};

// Counts the roster IDs that accept each gained phase's answer, whose
// answers `stored` holds, and from them the chance. Each phase is played
// under a block of roster IDs in turn, so that the common ones, found out
// within a few blocks, settle a file that cannot be flagged before a rare
// one is played under the whole roster: every count only grows, so the
// chance taken with the counts so far (at least 1 each) only grows too.
// `quoted` is the file's phase-1 answer as the program read it.
// Stops at `deadline`, marking the match cut short if it is not settled.
void weigh_gained(const Roster& roster, const std::vector<std::string>& stored,
                  const std::string& quoted, Deadline deadline, Match& match) {
  static const std::vector<std::size_t> nobody;
  std::vector<Weighing> all;
  for (int phase = match.own_phases + 1; phase <= match.best_phases; ++phase) {
    Weighing weighing;
    weighing.phase = phase;
    if (phase == 1) {  // only the IDs of that quotation can accept it
      weighing.only = &nobody;
      for (const std::vector<std::size_t>& group : roster.by_quote) {
        if (!group.empty() &&
            strcmp_qm(quoted.c_str(), roster.puzzles[group[0]].quote) == 0) {
          weighing.only = &group;
        }
      }
    }
    all.push_back(weighing);
  }
  const double size = static_cast<double>(roster.puzzles.size());
  auto chance = [&all, size] {
    double expected = size;
    for (const Weighing& w : all) {
      expected *=
          static_cast<double>(std::max<std::size_t>(w.accepting, 1)) / size;
    }
    return expected;
  };
  auto size_of = [&roster](const Weighing& w) {
    return w.only != nullptr ? w.only->size() : roster.puzzles.size();
  };
  constexpr std::size_t kBlock = 64;
  bool open = true;
  bool late = false;
  while (open && !late && chance() <= kChanceToFlag) {
    open = false;
    for (Weighing& w : all) {
      const std::size_t end = std::min(size_of(w), w.next + kBlock);
      for (; w.next < end && !late; ++w.next) {
        late = std::chrono::steady_clock::now() >= deadline;
        if (late) {
          break;
        }
        const std::size_t index =
            w.only != nullptr ? (*w.only)[w.next] : w.next;
        w.accepting += accepts(roster.puzzles[index], w.phase,
                               stored[static_cast<std::size_t>(w.phase)]);
      }
      open = open || w.next < size_of(w);
    }
  }
  for (const Weighing& w : all) {
    match.gained.push_back({w.phase, w.accepting});
  }
  match.chance = chance();
  match.cut_short = late && match.chance <= kChanceToFlag;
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

Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own, Deadline deadline) {
  Match match;
  match.own_phases = in_process::play(answers).phases_passed;
  // The phase-1 answer as the program read it: a roster ID whose
  // quotation differs fails phase 1.
  const std::string quoted = inputs[1];
  const std::string meant = meant_id(own);
  for (const std::vector<std::size_t>& group : roster.by_quote) {
    if (group.empty() ||
        strcmp_qm(quoted.c_str(), roster.puzzles[group[0]].quote) != 0) {
      continue;
    }
    for (const std::size_t index : group) {
      const staff::Puzzle& puzzle = roster.puzzles[index];
      if (own == puzzle.normalised || meant == puzzle.normalised) {
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        match.cut_short = true;
        return match;
      }
      const int phases =
          in_process::play(in_process::with_id(answers, puzzle.id))
              .phases_passed;
      if (phases > match.best_phases) {
        match.best_phases = phases;
        match.best.clear();
      }
      if (phases == match.best_phases && phases > 0) {
        match.best.push_back(&puzzle);
      }
    }
  }
  // Only the few files that pass this far are weighed phase by phase: the
  // answers each ID accepts cost a game per roster ID.
  if (match.best_phases < match.own_phases + kMoreToFlag ||
      match.best.size() > kMostBest) {
    return match;
  }
  in_process::play(in_process::with_id(answers, match.best[0]->id));
  weigh_gained(roster, stored_answers(match.best_phases), quoted, deadline,
               match);
  return match;
}

std::string sharing_note(const Match& match, std::size_t roster_size) {
  // The owner accepts every gained answer: one that none accepts was read
  // back wrong and weighs nothing.
  const bool weighed =
      match.gained.size() >= static_cast<std::size_t>(kMoreToFlag) &&
      std::none_of(match.gained.begin(), match.gained.end(),
                   [](const Gained& g) { return g.accepting == 0; });
  if (!weighed || match.chance > kChanceToFlag) {
    return "";
  }
  const std::string ids =
      listed(match.best, [](const staff::Puzzle* p) { return p->id; });
  return "passes " + std::to_string(match.best_phases) +
         " of 7 phases under roster ID" +
         (match.best.size() == 1 ? " " : "s ") + ids + " (" +
         std::to_string(match.own_phases) + " under its own ID); phases " +
         std::to_string(match.own_phases + 1) + "-" +
         std::to_string(match.best_phases) + " gained; by chance " +
         one_in(static_cast<double>(roster_size) / match.chance) +
         " roster IDs would accept these answers (the roster has " +
         with_commas(roster_size) + ")";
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

// The check of one failed row. The file is read once; its games are played
// on the few hundred bytes the program reads of it.
Verdict verdict_for(const Roster& roster, const Row& row,
                    std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  const FileBytes bytes = read_bytes(row.path);
  if (!bytes.error.empty()) {
    return {"not checked against the roster: " + bytes.error, true};
  }
  if (bytes.head.size() < bytes.size) {
    return {"not checked against the roster: larger than " +
                std::to_string(kReadCap >> 20) + " MiB",
            false};
  }
  const Match match = match_roster(roster, in_process::as_read(bytes.head),
                                   row.user_id, deadline);
  if (!match.cut_short) {
    return {sharing_note(match, roster.puzzles.size()), false};
  }
  std::string note = "roster check stopped at its limit of " +
                     seconds_text(limit) + " per file";
  if (match.best_phases >= match.own_phases + kMoreToFlag) {
    note += ": passes " + std::to_string(match.best_phases) +
            " of 7 phases under roster ID " + match.best[0]->id + " (" +
            std::to_string(match.own_phases) + " under its own ID)";
  }
  return {note, false};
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
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    signal(signal_number, SIG_DFL);
  }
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
  std::vector<std::size_t> todo;  // the failed rows, by index
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // An empty file's ID is no one's, on the roster or off it.
    if (!row.user_id.empty() && row.user_id != kNoId &&
        roster.ids.count(row.user_id) == 0) {
      rows[i].notes.push_back("ID not on the roster");
    }
    if (row.outcome == Outcome::kFailed) {
      todo.push_back(i);
    }
  }
  // The game's state is the process's: games run side by side in child
  // processes, each with its own copy.
  return Checker(roster, rows, check, std::move(todo)).run();
}

}  // namespace grade
