#include "grade/sharing.h"

#include <fcntl.h>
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

#include "common/collisions.h"
#include "common/mend.h"
#include "common/roster.h"
#include "grade/owners.h"
#include "identity/setup.h"
#include "in_process/in_process.h"
#include "input/answer_store.h"

namespace grade {

bool load_roster(const std::string& path, const std::string& column,
                 Roster& roster, std::string& error) {
  staff::Roster read;
  if (!staff::read_roster(path, column, read, error)) {
    return false;
  }
  for (const std::string& warning : read.warnings) {
    std::fprintf(stderr, "quizmaze-grade: %s\n", printable(warning).c_str());
  }
  roster.header = read.header;
  for (std::size_t i = 0; i < read.ids.size(); ++i) {
    const std::string& id = read.ids[i];
    if (const char* problem = staff::id_problem(id)) {
      std::fprintf(stderr, "quizmaze-grade: roster ID '%s': %s\n",
                   printable(id).c_str(), problem);
      continue;
    }
    staff::Puzzle puzzle = staff::derive_puzzle(id);
    if (roster.ids.insert(puzzle.normalised).second) {
      roster.puzzles.push_back(std::move(puzzle));
      if (i < read.records.size()) {
        roster.records.push_back(read.records[i]);
      }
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

// Which roster IDs accept `answer` at `phase`: a game per group of IDs that
// the phase cannot tell apart, once per answer.
const Roster::Acceptance& acceptance(const Roster& roster, int phase,
                                     const std::string& answer) {
  const auto [at, added] = roster.accepting.try_emplace({phase, answer});
  Roster::Acceptance& found = at->second;
  if (added) {
    found.by_puzzle.assign(roster.puzzles.size(), false);
    for (const auto& group : roster.classes[static_cast<std::size_t>(phase)]) {
      if (accepts(roster.puzzles[group[0]], phase, answer)) {
        for (const std::size_t index : group) {
          found.by_puzzle[index] = true;
        }
        found.count += group.size();
      }
    }
  }
  return found;
}

}  // namespace

Match match_roster(const Roster& roster, std::string_view answers,
                   const std::string& own) {
  Match match;
  const std::vector<std::string> stored = in_process::answers_as_read(answers);
  // The student's own ID accepts the phases a game under it passes, and
  // those after the first it fails that it accepts on their own. So does
  // the ID a byte-order mark hid: an answer the student's own puzzle takes
  // is no one else's.
  const int played = in_process::play(answers).phases_passed;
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
      accepted[k] = &acceptance(roster, open[k], answer_of(open[k]));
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
    const auto [at, added] = tried.try_emplace(
        roster.class_of[static_cast<std::size_t>(last)][index], false);
    if (added) {
      at->second = accepts(roster.puzzles[index], last, answer_of(last));
    }
    if (at->second) {
      accepted[dearest] = &acceptance(roster, last, answer_of(last));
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
                 const std::string& own) {
  Match match;
  if (!own.empty() && staff::id_problem(own) == nullptr) {
    match = match_roster(roster, file, own);
  }
  const staff::Mended mended = staff::mend(file);
  if (mended.fixes.empty()) {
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
  Match again = match_roster(roster, mended.text, mended_own);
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
  const bool weighed =
      match.gained.size() >= static_cast<std::size_t>(kMoreToFlag) &&
      match.best.size() <= kMostBest;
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

// The note of one failed row; empty if it has none.
std::string note_for(const Roster& roster, const Row& row) {
  const FileBytes bytes = read_bytes(row.path);
  if (!bytes.error.empty() || bytes.head.size() < bytes.size) {
    return "";
  }
  // A refused file's ID is none the program took: only its mended copy
  // can be weighed.
  const std::string own =
      row.outcome == Outcome::kRefused ? std::string() : row.user_id;
  return sharing_note(match_file(roster, bytes.head, own),
                      roster.puzzles.size());
}

void append_number(std::string& out, std::uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

bool take_number(std::string_view& in, std::uint32_t& value) {
  if (in.size() < sizeof value) {
    return false;
  }
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return true;
}

// A worker: a child process that notes every `step`-th of `todo` from
// `first` and writes (index, length, note) records to `fd`.
[[noreturn]] void work(const Roster& roster, const std::vector<Row>& rows,
                       const std::vector<std::size_t>& todo, std::size_t first,
                       std::size_t step, int fd) {
  std::string out;
  for (std::size_t k = first; k < todo.size(); k += step) {
    const std::string note = note_for(roster, rows[todo[k]]);
    append_number(out, static_cast<std::uint32_t>(k));
    append_number(out, static_cast<std::uint32_t>(note.size()));
    out += note;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < out.size();) {
    const ssize_t count = write(fd, out.data() + done, out.size() - done);
    ok = count > 0 || (count < 0 && errno == EINTR);
    done += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
  // No exit handlers and no stdio flush: they belong to the parent.
  _exit(ok ? 0 : 1);
}

// Reads a worker's records into `notes` and reaps it.
void collect(int fd, pid_t pid, std::vector<std::string>& notes,
             std::vector<bool>& noted) {
  std::string in;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    in.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::string_view rest = in;
  std::uint32_t index = 0;
  std::uint32_t size = 0;
  while (take_number(rest, index) && take_number(rest, size) &&
         size <= rest.size() && index < notes.size()) {
    notes[index] = std::string(rest.substr(0, size));
    noted[index] = true;
    rest.remove_prefix(size);
  }
}

}  // namespace

void check_roster(const Roster& roster, std::vector<Row>& rows, unsigned jobs) {
  std::vector<std::size_t> todo;  // the rows to weigh, by index
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // An empty file's ID is no one's, on the roster or off it.
    if (!row.user_id.empty() && row.user_id != kNoId &&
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
  constexpr std::size_t kFilesPerWorker = 16;
  const std::size_t workers = std::min<std::size_t>(
      jobs, (todo.size() + kFilesPerWorker - 1) / kFilesPerWorker);
  std::vector<std::string> notes(todo.size());
  std::vector<bool> noted(todo.size(), false);
  std::vector<std::pair<int, pid_t>> started;
  std::fflush(nullptr);
  for (std::size_t w = 0; w < workers; ++w) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      work(roster, rows, todo, w, workers, fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      break;
    }
    started.emplace_back(fds[0], pid);
  }
  for (const auto& [fd, pid] : started) {
    collect(fd, pid, notes, noted);
  }
  // The share of a worker that could not start is played here; that of
  // one that failed is not, as it would fail here too.
  for (std::size_t k = 0; k < todo.size(); ++k) {
    const bool started_worker = workers > 0 && k % workers < started.size();
    if (!noted[k]) {
      notes[k] = started_worker
                     ? "not checked against the roster: its worker failed"
                     : note_for(roster, rows[todo[k]]);
    }
    if (!notes[k].empty()) {
      rows[todo[k]].notes.push_back(notes[k]);
    }
  }
}

}  // namespace grade
