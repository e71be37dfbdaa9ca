// Holds the in-process game to the built program, and the grader's sharing
// flag to answers whose owner is known.

#include "grade/sharing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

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
  const std::string dir = make_temp_dir();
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
  }
  // The variations reach every ending, from phase 1 to the secret phase.
  EXPECT_EQ(scores, (std::set<int>{0, 5, 10, 17, 25, 32, 40, 50, 60}));
  remove_tree(dir);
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
    const auto last = line.rfind(",failed,");
    notes[name] =
        last == std::string::npos ? "(not failed)" : line.substr(last + 8);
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

// How many of `roster` accept `owner`'s key answer to `phase` after their
// own answers before it, worked out from the puzzles by the phases' rules
// rather than by playing.
std::size_t accepting(const std::vector<staff::Puzzle>& roster,
                      const staff::Puzzle& owner, int phase) {
  std::size_t count = 0;
  for (const staff::Puzzle& y : roster) {
    bool accepts = false;
    switch (phase) {
      case 1:
        accepts = y.quote_index == owner.quote_index;
        break;
      case 2:  // the pair (bound, bound + 1)
        accepts = (owner.bound + 1) / 2 < y.bound && owner.bound >= y.bound;
        break;
      case 3:
        accepts = y.walk_values[4] == owner.walk_values[4];
        break;
      case 4: {
        std::int32_t row[4];
        staff::place_characters(y.normalised, owner.positions, row);
        accepts = std::is_sorted(row, row + 4);
        break;
      }
      case 5:  // only the bits its own trail reads
        accepts =
            (owner.trail_bits & ((1 << y.trail_length) - 1)) == y.trail_bits;
        break;
      case 6:
        accepts = y.shift == owner.shift;
        break;
      default: {
        accepts = true;
        for (int i = 0; i < 5; ++i) {
          accepts = accepts && y.node_values[owner.chain_order[i]] <=
                                   y.node_values[owner.chain_order[i + 1]];
        }
      }
    }
    count += accepts;
  }
  return count;
}

// The note for a file that passes phases 1 to `passes` under `owner`'s ID
// and none under its own, from the counts above; empty unless two of the
// phases are accepted by at most 3 roster IDs.
std::string note_for(const std::vector<staff::Puzzle>& roster,
                     const staff::Puzzle& owner, int passes) {
  std::vector<std::string> rare;
  std::size_t most = 0;
  for (int phase = 1; phase <= passes; ++phase) {
    const std::size_t count = accepting(roster, owner, phase);
    if (count <= 3) {
      rare.push_back(std::to_string(phase));
      most = std::max(most, count);
    }
  }
  if (rare.size() < 2) {
    return "";
  }
  std::string list;
  for (std::size_t i = 0; i < rare.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == rare.size() ? " and " : ", ") + rare[i];
  }
  return "passes " + std::to_string(passes) + " of 7 phases under roster ID " +
         owner.id + " (0 under its own ID); phases 1-" +
         std::to_string(passes) + " gained, " + std::to_string(rare.size()) +
         " of them (" + list + ") accepted by at most " + std::to_string(most) +
         " of " + std::to_string(roster.size()) + " roster IDs";
}

// A class of 400 whose IDs share their phase-4 answer: honest wrong
// guesses are never flagged, nor a chance match at phase 3 that brings
// phase 4 with it, nor a quotation many share; a copied file is, naming its
// owner, when two of the phases it gains are answers few IDs accept.
TEST(Sharing, FlagsEvidenceNotChance) {
  std::vector<std::string> roster;
  std::vector<staff::Puzzle> puzzles;
  for (int n = 0; n < 400; ++n) {
    roster.push_back("s000" + std::to_string(1000 + n));
    puzzles.push_back(staff::derive_puzzle(roster.back()));
  }
  std::mt19937 random(12);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const std::string dir = make_temp_dir();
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
  // that ID it passes phases 3 and 4, the second for free.
  std::map<std::string, std::string> want;
  // Its ID is one that hands in no other file.
  for (std::size_t a = 127; a < 200 && want.empty(); ++a) {
    for (std::size_t b = 0; b < puzzles.size(); ++b) {
      const staff::Puzzle& own = puzzles[a];
      const staff::Puzzle& other = puzzles[b];
      const std::int32_t first = std::max(own.bound, other.bound);
      if (a == b || own.quote_index != other.quote_index ||
          (first + 1) / 2 >= std::min(own.bound, other.bound) ||
          own.walk_values[4] == other.walk_values[4] ||
          accepting(puzzles, other, 3) > 3) {
        continue;
      }
      ASSERT_EQ(accepting(puzzles, other, 4), puzzles.size());
      std::vector<std::string> lines = lines_of(key_of(own.id));
      lines[2] = std::to_string(first) + " " + std::to_string(first + 1);
      lines[3] = std::to_string(other.walk_values[4]);
      lines[5] = "0";
      write_file(subs + "chance_phase3", joined(lines));
      want["chance_phase3"] = "";
      break;
    }
  }
  ASSERT_EQ(want.size(), 1u);
  // Another's quotation and nothing else right: about 16 of the class
  // have each quotation.
  {
    const staff::Puzzle& other = puzzles[200];
    ASSERT_GT(accepting(puzzles, other, 1), 8u);
    std::vector<std::string> lines = lines_of(key_of(roster[200]));
    lines[0] = roster[300];
    lines[2] = "1 2";
    write_file(subs + "quote_only", joined(lines));
    want["quote_only"] = "";
  }
  // s0001350 handed in s0001250's key under their own ID, and s0001351
  // the same key with its phase-6 answer wrong: phase 3's answer is the
  // only one of phases 1 to 5 that few IDs accept, so that is no case.
  const staff::Puzzle& owner = puzzles[250];
  ASSERT_NE(owner.quote_index, puzzles[350].quote_index);
  ASSERT_NE(owner.quote_index, puzzles[351].quote_index);
  want["copy_whole"] = note_for(puzzles, owner, 7);
  ASSERT_EQ(want["copy_whole"],
            "passes 7 of 7 phases under roster ID s0001250 (0 under its own "
            "ID); phases 1-7 gained, 2 of them (3 and 7) accepted by at most "
            "3 of 400 roster IDs");
  want["copy_to_phase5"] = note_for(puzzles, owner, 5);
  ASSERT_EQ(want["copy_to_phase5"], "");
  std::vector<std::string> copied = lines_of(key_of(roster[250], false));
  copied[0] = roster[350];
  write_file(subs + "copy_whole", joined(copied));
  copied[0] = roster[351];
  copied[6] = "wrong";
  write_file(subs + "copy_to_phase5", joined(copied));

  const auto outcome = run(kGrade, {"--program", program_path(), "--roster",
                                    dir + "/roster.txt", dir + "/subs"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::map<std::string, std::string> notes = notes_by_file(outcome.out, subs);
  EXPECT_EQ(notes.size(), 131u);
  for (const auto& [name, note] : notes) {
    EXPECT_EQ(note, want.count(name) ? want[name] : "") << name;
  }
  remove_tree(dir);
}

// The same notes whether the games run in worker processes or, when none
// can start, in the grader itself.
TEST(Sharing, WorkersAndTheGraderAgree) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/roster", "abc\nzorb0042\nq\n");
  grade::Roster roster;
  std::string error;
  ASSERT_TRUE(grade::load_roster(dir + "/roster", "", roster, error)) << error;
  std::vector<grade::Row> rows;
  for (int n = 0; n < 40; ++n) {
    std::vector<std::string> lines = lines_of(key_of(n % 2 ? "abc" : "q"));
    lines[0] = n % 4 < 2 ? "zorb0042" : "stranger";
    lines[6] = "wrong";
    grade::Row row;
    row.path = dir + "/" + std::to_string(n);
    row.user_id = n % 4 < 2 ? "ZORB0042" : "STRANGER";
    write_file(row.path, joined(lines));
    rows.push_back(row);
  }
  auto by_workers = rows;
  grade::check_roster(roster, rows, 0);
  grade::check_roster(roster, by_workers, 8);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    std::vector<std::string> want;
    if (n % 4 >= 2) {
      want.push_back("ID not on the roster");
    }
    // abc's and q's answers to phases 2 and 4 pass for both; each other
    // answer for its owner alone.
    want.push_back("passes 5 of 7 phases under roster ID " +
                   std::string(n % 2 ? "abc" : "q") +
                   " (0 under its own ID); phases 1-5 gained, 5 of them (1, "
                   "2, 3, 4 and 5) accepted by at most 2 of 3 roster IDs");
    EXPECT_EQ(rows[n].notes, want) << n;
    EXPECT_EQ(by_workers[n].notes, want) << n;
  }
  remove_tree(dir);
}

}  // namespace
