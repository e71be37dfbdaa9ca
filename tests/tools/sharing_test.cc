// Holds the in-process game to the built program, and the grader's sharing
// flag to answers whose owner is known.

#include "grade/sharing.h"

#include <gtest/gtest.h>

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
  }
  return notes;
}

// A class of 400: honest wrong guesses are never flagged, nor is a
// quotation that many classmates share; a copied file is, naming its owner.
TEST(Sharing, FlagsEvidenceNotChance) {
  std::vector<std::string> roster;
  for (int n = 0; n < 400; ++n) {
    roster.push_back("st" + std::to_string(1000 + n));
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
  // Another's quotation and nothing else right: about 16 of the class
  // have each quotation.
  {
    const staff::Puzzle other = staff::derive_puzzle(roster[200]);
    std::size_t sharing = 0;
    for (const std::string& id : roster) {
      sharing += staff::derive_puzzle(id).quote_index == other.quote_index;
    }
    ASSERT_GT(sharing, 8u);
    std::vector<std::string> lines = lines_of(key_of(roster[200]));
    lines[0] = roster[300];
    lines[2] = "1 2";
    write_file(subs + "quote_only", joined(lines));
  }
  // st1350 handed in st1250's key under their own ID, and st1351 the same
  // key with its phase-5 answer wrong.
  std::vector<std::string> copied = lines_of(key_of(roster[250]));
  copied[0] = roster[350];
  write_file(subs + "copy_whole", joined(copied));
  copied[0] = roster[351];
  copied[5] = "0";
  write_file(subs + "copy_to_phase4", joined(copied));

  const auto outcome = run(kGrade, {"--program", program_path(), "--roster",
                                    dir + "/roster.txt", dir + "/subs"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::map<std::string, std::string> notes = notes_by_file(outcome.out, subs);
  EXPECT_EQ(notes.size(), 130u);
  EXPECT_EQ(notes["copy_whole"],
            "passes 7 of 7 phases under roster ID st1250 (0 under its own "
            "ID); 1 of 400 roster IDs accepts these answers");
  EXPECT_EQ(notes["copy_to_phase4"],
            "passes 4 of 7 phases under roster ID st1250 (0 under its own "
            "ID); 1 of 400 roster IDs accepts these answers");
  notes.erase("copy_whole");
  notes.erase("copy_to_phase4");
  for (const auto& [name, note] : notes) {
    EXPECT_EQ(note, "") << name;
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
    want.push_back("passes 5 of 7 phases under roster ID " +
                   std::string(n % 2 ? "abc" : "q") +
                   " (0 under its own ID); 1 of 3 roster IDs accepts these "
                   "answers");
    EXPECT_EQ(rows[n].notes, want) << n;
    EXPECT_EQ(by_workers[n].notes, want) << n;
  }
  remove_tree(dir);
}

}  // namespace
