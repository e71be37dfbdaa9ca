// Holds the in-process game to the built program, and the grader's sharing
// flag to answers whose owner is known.

#include "grade/sharing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "common/place.h"
#include "common/puzzle.h"
#include "in_process/in_process.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::program_path;
using testing_support::run;
using namespace tools_test;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

int results_score(const std::string& out) {
  const auto at = out.rfind("RESULTS: ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 9);
}

// Random variations of keys, played in-process under their own ID and
// under another, score what the program gives the same files.
TEST(InProcess, PlaysAsTheProgramDoes) {
  std::mt19937 random(7);
  const std::vector<std::string> ids = {"abc",         "zorb0042", "ab\x80z",
                                        "ABCDABCD",    "q",        "9z_k3m2x",
                                        "AAAAAAA\xC1", "Mixed12"};
  auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Each turns one line of a key into a near miss or another way to pass.
  const std::vector<std::function<std::string(std::string)>> changes = {
      [](std::string s) { return s + " "; },
      [](std::string s) { return s + "\r"; },
      [](std::string) { return std::string(""); },
      [](std::string s) { return "  \n\n" + s; },
      [&](std::string s) {
        const auto digits = s.find_first_not_of("-0123456789");
        return std::to_string(std::atoi(s.c_str()) + int(pick(5)) - 2) +
               s.substr(digits == std::string::npos ? s.size() : digits);
      },
      [&](std::string s) {
        return std::to_string(std::atoi(s.c_str()) | (1 << (13 + pick(18))));
      },
      [&](std::string s) {
        s[pick(s.size())] ^= 1;
        return s;
      },
      [&](std::string s) {
        s[pick(s.size())] = "0123456x-~"[pick(10)];
        return s;
      },
      [](std::string s) { return s.substr(0, s.size() / 2); },
  };
  std::vector<std::string> files;
  for (int n = 0; n < 300; ++n) {
    std::vector<std::string> lines =
        lines_of(key_of(ids[pick(ids.size())], pick(2) == 0));
    lines[0] = "  " + ids[pick(ids.size())];  // blanks before the ID too
    for (int k = static_cast<int>(pick(3)); k > 0; --k) {
      const std::size_t line = 1 + pick(lines.size() - 1);
      if (!lines[line].empty()) {
        lines[line] = changes[pick(changes.size())](lines[line]);
      }
    }
    std::string file = joined(lines);
    if (pick(4) == 0) {
      file.resize(lines[0].size() + pick(file.size() - lines[0].size()));
    }
    files.push_back(file);
    files.push_back(in_process::with_id(file, ids[pick(ids.size())]));
  }
  const TempFolder folder;
  const std::string& dir = folder.path();
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    paths.push_back(dir + "/" + std::to_string(i));
    write_file(paths.back(), files[i]);
  }
  const auto outs = run_all(paths);
  std::set<int> scores;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int want = results_score(outs[i].out);
    ASSERT_NE(want, -1) << outs[i].out;
    const in_process::Play play = in_process::play(files[i]);
    EXPECT_EQ(play.status, 0);
    EXPECT_EQ(play.score, want) << files[i];
    scores.insert(want);
    // The answers as the program read them pass the same phases, under the
    // file's own ID and another's.
    const std::string read = in_process::as_read(files[i]);
    EXPECT_EQ(in_process::play(read).phases_passed, play.phases_passed)
        << files[i];
    const std::string& id = ids[i % ids.size()];
    EXPECT_EQ(in_process::play(in_process::with_id(read, id)).phases_passed,
              in_process::play(in_process::with_id(files[i], id)).phases_passed)
        << files[i];
  }
  // The variations reach every ending, from phase 1 to the secret phase.
  EXPECT_EQ(scores, (std::set<int>{0, 5, 10, 17, 25, 32, 40, 50, 60}));
}

// However a file is laid out, what the program reads of it is a few
// hundred bytes, which pass as the file does.
TEST(InProcess, ReadsAFileAsTheProgramDoes) {
  const std::vector<std::string> key = lines_of(key_of("abc"));
  std::string padded;  // a megabyte of blank lines between the answers
  for (const std::string& line : key) {
    padded += line + "\n" + std::string(100000, '\n');
  }
  std::string blanks;  // blanks, tabs and CRLF blank lines before each
  for (const std::string& line : key) {
    blanks += " \t\r\n\n  " + line + "\n";
  }
  std::string on_one_line = key[0] + " " + key[1] + "\n";  // ID and quote
  for (std::size_t i = 2; i < key.size(); ++i) {
    on_one_line += key[i] + (i >= 7 && i + 1 < key.size() ? " " : "\n");
  }
  const std::string through_3 =
      key[0] + "\n" + key[1] + "\n" + key[2] + "\n" + key[3] + "\n";
  std::string long_line = key[0] + "\n" + key[1] + "\n" +
                          std::string(300, '7') + "\n";  // split at 127
  std::string with_nul = key[0] + "\n" + key[1] + "\n";
  with_nul += std::string("39 40\0 tail\n", 12) + key[3] + "\n";
  const struct {
    const char* name;
    std::string file;
    int phases;  // under abc, known from the key
  } cases[] = {
      {"padded", padded, 7},
      {"blanks", blanks, 7},
      {"on one line", on_one_line, 7},
      {"through 3", through_3, 3},
      {"long line", long_line, 1},
      {"with NUL", with_nul, 3},
      {"empty", "", 0},
      {"ID alone", "abc", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string read = in_process::as_read(c.file);
    EXPECT_LT(read.size(), 14u * 129);
    EXPECT_EQ(in_process::play(read).phases_passed, c.phases);
    EXPECT_EQ(in_process::play(c.file).phases_passed, c.phases);
    for (const char* id : {"zorb0042", "q"}) {
      EXPECT_EQ(in_process::play(in_process::with_id(read, id)).phases_passed,
                in_process::play(in_process::with_id(c.file, id)).phases_passed)
          << id;
    }
  }
}

TEST(InProcess, ReplacesTheIdAsTheProgramReadsIt) {
  struct Case {
    std::string file;
    std::string want;
  };
  const Case cases[] = {
      {"abc\nquote\n", "zz\nquote\n"},
      {" \t\n abc rest", "zz rest"},
      {"", "zz"},
      {std::string(130, 'x') + " y", "zz" + std::string(3, 'x') + " y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_process::with_id(c.file, "zz"), c.want) << c.file;
  }
}

// The notes column of each CSV line, by the file's name.
std::map<std::string, std::string> notes_by_file(const std::string& csv,
                                                 const std::string& dir) {
  std::map<std::string, std::string> notes;
  for (const std::string& line : lines_of(csv)) {
    if (line.rfind(dir, 0) != 0) {
      continue;
    }
    const auto comma = line.find(',');
    const std::string name = line.substr(dir.size(), comma - dir.size());
    auto last = line.rfind(",failed,");
    std::size_t mark = 8;
    if (last == std::string::npos) {
      last = line.rfind(",refused,");
      mark = 9;
    }
    notes[name] = last == std::string::npos ? "(neither failed nor refused)"
                                            : line.substr(last + mark);
    if (!notes[name].empty() && notes[name].back() == '\r') {
      notes[name].pop_back();
    }
    // A note with a comma is quoted (and holds no quote of its own).
    if (notes[name].size() >= 2 && notes[name].front() == '"') {
      notes[name] = notes[name].substr(1, notes[name].size() - 2);
    }
  }
  return notes;
}

// Whose key answer a file gives to each phase 1 to 7 (null: an answer no
// ID accepts); entry 0 is unused.
using Sources = std::array<const staff::Puzzle*, 8>;

Sources all_from(const staff::Puzzle* owner, int first = 1, int last = 7) {
  Sources from = {};
  for (int phase = first; phase <= last; ++phase) {
    from[static_cast<std::size_t>(phase)] = owner;
  }
  return from;
}

// The lines of each phase's answer in a file with the answers of `from`,
// each line ended; entry 0 is unused.
using Answers = std::array<std::string, 8>;

Answers answers_of(const Sources& from) {
  static const char* const kWrong[] = {"",      "wrong",         "wrong",
                                       "wrong", "wrong",         "wrong",
                                       "wrong", "9 9 9 9 9 9\n9"};
  Answers answers;
  for (std::size_t phase = 1; phase <= 7; ++phase) {
    if (from[phase] == nullptr) {
      answers[phase] = std::string(kWrong[phase]) + "\n";
      continue;
    }
    const std::vector<std::string> lines =
        lines_of(key_of(from[phase]->id, false));
    answers[phase] = lines[phase] + "\n";
    if (phase == 7) {
      answers[phase] += lines[8] + "\n";
    }
  }
  return answers;
}

// The file handed in under `id` with the answers of `from`.
std::string file_of(const std::string& id, const Sources& from) {
  const Answers answers = answers_of(from);
  std::string file = id + "\n";
  for (std::size_t phase = 1; phase <= 7; ++phase) {
    file += answers[phase];
  }
  return file;
}

// What games say of answers under the IDs of a class: whether an ID
// passes a phase's answer after its own key's answers to the phases
// before it, and how many of the class do. Files share answers: the
// counts are kept.
class Measured {
 public:
  explicit Measured(const std::vector<std::string>& ids) : ids_(ids) {}

  bool passes(const std::string& id, int phase, const std::string& answer) {
    auto [at, added] = keys_.try_emplace(id);
    if (added) {
      at->second = lines_of(key_of(id, false));
    }
    std::string file;
    for (int line = 0; line < phase; ++line) {
      file += at->second[static_cast<std::size_t>(line)] + "\n";
    }
    return in_process::play(file + answer).phases_passed >= phase;
  }

  std::size_t passing(int phase, const std::string& answer) {
    const auto [at, added] = counts_.try_emplace({phase, answer}, 0);
    if (added) {
      for (const std::string& id : ids_) {
        at->second += passes(id, phase, answer) ? 1u : 0u;
      }
    }
    return at->second;
  }

  // The phases `id` passes of `answers`.
  std::set<int> passed(const std::string& id, const Answers& answers) {
    std::set<int> phases;
    for (int phase = 1; phase <= 7; ++phase) {
      if (passes(id, phase, answers[static_cast<std::size_t>(phase)])) {
        phases.insert(phase);
      }
    }
    return phases;
  }

  // The class's size over the number of its IDs that would, by chance,
  // pass each of `phases` of `answers`: the class's size times, for each
  // phase, the share of the class that passes it.
  double odds(const std::set<int>& phases, const Answers& answers) {
    double odds = 1;
    for (const int phase : phases) {
      odds *= static_cast<double>(ids_.size()) /
              static_cast<double>(
                  passing(phase, answers[static_cast<std::size_t>(phase)]));
    }
    return odds;
  }

 private:
  const std::vector<std::string>& ids_;
  std::map<std::string, std::vector<std::string>> keys_;
  std::map<std::pair<int, std::string>, std::size_t> counts_;
};

// The phases a note names: "none", "phase 3", "phases 1, 3 and 5-7".
std::set<int> phases_in(const std::string& list) {
  std::set<int> phases;
  for (std::size_t at = list.find_first_of("0123456789");
       at != std::string::npos; at = list.find_first_of("0123456789", at)) {
    const int first = list[at] - '0';
    int last = first;
    if (at + 2 < list.size() && list[at + 1] == '-') {
      last = list[at + 2] - '0';
      at += 2;
    }
    for (int phase = first; phase <= last; ++phase) {
      phases.insert(phase);
    }
    ++at;
  }
  return phases;
}

// Whether `figure` ("360,000,000") is `odds` to two significant figures.
testing::AssertionResult two_figures_of(std::string figure, double odds) {
  figure.erase(std::remove(figure.begin(), figure.end(), ','), figure.end());
  const double value = std::stod(figure);
  const double unit =
      figure.size() <= 2
          ? 1
          : std::pow(10.0, static_cast<double>(figure.size() - 2));
  if (std::fmod(value, unit) != 0 || std::fabs(value - odds) > unit / 2) {
    return testing::AssertionFailure()
           << figure << " is not " << odds << " to two figures";
  }
  return testing::AssertionSuccess();
}

// A copy of another's answers, as it was made.
struct Copy {
  std::string copier;  // the ID the program reads, the file's form mended
  std::string owner;
  Answers answers;
  std::string passes;  // the owner's phases in it, as a note names them
  std::string mended;  // what the note adds of the file's form
};

// Holds a sharing note on `copy` to how it was made (its owner, the
// phases copied, its form) and to games under the IDs it names and its
// own: that each passes the phases the note says and fails the others,
// and that the odds are those of the class's measured counts of the
// gained answers. The roster has 400 IDs.
void expect_measured_note(const std::string& note, const Copy& copy,
                          Measured& measured) {
  static const std::regex kNote(
      "passes (.+) under roster IDs? (.+) \\((.+) under its own ID\\); (.+) "
      "gained; by chance about 1 in ([0-9,]+) roster IDs would accept these "
      "answers \\(the roster has 400\\)(.*)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(note, parts, kNote)) << note;
  EXPECT_EQ(parts[1], copy.passes) << note;
  EXPECT_EQ(parts[6], copy.mended) << note;
  const std::regex separator(", | and ");
  const std::string ids = parts[2];
  const std::vector<std::string> named(
      std::sregex_token_iterator(ids.begin(), ids.end(), separator, -1),
      std::sregex_token_iterator());
  EXPECT_NE(std::find(named.begin(), named.end(), copy.owner), named.end())
      << note;
  const std::set<int> passed = phases_in(parts[1]);
  for (const std::string& id : named) {
    EXPECT_EQ(measured.passed(id, copy.answers), passed) << id;
  }
  const std::set<int> own = phases_in(parts[3]);
  EXPECT_EQ(measured.passed(copy.copier, copy.answers), own) << copy.copier;
  std::set<int> gained;
  std::set_difference(passed.begin(), passed.end(), own.begin(), own.end(),
                      std::inserter(gained, gained.end()));
  EXPECT_EQ(phases_in(parts[4]), gained) << note;
  EXPECT_TRUE(two_figures_of(parts[5], measured.odds(gained, copy.answers)));
}

// The note of a match, worked out by hand: the odds are the roster's size
// over the chance, to two significant figures, and a file must gain at
// least two phases under at most three IDs and be at most 0.01 likely by
// chance to get one.
TEST(Sharing, NoteOfAMatch) {
  const staff::Puzzle ids[] = {
      staff::derive_puzzle("abc"), staff::derive_puzzle("zorb0042"),
      staff::derive_puzzle("q"), staff::derive_puzzle("x")};
  const staff::Puzzle* const abc = &ids[0];
  const staff::Puzzle* const zorb = &ids[1];
  const auto match =
      [](std::vector<int> own, std::vector<const staff::Puzzle*> best,
         std::vector<int> passed, std::vector<grade::Gained> gained,
         double chance, std::vector<std::string> mended = {}) {
        grade::Match m;
        m.own = std::move(own);
        m.best = std::move(best);
        m.passed = std::move(passed);
        m.gained = std::move(gained);
        m.chance = chance;
        m.mended = std::move(mended);
        return m;
      };
  struct Case {
    const char* name;
    grade::Match match;
    std::size_t roster_size;
    std::string note;
  };
  const std::vector<grade::Gained> one_each = {{1, 1}, {2, 1}, {3, 1},
                                               {5, 1}, {6, 1}, {7, 1}};
  const Case cases[] = {
      {"exactly two phases gained",
       match({1, 2, 3}, {abc}, {1, 2, 3, 4, 5}, {{4, 1}, {5, 2}}, 0.005), 400,
       "passes phases 1-5 under roster ID abc (phases 1-3 under its own ID); "
       "phases 4 and 5 gained; by chance about 1 in 80,000 roster IDs would "
       "accept these answers (the roster has 400)"},
      {"two owners, the odds rounded, a phase the copier's own",
       match({4}, {abc, zorb}, {1, 2, 3, 4, 5, 6, 7}, one_each, 0.000123), 1234,
       "passes phases 1-7 under roster IDs abc and zorb0042 (phase 4 under "
       "its own ID); phases 1-3 and 5-7 gained; by chance about 1 in "
       "10,000,000 roster IDs would accept these answers (the roster has "
       "1,234)"},
      {"weighed with its form mended",
       match({}, {abc}, {2, 3}, {{2, 1}, {3, 1}}, 0.0025,
             {"byte-order mark", "CRLF line endings"}),
       400,
       "passes phases 2 and 3 under roster ID abc (none under its own ID); "
       "phases 2 and 3 gained; by chance about 1 in 160,000 roster IDs would "
       "accept these answers (the roster has 400); played with its form "
       "mended (byte-order mark and CRLF line endings)"},
      // 3 / 0.00823 = 364.5: 360 to two figures, though 365 rounds to 370.
      {"odds just short of a rounding step",
       match({2}, {abc}, {1, 2, 3, 4, 5, 6, 7},
             {{1, 1}, {3, 1}, {4, 2}, {5, 1}, {6, 1}, {7, 1}}, 0.00823),
       3,
       "passes phases 1-7 under roster ID abc (phase 2 under its own ID); "
       "phases 1 and 3-7 gained; by chance about 1 in 360 roster IDs would "
       "accept these answers (the roster has 3)"},
      {"one phase gained", match({}, {abc}, {5}, {{5, 1}}, 0.0025), 400, ""},
      {"too likely by chance",
       match({}, {abc}, {4, 5}, {{4, 2}, {5, 3}}, 0.015), 400, ""},
      {"a gained answer no one accepts",
       match({}, {abc}, {4, 5}, {{4, 1}, {5, 0}}, 0.0025), 400, ""},
      {"more than three IDs gain it",
       match({}, {abc, zorb, &ids[2], &ids[3]}, {1, 2, 3, 5, 6, 7}, one_each,
             0.000123),
       400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grade::sharing_note(c.match, c.roster_size), c.note);
  }
}

// A class of 400 whose IDs share their phase-4 answer: honest wrong
// guesses are never flagged, nor a chance match at phase 3 that brings
// phase 4 with it, nor a quotation many share; a copied file is, naming its
// owner, when its gained answers are ones that at most 0.01 of the class
// would accept by chance: whether it copies all seven phases, stops after
// phase 5 or 4, or gives its own quotation and copies the rest. Each note
// is held to how its file was made and to games: under the IDs it names
// and the file's own, and of each gained answer under every ID of the
// class.
TEST(Sharing, FlagsEvidenceNotChance) {
  std::vector<std::string> roster;
  std::vector<staff::Puzzle> puzzles;
  for (int n = 0; n < 400; ++n) {
    roster.push_back("s000" + std::to_string(1000 + n));
    puzzles.push_back(staff::derive_puzzle(roster.back()));
  }
  Measured measured(roster);
  std::mt19937 random(12);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const TempFolder folder;
  const std::string& dir = folder.path();
  std::string roster_text;
  for (const std::string& id : roster) {
    roster_text += id + "\n";
  }
  write_file(dir + "/roster.txt", roster_text);
  std::filesystem::create_directory(dir + "/subs");
  const std::string subs = dir + "/subs/";
  // Honest attempts: their own quotation, then guesses from phase 2 on.
  for (int n = 0; n < 127; ++n) {
    const std::string& id = roster[static_cast<std::size_t>(n)];
    std::vector<std::string> lines = lines_of(key_of(id));
    lines[2] = std::to_string(pick(0, 80)) + " " + std::to_string(pick(0, 120));
    lines[3] = std::to_string(pick(0, 999));
    write_file(subs + "honest" + std::to_string(n), joined(lines));
  }
  // An honest file whose phase-3 guess is, by chance, the answer of a
  // classmate who shares its quotation and accepts its phase-2 pair: under
  // that ID it passes phases 3 and 4, the second for free, as every ID
  // of the class passes its phase-4 answer. Its ID is one that hands in no
  // other file.
  bool chance_found = false;
  for (std::size_t a = 127; a < 200 && !chance_found; ++a) {
    for (std::size_t b = 0; b < puzzles.size(); ++b) {
      const staff::Puzzle& own = puzzles[a];
      const staff::Puzzle& other = puzzles[b];
      const std::int32_t first = std::max(own.bound, other.bound);
      if (a == b || own.quote_index != other.quote_index ||
          (first + 1) / 2 >= std::min(own.bound, other.bound) ||
          own.walk_values[4] == other.walk_values[4]) {
        continue;
      }
      std::vector<std::string> lines = lines_of(key_of(own.id));
      lines[2] = std::to_string(first) + " " + std::to_string(first + 1);
      lines[3] = std::to_string(other.walk_values[4]);
      lines[5] = "0";
      const std::string file = joined(lines);
      ASSERT_EQ(measured.passing(4, lines[4] + "\n"), roster.size());
      EXPECT_EQ(in_process::play(file).phases_passed, 2);
      EXPECT_EQ(
          in_process::play(in_process::with_id(file, other.id)).phases_passed,
          4);
      write_file(subs + "chance_phase3", file);
      chance_found = true;
      break;
    }
  }
  ASSERT_TRUE(chance_found);
  // Copies of an owner's answers handed in by a classmate of another
  // quotation (IDs from 353 on hand in nothing else): those to be
  // flagged, by file name.
  std::map<std::string, Copy> flagged;
  std::size_t next_copier = 353;
  const auto copier_for = [&](std::size_t owner) {
    std::size_t copier = next_copier;
    while (puzzles[copier].quote_index == puzzles[owner].quote_index) {
      ++copier;
    }
    return copier;
  };
  // `passes`: the phases it copies, as a note names them; none for a copy
  // not to be flagged.
  auto copy = [&](const std::string& name, const std::size_t owner,
                  Sources from, const std::string& passes = "",
                  const std::string& form = "") {
    next_copier = copier_for(owner);
    const staff::Puzzle& copier = puzzles[next_copier++];
    if (from[1] == nullptr) {  // their own quotation
      from[1] = &copier;
    }
    std::string file = file_of(copier.id, from);
    if (form == "CRLF line endings") {
      file = crlf(file);
    } else if (form == "byte-order mark") {  // the ID too long: refused
      file.insert(0, "\xEF\xBB\xBF");
    }
    write_file(subs + name, file);
    const Copy made = {
        copier.id, roster[owner], answers_of(from), passes,
        form.empty() ? "" : "; played with its form mended (" + form + ")"};
    if (!passes.empty()) {
      flagged[name] = made;
    }
    return made;
  };
  // How many of the class would by chance pass the phases of `made` that
  // its owner passes and its copier does not; at most 0.01 is flagged, as
  // the staff guide says.
  constexpr double kFlagged = 0.01;
  const auto by_chance = [&](const Copy& made) {
    std::set<int> gained;
    const std::set<int> own = measured.passed(made.copier, made.answers);
    for (const int phase : measured.passed(made.owner, made.answers)) {
      if (own.count(phase) == 0) {
        gained.insert(phase);
      }
    }
    return static_cast<double>(roster.size()) /
           measured.odds(gained, made.answers);
  };
  // Another's quotation and nothing else: about 16 of the class pass each
  // quotation.
  const Copy quote_only =
      copy("quote_only", 200, all_from(&puzzles[200], 1, 1));
  EXPECT_GT(measured.passing(1, quote_only.answers[1]), 8u);
  // s0001250's answers, all seven, then through phase 5. Its answers to
  // phases 1 to 4 alone are too common to flag; a copy through phase 4 of a
  // key whose answers fewer IDs accept is flagged.
  copy("copy_whole", 250, all_from(&puzzles[250]), "phases 1-7");
  copy("copy_to_phase5", 250, all_from(&puzzles[250], 1, 5), "phases 1-5");
  const Copy common =
      copy("common_to_phase4", 250, all_from(&puzzles[250], 1, 4));
  EXPECT_GT(by_chance(common), kFlagged);
  bool rare_found = false;
  for (std::size_t rare = 201; rare < 353 && !rare_found; ++rare) {
    const Sources from = all_from(&puzzles[rare], 1, 4);
    rare_found =
        rare != 250 && by_chance({roster[copier_for(rare)], roster[rare],
                                  answers_of(from), "", ""}) <= kFlagged;
    if (rare_found) {
      copy("copy_to_phase4", rare, from, "phases 1-4");
    }
  }
  ASSERT_TRUE(rare_found);
  // Their own quotation, then another's answers to phases 2 to 7: under
  // the owner's ID the file fails phase 1.
  copy("copy_2_to_7", 250, all_from(&puzzles[250], 2, 7), "phases 2-7");
  // A whole copy saved with CRLF endings fails phase 1 under every ID as
  // written, and one with a byte-order mark before the ID is refused: the
  // copy with its form mended is the evidence.
  const Copy crlf_copy = copy("copy_crlf", 250, all_from(&puzzles[250]),
                              "phases 1-7", "CRLF line endings");
  EXPECT_EQ(in_process::play(in_process::with_id(read_file(subs + "copy_crlf"),
                                                 crlf_copy.owner))
                .phases_passed,
            0);
  copy("copy_marked", 250, all_from(&puzzles[250]), "phases 1-7",
       "byte-order mark");
  EXPECT_NE(in_process::play(read_file(subs + "copy_marked")).status, 0);
  // An honest file saved with CRLF endings is no copy.
  {
    std::vector<std::string> lines = lines_of(key_of(roster[10]));
    lines[3] = "0";
    write_file(subs + "honest_crlf", crlf(joined(lines)));
  }
  // The whole copy laid out otherwise: the answers are weighed as the
  // program read them, not as the lines stand.
  {
    const staff::Puzzle& spreader = puzzles[next_copier];
    ASSERT_NE(spreader.quote_index, puzzles[250].quote_index);
    const std::vector<std::string> whole =
        lines_of(file_of(roster[250], all_from(&puzzles[250])));
    std::string spread = "  " + spreader.id + "\n\n";
    for (std::size_t line = 1; line < 7; ++line) {
      spread += "\t " + whole[line] + "\n\n";
    }
    for (const char c : whole[7] + " " + whole[8]) {
      spread += c == ' ' ? std::string("\n \t\n") : std::string(1, c);
    }
    write_file(subs + "copy_spread", spread + "\n");
    EXPECT_EQ(in_process::play(in_process::with_id(spread, roster[250]))
                  .phases_passed,
              7);
    flagged["copy_spread"] = {spreader.id, roster[250],
                              answers_of(all_from(&puzzles[250])), "phases 1-7",
                              ""};
  }

  const auto outcome = run(kGrade, {"--program", program_path(), "--roster",
                                    dir + "/roster.txt", dir + "/subs"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::map<std::string, std::string> notes = notes_by_file(outcome.out, subs);
  EXPECT_EQ(notes.size(), 138u);
  for (const auto& [name, made] : flagged) {
    EXPECT_EQ(notes.count(name), 1u) << name;
  }
  for (const auto& [name, notes_of_file] : notes) {
    SCOPED_TRACE(name);
    // The sharing note is the last; a file's form has notes before it.
    const auto at = notes_of_file.find("passes phase");
    const std::string note =
        at == std::string::npos ? "" : notes_of_file.substr(at);
    const auto found = flagged.find(name);
    if (found == flagged.end()) {
      EXPECT_EQ(note, "");
      continue;
    }
    expect_measured_note(note, found->second, measured);
  }
}

// Copies of s0001250's answers handed in by s0001360 to a class of 400,
// each held to the note worked out once from what the program says of the
// answers: of s0001250's answers to phases 1 to 7, 16, 120, 3, 400, 5, 40
// and 3 IDs pass (s0001360 passes phases 2 and 4 with them), and 17 IDs,
// s0001250 not among them, pass s0001360's own quotation. A whole copy is
// 400 * 16/400 * 3/400 * 5/400 * 40/400 * 3/400 = 1/888,888.9 of an ID,
// 1 in 355,555,556; through phase 5, 1/666.7, 1 in 266,667; its own
// quotation and phases 2 to 7, 1/35,555.6, 1 in 14,222,222. Through phase
// 4 it is 0.12 of an ID, the quotation alone a single phase: neither flagged.
TEST(Sharing, KnownCopiesOfAClass) {
  const std::string id = "s0001360\n";
  const std::string quote =
      "I'm sorry, Dave. I'm afraid I can't let you "
      "skip that phase.\n";
  const std::string own_quote = "Do or do not. There is no try-catch.\n";
  const std::string to_4 = "55 56\n-7\n3 0 1 2\n";
  const std::string to_7 = to_4 + "138\nQi`ldg_u\n4 1 1 0 5 2\n3\n";
  const std::string wrong_5_to_7 = "wrong\nwrong\n9 9 9 9 9 9\n9\n";
  const std::string whole = id + quote + to_7;
  std::string spread = "  s0001360\n\n";
  for (const std::string& line : lines_of(quote + to_7)) {
    if (!line.empty()) {
      spread += "\t " + line + "\n\n";
    }
  }
  const std::string rest =
      " roster IDs would accept these answers (the roster has 400)";
  const std::string whole_note =
      "passes phases 1-7 under roster ID s0001250 (phases 2 and 4 under its "
      "own ID); phases 1, 3 and 5-7 gained; by chance about 1 in 360,000,000" +
      rest;
  const struct {
    const char* name;
    std::string file;
    std::string note;
  } cases[] = {
      {"copy_whole", whole, whole_note},
      {"copy_spread", spread, whole_note},
      {"copy_crlf", crlf(whole),
       whole_note + "; played with its form mended (CRLF line endings)"},
      {"copy_marked", "\xEF\xBB\xBF" + whole,
       whole_note + "; played with its form mended (byte-order mark)"},
      {"copy_to_phase5", id + quote + to_4 + "138\n" + wrong_5_to_7.substr(6),
       "passes phases 1-5 under roster ID s0001250 (phases 2 and 4 under its "
       "own ID); phases 1, 3 and 5 gained; by chance about 1 in 270,000" +
           rest},
      {"copy_2_to_7", id + own_quote + to_7,
       "passes phases 2-7 under roster ID s0001250 (phases 1, 2 and 4 under "
       "its own ID); phases 3 and 5-7 gained; by chance about 1 in "
       "14,000,000" +
           rest},
      // s0001201's answers to phases 3 and 7, which 1 and 2 IDs pass:
      // 400 * 1/400 * 2/400 = 1/200 of an ID, 1 in 80,000.
      {"two_phases",
       id + own_quote + "wrong\n-277\nwrong\nwrong\nwrong\n5 2 2 0 1 4\n3\n",
       "passes phases 3 and 7 under roster ID s0001201 (phase 1 under its own "
       "ID); phases 3 and 7 gained; by chance about 1 in 80,000" +
           rest},
      {"common_to_phase4", id + quote + to_4 + wrong_5_to_7, ""},
      {"quote_only", id + quote + "wrong\nwrong\nwrong\n" + wrong_5_to_7, ""},
      {"honest", key_of("s0001360"), ""},
      {"honest_crlf", crlf(id + own_quote + "55 56\n0\n3 0 1 2\n"), ""},
  };
  const TempFolder folder;
  const std::string& dir = folder.path();
  std::string roster;
  for (int n = 1000; n < 1400; ++n) {
    roster += "s000" + std::to_string(n) + "\n";
  }
  write_file(dir + "/roster.txt", roster);
  std::filesystem::create_directory(dir + "/subs");
  const std::string subs = dir + "/subs/";
  for (const auto& c : cases) {
    write_file(subs + c.name, c.file);
  }
  const auto outcome = run(kGrade, {"--program", program_path(), "--roster",
                                    dir + "/roster.txt", dir + "/subs"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::map<std::string, std::string> notes = notes_by_file(outcome.out, subs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(notes.count(c.name), 1u) << outcome.out;
    // A file's form has notes before the sharing note, and a file under
    // the ID the others share has that noted after it.
    std::string all = notes[c.name];
    const std::string shared = "; ID used by several files";
    if (all.size() >= shared.size() &&
        all.compare(all.size() - shared.size(), shared.size(), shared) == 0) {
      all.resize(all.size() - shared.size());
    }
    const auto at = all.find("passes phase");
    EXPECT_EQ(at == std::string::npos ? "" : all.substr(at), c.note) << all;
  }
}

// The notes of a key handed in under another ID, for a roster of abc,
// zorb0042 and q, worked out from what the program passes of each phase's
// answer after an ID's own answers to the phases before it: abc's answers
// to phases 2 and 4 pass under q too, q's to phases 2 and 4 under abc, the
// others under their owner alone; zorb0042 passes none of either, and the
// off-roster ID stranger phase 2 of each. Under zorb0042 a key gains all
// seven phases, 3 * (1/3)^5 * (2/3)^2 = 1/182.25 of an ID by chance, 1 in
// 546.75; under stranger, phase 2 its own, 3 * (1/3)^5 * 2/3 = 1/121.5, 1
// in 364.5.
const char kCopyNote[] =
    "passes phases 1-7 under roster ID abc (none under its own ID); phases "
    "1-7 gained; by chance about 1 in 550 roster IDs would accept these "
    "answers (the roster has 3)";
const char kCopyOfQNote[] =
    "passes phases 1-7 under roster ID q (none under its own ID); phases "
    "1-7 gained; by chance about 1 in 550 roster IDs would accept these "
    "answers (the roster has 3)";
const char kStrangersCopyNote[] =
    "passes phases 1-7 under roster ID abc (phase 2 under its own ID); "
    "phases 1 and 3-7 gained; by chance about 1 in 360 roster IDs would "
    "accept these answers (the roster has 3)";
const char kStrangersCopyOfQNote[] =
    "passes phases 1-7 under roster ID q (phase 2 under its own ID); "
    "phases 1 and 3-7 gained; by chance about 1 in 360 roster IDs would "
    "accept these answers (the roster has 3)";

// The same notes whether the games run in worker processes or, when none
// can start, in the grader itself.
TEST(Sharing, WorkersAndTheGraderAgree) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  write_file(dir + "/roster", "abc\nzorb0042\nq\n");
  grade::Roster roster;
  std::string error;
  ASSERT_TRUE(grade::load_roster({dir + "/roster"}, "", roster, error))
      << error;
  std::vector<grade::Row> rows;
  for (int n = 0; n < 40; ++n) {
    std::vector<std::string> lines = lines_of(key_of(n % 2 ? "abc" : "q"));
    lines[0] = n % 4 < 2 ? "zorb0042" : "stranger";
    grade::Row row;
    row.path = dir + "/" + std::to_string(n);
    row.user_id = n % 4 < 2 ? "ZORB0042" : "STRANGER";
    write_file(row.path, joined(lines));
    ASSERT_EQ(staff::find_place(row.path, row.place), 0);
    rows.push_back(row);
  }
  auto by_workers = rows;
  grade::check_roster(roster, rows, {});
  grade::RosterCheck eight;
  eight.jobs = 8;
  grade::check_roster(roster, by_workers, eight);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    SCOPED_TRACE(n);
    const bool of_abc = n % 2 != 0;
    std::vector<std::string> want;
    if (n % 4 >= 2) {
      want = {"ID not on the roster",
              of_abc ? kStrangersCopyNote : kStrangersCopyOfQNote};
    } else {
      want = {of_abc ? kCopyNote : kCopyOfQNote};
    }
    EXPECT_EQ(rows[n].notes, want);
    EXPECT_EQ(by_workers[n].notes, want);
  }
}

// Rows of files that zorb0042 handed in with abc's answers, as the batch
// leaves them, for a roster of abc, zorb0042 and q; each file is the key
// with `padding[n]` blank lines after it.
struct Copies {
  grade::Roster roster;
  std::vector<grade::Row> rows;
  std::string dir;
  explicit Copies(const std::vector<std::size_t>& padding) {
    dir = make_temp_dir();
    write_file(dir + "/roster", "abc\nzorb0042\nq\n");
    std::string error;
    EXPECT_TRUE(grade::load_roster({dir + "/roster"}, "", roster, error));
    std::string copy = key_of("abc");
    copy.replace(0, 3, "zorb0042");
    for (std::size_t n = 0; n < padding.size(); ++n) {
      grade::Row row;
      row.path = dir + "/" + std::to_string(n);
      row.user_id = "ZORB0042";
      write_file(row.path, copy + std::string(padding[n], '\n'));
      EXPECT_EQ(staff::find_place(row.path, row.place), 0);
      rows.push_back(row);
    }
  }
  ~Copies() { remove_tree(dir); }
};

// Each file is a task of its own: a worker that dies costs the file it
// was checking, which says so, and the status; the others are checked.
// A file is checked whatever its padding, up to the size limit.
TEST(Sharing, EachFileIsATaskOfItsOwn) {
  const std::size_t mib = std::size_t{1} << 20;
  Copies copies({0, 900000, mib, 0, 0, 0, 0, 0});
  grade::RosterCheck check;
  check.jobs = 2;
  check.before_file = [](std::size_t row) {
    if (row == 3) {
      raise(SIGKILL);
    }
  };
  const grade::RosterCheckResult result =
      grade::check_roster(copies.roster, copies.rows, check);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.failed_workers, 1u);
  for (std::size_t n = 0; n < copies.rows.size(); ++n) {
    SCOPED_TRACE(n);
    const grade::Row& row = copies.rows[n];
    const std::string want =
        n == 2   ? "not checked against the roster: larger than 1 MiB"
        : n == 3 ? "not checked against the roster: its worker failed"
                 : kCopyNote;
    EXPECT_EQ(row.notes, std::vector<std::string>{want});
    EXPECT_EQ(row.unchecked, n == 3);
  }
}

// A file's check ends at its time limit, and says so.
TEST(Sharing, EachFileHasATimeLimit) {
  for (const unsigned jobs : {0u, 2u}) {
    SCOPED_TRACE(jobs);
    Copies copies({0, 0, 0});
    grade::RosterCheck check;
    check.jobs = jobs;
    check.file_limit = std::chrono::milliseconds(0);
    grade::check_roster(copies.roster, copies.rows, check);
    for (const grade::Row& row : copies.rows) {
      EXPECT_EQ(row.notes,
                std::vector<std::string>{
                    "roster check stopped at its limit of 0 s per file"});
      EXPECT_FALSE(row.unchecked);
    }
  }
}

// Once the stop descriptor polls readable, the workers are ended at once,
// however long their games would take, and nothing is noted.
TEST(Sharing, AnInterruptEndsTheWorkers) {
  Copies copies({0, 0, 0, 0});
  const int stop = eventfd(0, EFD_CLOEXEC);
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  grade::RosterCheck check;
  check.jobs = 2;
  check.stop_fd = stop;
  // The worker given row 1 calls for the stop, then never ends by itself.
  check.before_file = [&](std::size_t row) {
    if (row == 1) {
      const pid_t self = getpid();
      EXPECT_EQ(write(pids[1], &self, sizeof self), ssize_t{sizeof self});
      const std::uint64_t one = 1;
      EXPECT_EQ(write(stop, &one, sizeof one), ssize_t{sizeof one});
      for (;;) {
        pause();
      }
    }
  };
  const grade::RosterCheckResult result =
      grade::check_roster(copies.roster, copies.rows, check);
  EXPECT_TRUE(result.stopped);
  pid_t worker = 0;
  ASSERT_EQ(read(pids[0], &worker, sizeof worker), ssize_t{sizeof worker});
  EXPECT_EQ(kill(worker, 0), -1);  // ended and reaped
  EXPECT_EQ(errno, ESRCH);
  for (const grade::Row& row : copies.rows) {
    EXPECT_EQ(row.notes, std::vector<std::string>{});
  }
  close(pids[0]);
  close(pids[1]);
  close(stop);
}

// A byte-order mark before the ID is read by the program as part of it,
// so the file fails as a stranger's; that it passes under the ID it spells
// is its own puzzle, not another's answers.
TEST(Sharing, AMarkBeforeTheIdIsNoEvidence) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  write_file(dir + "/roster", "abc\nzorb0042\nq\n");
  grade::Roster roster;
  std::string error;
  ASSERT_TRUE(grade::load_roster({dir + "/roster"}, "", roster, error))
      << error;
  // The same answers under an ID off the roster, with no mark, are abc's.
  grade::Row plain;
  plain.path = dir + "/plain";
  plain.user_id = "STRANGER";
  std::string copy = key_of("abc");
  copy.replace(0, 3, "stranger");
  write_file(plain.path, copy);
  ASSERT_EQ(staff::find_place(plain.path, plain.place), 0);
  grade::Row marked;
  marked.path = dir + "/marked";
  marked.user_id =
      "\xEF\xBB\xBF"
      "ABC__";
  write_file(marked.path, "\xEF\xBB\xBF" + key_of("abc"));
  ASSERT_EQ(staff::find_place(marked.path, marked.place), 0);
  std::vector<grade::Row> rows = {plain, marked};
  grade::check_roster(roster, rows, {});
  EXPECT_EQ(rows[0].notes, (std::vector<std::string>{"ID not on the roster",
                                                     kStrangersCopyNote}));
  EXPECT_EQ(rows[1].notes, std::vector<std::string>{"ID not on the roster"});
}

}  // namespace
