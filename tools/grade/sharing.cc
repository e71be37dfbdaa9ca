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
#include <string_view>
#include <utility>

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
      if (roster.by_quote.size() <= puzzle.quote_index) {
        roster.by_quote.resize(puzzle.quote_index + 1);
      }
      roster.by_quote[puzzle.quote_index].push_back(roster.puzzles.size());
      roster.puzzles.push_back(std::move(puzzle));
      if (i < read.records.size()) {
        roster.records.push_back(read.records[i]);
      }
    }
  }
  return true;
}

namespace {

// A slot's bytes through the last that is not NUL (one NUL if all are):
// read back as a line or a token, they fill the slot as it was.
std::string slot_text(const char (&slot)[sizeof inputs[0]]) {
  std::size_t end = sizeof slot;
  while (end > 0 && slot[end - 1] == '\0') {
    --end;
  }
  return end == 0 ? std::string(1, '\0') : std::string(slot, end);
}

// The answers of phases 1 to `phases` as the game that just ended stored
// them, a line per slot: phases 1 to 6 read a line each into slots 1 to 6,
// phase 7 seven tokens into slots 7 to 13.
std::vector<std::string> stored_answers(int phases) {
  std::vector<std::string> answers(static_cast<std::size_t>(phases) + 1);
  for (int phase = 1; phase <= phases; ++phase) {
    const int last = phase == 7 ? 13 : phase;
    for (int slot = phase; slot <= last; ++slot) {
      answers[static_cast<std::size_t>(phase)] += slot_text(inputs[slot]);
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
void weigh_gained(const Roster& roster, const std::vector<std::string>& stored,
                  const std::string& quoted, Match& match) {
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
  for (bool open = true; open && chance() <= kChanceToFlag;) {
    open = false;
    for (Weighing& w : all) {
      const std::size_t end = std::min(size_of(w), w.next + kBlock);
      for (; w.next < end; ++w.next) {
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
                   const std::string& own) {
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
  weigh_gained(roster, stored_answers(match.best_phases), quoted, match);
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

// The note of one failed row; empty if it has none.
std::string note_for(const Roster& roster, const Row& row) {
  const FileBytes bytes = read_bytes(row.path);
  if (!bytes.error.empty() || bytes.head.size() < bytes.size) {
    return "";
  }
  return sharing_note(match_roster(roster, bytes.head, row.user_id),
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
