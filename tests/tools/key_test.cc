// Runs quizmaze-key and checks its keys against the built program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "identity/setup.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::run;
using namespace tools_test;

std::string results_line(const std::string& out) {
  const auto at = out.rfind("\nRESULTS: ");
  return at == std::string::npos ? out : out.substr(at + 1);
}

// Random IDs of 1 to 8 non-blank bytes, high bytes included.
std::vector<std::string> random_ids(std::size_t count) {
  std::mt19937 random(4);
  std::uniform_int_distribution<int> length(1, 8);
  std::uniform_int_distribution<int> byte(33, 255);
  std::vector<std::string> ids;
  while (ids.size() < count) {
    std::string id;
    for (int n = length(random); n > 0; --n) {
      const int b = byte(random);
      id += static_cast<char>(b == 127 || b == 160 ? 'q' : b);
    }
    ids.push_back(id);
  }
  return ids;
}

const std::vector<std::string> kEdgeIds = {
    "abcdefgh",  // eight characters, lower case
    "12345678",  // eight digits
    "a_b_c",
    "___",
    "x",
    "_",
    "-dash",
    "#hash",
    "a/b%c",
    "it's",
    "abc\x80",  // fourth byte 128: negative exclusive or
    "abc\xff"
    "defg",         // fourth byte 255
    "abcdefg\x80",  // eighth byte 128
    "AAAAAAA\xc1",  // the most negative hash, left as it is
    "ABCDABCD",     // equal halves: hash 0
    "abcdABCD",     // equal once upper-cased
};

// Every ID's key scores full marks: 60 with the secret phase, 50 without.
TEST(Key, KeysPassForRandomAndEdgeIds) {
  std::vector<std::string> ids = kEdgeIds;
  const auto random = random_ids(1200);
  ids.insert(ids.end(), random.begin(), random.end());
  ASSERT_EQ(identity::hash_id("AAAAAAA\xc1"), INT32_MIN);
  for (const bool secret : {true, false}) {
    SCOPED_TRACE(secret ? "with secret" : "--no-secret");
    const TempFolder folder;
    const std::string& dir = folder.path();
    std::vector<std::string> argv = {"--out", dir};
    if (!secret) {
      argv.push_back("--no-secret");
    }
    argv.push_back("--");
    argv.insert(argv.end(), ids.begin(), ids.end());
    const auto outcome = run(kKey, argv);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      paths.push_back(entry.path());
    }
    // IDs that normalise alike share one file.
    std::set<std::string> normalised;
    for (std::string id : ids) {
      id.resize(8, '\0');
      identity::normalise_id(id.data());
      normalised.insert(id.c_str());
    }
    EXPECT_EQ(paths.size(), normalised.size());
    const std::string want =
        secret ? "RESULTS: 60 / 40 points\n" : "RESULTS: 50 / 40 points\n";
    const auto outs = run_all(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(results_line(outs[i].out), want) << read_file(paths[i]);
      EXPECT_EQ(outs[i].err, "");
      EXPECT_EQ(outs[i].status, 0);
    }
  }
}

TEST(Key, OneIdGoesToStandardOutput) {
  const auto outcome = run(kKey, {"zorb0042"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, read_file(std::string(QUIZMAZE_SOURCE_DIR) +
                                   "/examples/answers.txt"));
  EXPECT_EQ(outcome.err, "");
  const auto plain = run(kKey, {"--no-secret", "abc"});
  EXPECT_EQ(plain.out,
            "abc\n"
            "Time is an illusion. Lunchtime doubly so. Core dumps triply.\n"
            "39 40\n711\n0 1 2 3\n69\nNf]iad\\r\n4 5 0 3 1 3\n2\n");
}

TEST(Key, ReportsEachUnusableIdAndGoesOn) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  write_file(dir + "/roster",
             "# class of 2024\n\nabc\r\n  zorb0042  \ntoolong123\n"
             "\x1b]0;x\x07toolong\n\x1b[2Jab\n\x1b[2JAB\n");
  const auto outcome = run(kKey, {"--out", dir + "/keys", "--roster",
                                  dir + "/roster", "", "a b", "a/b"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "quizmaze-key: " + dir +
                "/roster line 8: '\\x1B[2JAB' is the same ID as '\\x1B[2Jab' "
                "on line 7 (\\x1B[2JAB__): it is left out\n"
                "quizmaze-key: 'toolong123': longer than 8 characters: the "
                "program refuses it\n"
                "quizmaze-key: '\\x1B]0;x\\x07toolong': longer than 8 "
                "characters: the program refuses it\n"
                "quizmaze-key: '': empty: the answer file would start with the "
                "next answer\n"
                "quizmaze-key: 'a b': holds whitespace: the program would read "
                "it as two tokens\n");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/keys")) {
    names.insert(entry.path().filename());
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"ABC_____.txt", "ZORB0042.txt",
                                   "A%2FB_____.txt", "\x1b[2JAB__.txt"}));
}

TEST(Key, RosterFromStandardInput) {
  const auto outcome = run(
      "/bin/sh",
      {"-c", "printf '# one\\n\\nzorb0042\\n' | '" + kKey + "' --roster -"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.substr(0, 9), "zorb0042\n");
}

TEST(Key, ExplainLaysOutThePuzzle) {
  const auto outcome = run(kKey, {"--explain", "abc"});
  EXPECT_EQ(outcome.status, 0);
  for (const char* line : {
           "normalised   ABC_____\n",
           "hash         1842462\n",
           "node values  2 14 0 22 5 16 (nodes 0 to 5)\n",
           "phase 1      quote 22: Time is an illusion.",
           "phase 2      bound 39:",
           "phase 3      start 3\n",
           "code  8 (7v + 11) -> 711\n",
           "phase 4      characters ABC_ go to places 0 1 2 3\n",
           "phase 5      start 19: bits 1000101",
           "phase 6      shift 6: Nf]iad\\\\r maps to Triumph!\n",
           "phase 7      chain order 2 0 4 1 5 3 (start 2)\n",
           "             7: 4 5 0 3 1 3 2\n",
           "        secret: 1065353216\n",
       }) {
    EXPECT_NE(outcome.out.find(line), std::string::npos) << line;
  }
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename());
  }
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

// Keys are private, and a link planted where a key goes is replaced, its
// target left as it was.
TEST(Key, WritesPrivateFilesAndNeverFollowsALink) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  const mode_t old_umask = umask(022);
  std::filesystem::create_directory(dir + "/keys");
  write_file(dir + "/precious", "last year's grades\n");
  symlink((dir + "/precious").c_str(), (dir + "/keys/ABC_____.txt").c_str());
  const auto planted = run(kKey, {"--out", dir + "/keys", "abc"});
  const auto fresh = run(kKey, {"--out", dir + "/new", "abc", "zorb0042"});
  umask(old_umask);
  EXPECT_EQ(planted.status, 0) << planted.err;
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(read_file(dir + "/precious"), "last year's grades\n");
  const std::string key = dir + "/keys/ABC_____.txt";
  EXPECT_TRUE(S_ISREG(mode_of(key)));
  EXPECT_EQ(read_file(key), key_of("abc"));
  EXPECT_EQ(names_in(dir + "/keys"), std::set<std::string>{"ABC_____.txt"});
  // A folder the tool makes is private too; one that exists stays as it is.
  EXPECT_EQ(mode_of(dir + "/new") & 0777, 0700u);
  EXPECT_EQ(mode_of(dir + "/keys") & 0777, 0755u);
  for (const char* name :
       {"/keys/ABC_____.txt", "/new/ABC_____.txt", "/new/ZORB0042.txt"}) {
    EXPECT_EQ(mode_of(dir + name) & 0777, 0600u) << name;
  }
}

// With --out, --explain writes explanations beside the keys, never in
// their place.
TEST(Key, ExplainsIntoTheFolder) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  ASSERT_EQ(run(kKey, {"--out", dir, "abc"}).status, 0);
  const auto outcome = run(kKey, {"--explain", "--out", dir, "abc", "a/b"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(names_in(dir),
            (std::set<std::string>{"ABC_____.txt", "ABC_____.explain.txt",
                                   "A%2FB_____.explain.txt"}));
  EXPECT_EQ(read_file(dir + "/ABC_____.explain.txt"),
            run(kKey, {"--explain", "abc"}).out);
  EXPECT_EQ(read_file(dir + "/ABC_____.txt"), key_of("abc"));
}

// Ctrl-C in a long run: every key under its final name is whole, nothing
// half-written is left, and the run says how far it got.
TEST(Key, InterruptedRunLeavesOnlyWholeKeys) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  std::string roster;
  const int count = 100000;
  for (int n = 0; n < count; ++n) {
    roster += 's';
    roster += std::to_string(1000000 + n);
    roster += '\n';
  }
  write_file(dir + "/roster", roster);
  testing_support::Child child(
      kKey, {kKey, "--roster", dir + "/roster", "--out", dir + "/keys"});
  // Interrupted once it is well under way.
  for (int wait = 0; wait < 1000; ++wait) {
    std::error_code error;
    if (std::filesystem::exists(dir + "/keys/S1000200.txt", error)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child.pid(), SIGINT);
  const auto outcome = child.finish();
  EXPECT_EQ(outcome.term_signal, SIGINT);
  const auto names = names_in(dir + "/keys");
  ASSERT_GT(names.size(), 200u);
  ASSERT_LT(names.size(), static_cast<std::size_t>(count)) << "not interrupted";
  EXPECT_EQ(outcome.err, "quizmaze-key: interrupted after " +
                             std::to_string(names.size()) + " of " +
                             std::to_string(count) + " IDs\n");
  for (const std::string& name : names) {
    std::string id(1, 's');
    id += name.substr(1, 7);
    ASSERT_EQ(read_file(dir + "/keys/" + name), key_of(id)) << name;
  }
}

TEST(Key, CommandLine) {
  expect_command_lines(
      kKey,
      {
          {{"--help"}, 0, "usage: quizmaze-key", ""},
          {{"--version"}, 0, "quizmaze-key 1.0.0\n", ""},
          {{}, 2, "", "quizmaze-key: no user ID given\n"},
          {{"--frobnicate", "abc"}, 2, "", "quizmaze-key: unknown option"},
          {{"abc", "--out"}, 2, "", "quizmaze-key: --out needs a value\n"},
          {{"--out", "", "abc"}, 2, "", "quizmaze-key: --out needs a value\n"},
          {{"--diagnose", ""},
           2,
           "",
           "quizmaze-key: --diagnose takes one file and no IDs\n"},
          {{"abc", "def"}, 2, "", "quizmaze-key: several IDs need --out DIR\n"},
          {{"--roster-column", "ID", "abc"},
           2,
           "",
           "quizmaze-key: --roster-column needs --roster\n"},
          // --collisions writes no keys: what it would ignore is refused.
          {{"--collisions", "--out", "keys", "abc"},
           2,
           "",
           "quizmaze-key: --collisions goes without --explain, --no-secret "
           "and --out\n"},
          {{"--explain", "--collisions", "abc"},
           2,
           "",
           "quizmaze-key: --collisions goes without"},
          {{"--roster", "/nonexistent"},
           2,
           "",
           "quizmaze-key: /nonexistent: No"},
      });
}

}  // namespace
