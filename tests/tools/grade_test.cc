// Runs quizmaze-grade on small batches.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "common/puzzle.h"
#include "grade/report.h"
#include "support/answer_file.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::program_path;
using testing_support::run;
using namespace tools_test;

// The abc key with its phase-3 answer wrong: 10 points.
std::string abc_failing_phase3() {
  std::string file = key_of("abc");
  file.replace(file.find("\n711\n"), 5, "\n712\n");
  return file;
}

std::size_t rows_in(const std::string& csv) {
  std::size_t lines = 0;
  for (std::size_t at = csv.find("\r\n"); at != std::string::npos;
       at = csv.find("\r\n", at + 1)) {
    ++lines;
  }
  return lines == 0 ? 0 : lines - 1;
}

// The ID numbered `n` after `letter`, built by appending: g++ 12 at -O3
// warns (-Wrestrict, falsely) of the insert that "s" + number makes.
std::string id_of(char letter, int n) {
  return std::string(1, letter).append(std::to_string(1000000 + n));
}

class GradeBatch : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    chmod(dir_.c_str(), 0755);  // for the runs as an unprivileged user
  }
  void TearDown() override {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(dir_)) {
      if (!entry.is_symlink()) {
        std::filesystem::permissions(entry.path(),
                                     std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
      }
    }
    remove_tree(dir_);
  }
  std::string add(const std::string& name, const std::string& text) {
    return write_file_in(dir_, name, text);
  }
  // A --program script: `body` after the shebang line.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = add(name, stand_in(body));
    chmod(path.c_str(), 0755);
    return path;
  }
  // files/x1000001 to x100000N, each the key of s100000N under its own ID,
  // and roster.txt with s1000001 to s100000M and the x IDs.
  void add_copies(int copies, int roster_size) {
    std::string roster;
    for (int n = 1; n <= roster_size; ++n) {
      roster += id_of('s', n) + "\n";
    }
    for (int n = 1; n <= copies; ++n) {
      const std::string id = id_of('x', n);
      std::string copy = key_of(id_of('s', n));
      copy.replace(0, copy.find('\n'), id);
      add("files/" + id, copy);
      roster += id + "\n";
    }
    add("roster.txt", roster);
  }
  std::string dir_;
};

// The command that runs a tool as a user whom file and process limits
// bind, empty if this is one already, or {"(none)"} when there is no way
// for that user to read `probe` and run the tools (tests then skip).
std::vector<std::string> unprivileged(const std::string& probe) {
  if (geteuid() != 0) {
    return {};
  }
  std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=nobody",
                                   "--regid=nogroup", "--clear-groups"};
  std::vector<std::string> test = {args.begin() + 1, args.end()};
  test.insert(test.end(), {"test", "-r", probe, "-a", "-x", kGrade, "-a", "-x",
                           program_path()});
  if (access(args[0].c_str(), X_OK) != 0 || run(args[0], test).status != 0) {
    return {"(none)"};
  }
  return args;
}

// Runs `tool` with `args`, with the command `prefix` before it if any.
testing_support::Outcome run_with(const std::vector<std::string>& prefix,
                                  const std::string& tool,
                                  std::vector<std::string> args) {
  if (prefix.empty()) {
    return run(tool, args);
  }
  args.insert(args.begin(), tool);
  args.insert(args.begin(), prefix.begin() + 1, prefix.end());
  return run(prefix[0], args);
}

TEST_F(GradeBatch, OneRowPerFileInPathOrder) {
  add("b/abc.txt", key_of("abc"));
  add("a/zorb.txt", key_of("zorb0042", false));
  add("a/deeper/phase3.txt", abc_failing_phase3());
  add("crlf.txt", "abc\r\nTime is an illusion.\r\n");
  add("bom.txt", "\xEF\xBB\xBFzorb0042\n");
  add("long.txt", "toolong123\n");
  add("empty.txt", "");
  add("binary.dat", std::string("\x01\x02\0\x03zz", 6));
  add("odd \"name\", too.txt", "zorb0042");
  const auto outcome =
      run(kGrade, {"--program", program_path(), "--jobs", "3", dir_});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string quote =
      "This is not the quote you're looking for. Move along.";
  const std::string d = dir_ + "/";
  EXPECT_EQ(
      outcome.out,
      "path,user_id,score,phases_passed,secret,failed_phase,"
      "failure_message,no_more_input_warnings,exit_status,outcome,notes\r\n" +
          d +
          "a/deeper/phase3.txt,ABC_____,10,2,no,3,\"Jump around, jump "
          "around, jump up jump up and get down!\",0,0,failed,ID used by "
          "several files\r\n" +
          d +
          "a/zorb.txt,ZORB0042,50,7,no,,,0,0,completed,ID used by several "
          "files\r\n" +
          d +
          "b/abc.txt,ABC_____,60,7,yes,,,0,0,completed,ID used by several "
          "files\r\n" +
          d + "binary.dat,\\x01\\x02______,0,0,no,1," + quote +
          ",1,0,failed,binary file\r\n" + d +
          "bom.txt,,0,0,no,,'\xEF\xBB\xBFzorb0042' is a userID and must "
          "be max 8 characters,0,1,refused,UTF-8 byte-order mark before the "
          "ID\r\n" +
          d + "crlf.txt,ABC_____,0,0,no,1," + quote +
          ",0,0,failed,CRLF line endings; ID used by several files\r\n" + d +
          "empty.txt,________,0,0,no,1," + quote +
          ",2,0,failed,empty file\r\n" + d +
          "long.txt,,0,0,no,,'toolong123' is a userID and must be max "
          "8 characters,0,1,refused,\r\n" +
          "\"" + d + "odd \"\"name\"\", too.txt\",ZORB0042,0,0,no,1," + quote +
          ",1,0,failed,no final newline; ID used by several files\r\n");
  // Standard error is no terminal: the summary alone, no progress bar.
  EXPECT_EQ(outcome.err.find('\r'), std::string::npos);
  for (const std::string& line : std::vector<std::string>{
           "graded 9 files: 2 completed, 5 failed, 2 refused, 0 timeout, 0 "
           "crashed, 0 io error\n",
           "score: mean 13.3, median 0 (out of 40)\n",
           "    0 | ######################################## 6\n",
           "   60 | #######                                  1\n",
           "passed: phase 1 3, phase 2 3, phase 3 2, phase 4 2, phase 5 2, "
           "phase 6 2, phase 7 2, secret 1\n",
           "user ID ABC_____ claimed by 3 files: " + d +
               "a/deeper/phase3.txt " + d + "b/abc.txt " + d + "crlf.txt\n",
       }) {
    EXPECT_NE(outcome.err.find(line), std::string::npos) << line;
  }
}

TEST_F(GradeBatch, TimeoutsCrashesAndMissingPaths) {
  const std::string hang = script("hang.sh", "exec sleep 30\n");
  const std::string crash = script("crash.sh", "kill -SEGV $$\n");
  const std::string answers = add("answers/one.txt", key_of("abc"));
  auto outcome = run(kGrade, {"--program", hang, "--timeout", "0.2", "--csv",
                              dir_ + "/out.csv", answers});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  const std::string csv = read_file(dir_ + "/out.csv");
  EXPECT_NE(csv.find(",0,0,no,,,0,,timeout,no result within 0.4 s run alone "
                     "(none within 0.2 s beside others)\r\n"),
            std::string::npos)
      << csv;
  outcome = run(kGrade, {"--program", crash, answers, dir_ + "/missing"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find(",0,,crashed,killed by signal 11 (SIGSEGV)\r\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(
      outcome.out.find(dir_ + "/missing,,,,,,,,,unreadable,No such file or "
                              "directory\r\n"),
      std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.err.find("unreadable " + dir_ +
                             "/missing: No such file or directory\n"),
            std::string::npos);
}

// An unreadable folder or file is a row of its own; the walk goes on.
TEST_F(GradeBatch, UnreadablePathsGetRowsAndTheWalkGoesOn) {
  add("subs/a/1.txt", key_of("abc"));
  add("subs/m/hidden.txt", key_of("abc"));
  add("subs/m2/x.txt", key_of("abc"));
  add("subs/secret.txt", key_of("abc"));
  add("subs/z/1.txt", key_of("zorb0042"));
  const auto prefix = unprivileged(dir_ + "/subs/a/1.txt");
  if (prefix == std::vector<std::string>{"(none)"}) {
    GTEST_SKIP() << "no way to run as a user whom permissions bind";
  }
  chmod((dir_ + "/subs/m").c_str(), 0);
  chmod((dir_ + "/subs/m2").c_str(), 0644);  // listed, not searchable
  chmod((dir_ + "/subs/secret.txt").c_str(), 0);
  const auto outcome =
      run_with(prefix, kGrade, {"--program", program_path(), dir_ + "/subs"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const std::string d = dir_ + "/subs/";
  EXPECT_EQ(row_of(outcome.out, d + "a/1.txt"),
            "ABC_____,60,7,yes,,,0,0,completed,");
  EXPECT_EQ(row_of(outcome.out, d + "m"),
            ",,,,,,,,unreadable,Permission denied");
  EXPECT_EQ(row_of(outcome.out, d + "m2/x.txt"),
            ",,,,,,,,unreadable,Permission denied");
  EXPECT_EQ(row_of(outcome.out, d + "secret.txt"),
            ",,,,,,,,unreadable,Permission denied");
  EXPECT_EQ(row_of(outcome.out, d + "z/1.txt"),
            "ZORB0042,60,7,yes,,,0,0,completed,");
  EXPECT_EQ(rows_in(outcome.out), 5u) << outcome.out;
  EXPECT_NE(outcome.err.find("not graded 3 paths: 3 unreadable\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("unreadable " + d + "m: Permission denied\n"),
            std::string::npos);
}

// A student folder that cannot be read is its student's row, not an
// absence: their file may well be in it.
TEST_F(GradeBatch, AnUnreadableStudentFolderIsNotAnAbsence) {
  add("roster.txt", "abc\nerin\nzorb0042\n");
  add("subs/abc/1.txt", key_of("abc"));
  add("subs/erin/1.txt", key_of("erin"));
  add("subs/zorb0042/1.txt", key_of("zorb0042"));
  const auto prefix = unprivileged(dir_ + "/subs/abc/1.txt");
  if (prefix == std::vector<std::string>{"(none)"}) {
    GTEST_SKIP() << "no way to run as a user whom permissions bind";
  }
  std::filesystem::create_directories(dir_ + "/out");
  chmod((dir_ + "/out").c_str(), 0777);
  chmod((dir_ + "/subs/erin").c_str(), 0);
  const auto outcome =
      run_with(prefix, kGrade,
               {"--program", program_path(), "--roster", dir_ + "/roster.txt",
                "--gradebook", dir_ + "/out/book.csv", dir_ + "/subs"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const std::string book = read_file(dir_ + "/out/book.csv");
  EXPECT_NE(book.find("\r\nerin,ERIN____,0,0.0," + dir_ +
                      "/subs/erin,1,folder unreadable; Permission denied\r\n"),
            std::string::npos)
      << book;
  EXPECT_NE(book.find("\r\nzorb0042,ZORB0042,60,150.0,"), std::string::npos);
}

// The check of a file's form needs a mended copy in TMPDIR: when it cannot
// be made, the row says the check was not made, and so does the status.
TEST_F(GradeBatch, AFormCheckThatCannotRunIsSaid) {
  // Blank lines after the answers: the mended copy is over 4 KiB, the key
  // the grader checks its program with is not.
  std::string crlf;
  for (const char c : key_of("abc") + std::string(6000, '\n')) {
    crlf += c == '\n' ? "\r\n" : std::string(1, c);
  }
  const std::string path = add("crlf.txt", crlf);
  const std::string not_a_folder = add("plain-file", "");
  const std::string checked =
      "CRLF line endings; would score 60 with its form fixed (CRLF line "
      "endings)";
  const struct {
    std::string tmpdir;
    std::string limit;  // of a file's size
    int status;
    std::string notes;
  } cases[] = {
      {dir_, "", 0, checked},
      // The mended copy needs no folder: it is made in memory.
      {dir_ + "/missing", "", 0, checked},
      {not_a_folder, "", 0, checked},
      // No file, in memory or not, may grow that large.
      {dir_, "--fsize=4096", 1,
       "CRLF line endings; form not checked: no mended copy run (File too "
       "large)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir + " " + c.limit);
    std::vector<std::string> args = {"-c", "trap '' XFSZ && exec \"$@\"", "sh",
                                     "/usr/bin/env", "TMPDIR=" + c.tmpdir};
    if (!c.limit.empty()) {
      args.insert(args.end(), {"/usr/bin/prlimit", c.limit, "--"});
    }
    args.insert(args.end(), {kGrade, "--program", program_path(), path});
    const auto outcome = run("/bin/sh", args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(row_of(outcome.out, path),
              "ABC_____,0,0,no,1,This is not the quote you're looking for. "
              "Move along.,0,0,failed," +
                  c.notes);
  }
}

// A run that times out may have been slowed by the machine's load: it is
// tried again, alone, with a longer limit, before the file is graded so.
TEST_F(GradeBatch, ATimeoutIsTriedAgainAlone) {
  const std::string log = dir_ + "/log";
  std::filesystem::create_directories(dir_ + "/marks");
  // Each file's first run hangs; the runs say when they start and end,
  // each file known by its ID (the program is given a descriptor, not a
  // name).
  const std::string slow_once =
      script("slow-once.sh",
             "id=$(head -n 1 \"$1\")\nmark=" + dir_ + "/marks/$id\n" +
                 "echo \"start $id\" >> " + log + "\n" +
                 "if [ -e \"$mark\" ]; then " + program_path() +
                 " \"$1\"; s=$?; else : > \"$mark\"; exec sleep 30; fi\n" +
                 "echo \"end $id\" >> " + log + "\nexit $s\n");
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    add(std::string("subs/") + name + ".txt", key_of(name));
  }
  const auto outcome = run(kGrade, {"--program", slow_once, "--jobs", "3",
                                    "--timeout", "0.5", dir_ + "/subs"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    EXPECT_EQ(row_of(outcome.out, dir_ + "/subs/" + name + ".txt"),
              std::string(1, static_cast<char>(std::toupper(*name))) +
                  "_______,60,7,yes,,,0,0,completed,");
  }
  // Every second start is the run alone: nothing else starts or ends until
  // it ends.
  std::vector<std::string> lines;
  const std::string text = read_file(log);
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    lines.push_back(text.substr(at, text.find('\n', at) - at));
  }
  std::set<std::string> started;
  std::size_t alone = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string path = lines[i].substr(lines[i].find(' ') + 1);
    if (lines[i].rfind("start ", 0) == 0 && !started.insert(path).second) {
      ++alone;
      ASSERT_LT(i + 1, lines.size()) << text;
      EXPECT_EQ(lines[i + 1], "end " + path) << text;
    }
  }
  EXPECT_EQ(alone, 5u) << text;
}

// An answer path that cannot be examined is no grade of the student's: one
// line for the platform's log, and status 2.
TEST_F(GradeBatch, ResultsJsonOfAPathThatCannotBeExamined) {
  add("locked/answers.txt", key_of("abc"));
  const auto prefix = unprivileged(kGrade);
  if (prefix == std::vector<std::string>{"(none)"}) {
    GTEST_SKIP() << "no way to run as a user whom permissions bind";
  }
  chmod((dir_ + "/locked").c_str(), 0600);
  const std::string long_path = dir_ + "/" + std::string(5000, 'a');
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {long_path, "File name too long"},
      {dir_ + "/locked/answers.txt", "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto outcome =
        run_with(prefix, kGrade,
                 {"--program", program_path(), "--results-json",
                  dir_ + "/results.json", c.path});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "quizmaze-grade: cannot examine " + c.path + ": " +
                               c.reason + "\n");
  }
}

// Links to files are listed where they point, never followed, named or met
// inside a folder; a file reached twice is graded once.
TEST_F(GradeBatch, EachFileOnceAndNoLinkFollowed) {
  add("subs/a.txt", key_of("abc"));
  add("keys/ZORB0042.txt", key_of("zorb0042"));
  add("subs/deeper/b.txt", key_of("q"));
  const std::string subs = dir_ + "/subs";
  symlink("../keys/ZORB0042.txt", (subs + "/to_key").c_str());
  symlink("a.txt", (subs + "/to_a").c_str());
  symlink("nowhere", (subs + "/broken").c_str());
  symlink("../keys", (subs + "/to_folder").c_str());
  link((subs + "/a.txt").c_str(), (subs + "/hard.txt").c_str());
  symlink("loop", (dir_ + "/loop").c_str());
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  // A folder named twice, one inside another and a file inside one: each
  // file is graded once, under one path.
  const auto outcome =
      run(kGrade, {"--program", program_path(), "subs", "./subs", "subs/deeper",
                   "subs/a.txt", dir_ + "/loop"});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string header = outcome.out.substr(0, outcome.out.find('\n') + 1);
  EXPECT_EQ(outcome.out,
            header + dir_ +
                "/loop,,,,,,,,,skipped,\"symbolic link to loop (broken), not "
                "followed\"\r\n"
                "subs/a.txt,ABC_____,60,7,yes,,,0,0,completed,\r\n"
                "subs/broken,,,,,,,,,skipped,\"symbolic link to nowhere "
                "(broken), not followed\"\r\n"
                "subs/deeper/b.txt,Q_______,60,7,yes,,,0,0,completed,\r\n"
                "subs/hard.txt,,,,,,,,,skipped,the same file as "
                "subs/a.txt\r\n"
                "subs/to_a,,,,,,,,,skipped,\"symbolic link to a.txt, not "
                "followed\"\r\n"
                "subs/to_folder,,,,,,,,,skipped,\"symbolic link to ../keys (a "
                "folder), not followed\"\r\n"
                "subs/to_key,,,,,,,,,skipped,\"symbolic link to "
                "../keys/ZORB0042.txt, not followed\"\r\n");
}

// The CSV is no submission: never graded, never written over one.
TEST_F(GradeBatch, TheCsvIsNeverGradedNorWrittenOverASubmission) {
  const std::string a = add("subs/a.txt", key_of("abc"));
  const std::string b = add("subs/b.txt", key_of("zorb0042"));
  const std::string csv = dir_ + "/subs/grades.csv";
  const std::string empty = dir_ + "/empty.txt";  // outside subs/
  for (std::size_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto outcome = run(
        kGrade, {"--program", program_path(), "--csv", csv, dir_ + "/subs"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string text = read_file(csv);
    EXPECT_EQ(row_of(text, a), "ABC_____,60,7,yes,,,0,0,completed,");
    // The second pass meets the first one's CSV and lists it as such.
    EXPECT_EQ(row_of(text, csv),
              pass == 0 ? "(no row)"
                        : ",,,,,,,,skipped,the grades file this run writes");
    EXPECT_EQ(rows_in(text), 2u + pass);
  }
  write_file(empty, "");
  const std::string roster = add("roster.txt", "abc\n");
  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  const Refused cases[] = {
      {{"--csv", b, a}, b + " exists and is not a grades file"},
      {{"--csv", a, a}, a + " exists and is not a grades file"},
      {{"--csv", empty, empty}, empty + " is one of the files to grade"},
      {{"--csv", dir_ + "/subs", a}, dir_ + "/subs is not a regular file"},
      // Two outputs that are one file: the second would replace the first.
      {{"--csv", dir_ + "/out.csv", "--html", dir_ + "/out.csv", a},
       "--html and --csv name the same file"},
      {{"--csv", dir_ + "/out.csv", "--roster", roster, "--gradebook",
        dir_ + "/subs/../out.csv", a},
       "--gradebook and --csv name the same file"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--program", program_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto outcome = run(kGrade, args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.substr(0, 16 + c.message.size()),
              "quizmaze-grade: " + c.message);
  }
  EXPECT_EQ(read_file(a), key_of("abc"));
  EXPECT_EQ(read_file(b), key_of("zorb0042"));
  EXPECT_EQ(read_file(empty), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/out.csv"));
}

// The review list and an autograder's results name students too: they are
// the owner's alone under any umask.
TEST_F(GradeBatch, ReviewAndResultsArePrivate) {
  const std::string a = add("subs/a.txt", key_of("abc"));
  const std::string roster = add("roster.txt", "abc\n");
  const mode_t old_umask = umask(022);
  const auto batch =
      run(kGrade, {"--program", program_path(), "--roster", roster, "--review",
                   dir_ + "/review.csv", dir_ + "/subs"});
  const auto one = run(kGrade, {"--program", program_path(), "--results-json",
                                dir_ + "/results.json", a});
  umask(old_umask);
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(one.status, 0) << one.err;
  for (const char* name : {"/review.csv", "/results.json"}) {
    struct stat status = {};
    ASSERT_EQ(stat((dir_ + name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
  }
}

// Ctrl-C, a hang-up or a termination request while runs are under way:
// the old CSV stays, the runs' groups end, the tool ends by the signal.
TEST_F(GradeBatch, AnInterruptedRunKeepsTheOldCsv) {
  const std::string pids = dir_ + "/pids/";
  const std::string hang =
      script("hang.sh", "sleep 30 &\necho $! >'" + pids + "'$$\nwait\n");
  const std::string old = grade::csv_header() + "last,week,s,grades\r\n";
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const std::string csv = add("out/grades.csv", old);
    std::vector<std::string> args = {kGrade, "--program", hang, "--jobs",
                                     "2",    "--csv",     csv};
    for (const char* name : {"1", "2", "3"}) {
      args.push_back(add("answers/" + std::string(name), key_of("abc")));
    }
    std::filesystem::remove_all(pids);
    std::filesystem::create_directory(pids);
    testing_support::Child grader(kGrade, args);
    std::vector<pid_t> started;
    for (int i = 0; i < 200 && started.size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      started.clear();
      for (const auto& entry : std::filesystem::directory_iterator(pids)) {
        const std::string pid = read_file(entry.path());
        if (!pid.empty() && pid.back() == '\n') {
          started.push_back(std::stoi(pid));
        }
      }
    }
    ASSERT_EQ(started.size(), 2u);
    kill(grader.pid(), signal_number);
    const auto outcome = grader.finish();
    EXPECT_EQ(outcome.term_signal, signal_number);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "quizmaze-grade: interrupted after 0 of 3 files\n");
    EXPECT_EQ(read_file(csv), old);
    // Nothing left beside it: the temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/out"),
                            std::filesystem::directory_iterator()),
              1);
    for (const pid_t pid : started) {
      EXPECT_TRUE(ends_soon(pid)) << pid;
    }
  }
}

// A signal the caller left ignored stays ignored: a class graded under
// nohup survives the hangup, and one graded in a script's background job
// the SIGINT meant for the script.
TEST_F(GradeBatch, ASignalTheCallerIgnoresInterruptsNothing) {
  const std::string marks = dir_ + "/marks/";
  std::filesystem::create_directory(marks);
  const std::string slow =
      script("slow.sh", ": >'" + marks + "'$$\nsleep 1\nexec " +
                            program_path() + " \"$1\"\n");
  const std::string start =
      "import os, signal, sys\n"
      "signal.signal(signal.SIGHUP, signal.SIG_IGN)\n"
      "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
      "os.execv(sys.argv[1], sys.argv[1:])\n";
  std::vector<std::string> args = {"/usr/bin/python3", "-c", start,    kGrade,
                                   "--program",        slow, "--jobs", "1"};
  const std::string a = add("answers/a", key_of("a"));
  const std::string b = add("answers/b", key_of("b"));
  args.insert(args.end(), {a, b});
  testing_support::Child grader("/usr/bin/python3", args);
  for (int i = 0; i < 200 && std::filesystem::is_empty(marks); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_FALSE(std::filesystem::is_empty(marks));
  kill(grader.pid(), SIGHUP);
  kill(grader.pid(), SIGINT);
  const auto outcome = grader.finish();
  EXPECT_EQ(outcome.term_signal, 0);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(row_of(outcome.out, a), "A_______,60,7,yes,,,0,0,completed,");
  EXPECT_EQ(row_of(outcome.out, b), "B_______,60,7,yes,,,0,0,completed,");
}

// The processes whose parent is `parent` and whose name is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // "pid (name) state ppid ..."
    const std::string stat = read_file(entry.path().string() + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos ||
        stat.size() < close + 4) {
      continue;
    }
    if (stat.substr(open + 1, close - open - 1) == name &&
        std::atoi(stat.c_str() + close + 4) == parent) {
      found.push_back(std::stoi(pid));
    }
  }
  return found;
}

// An interrupt during the roster check stops it at once: its workers end,
// nothing is written and the tool ends by the signal.
TEST_F(GradeBatch, AnInterruptStopsTheRosterCheck) {
  // 16 whole copies weighed against a roster of 20,000: seconds of games
  // for each file.
  add_copies(16, 20000);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    testing_support::Child grader(
        kGrade,
        {kGrade, "--program", program_path(), "--jobs", "2", "--roster",
         dir_ + "/roster.txt", "--csv", dir_ + "/grades.csv", dir_ + "/files"});
    std::vector<pid_t> workers;
    for (int i = 0; i < 400 && workers.size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      workers = children_named(grader.pid(), "quizmaze-grade");
    }
    ASSERT_EQ(workers.size(), 2u);
    kill(grader.pid(), signal_number);
    const auto outcome = grader.finish();
    EXPECT_EQ(outcome.term_signal, signal_number);
    EXPECT_NE(outcome.err.find("interrupted after 16 of 16 files\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/grades.csv"));
    for (const pid_t pid : workers) {
      EXPECT_TRUE(ends_soon(pid)) << pid;
    }
  }
}

// Nor does a hangup under nohup end the roster check's workers.
TEST_F(GradeBatch, AHangupTheCallerIgnoresEndsNoRosterCheck) {
  // Copies weighed against a roster of 90,000: a second or so of games.
  add_copies(8, 90000);
  const std::string start =
      "import os, signal, sys\n"
      "signal.signal(signal.SIGHUP, signal.SIG_IGN)\n"
      "os.execv(sys.argv[1], sys.argv[1:])\n";
  testing_support::Child grader(
      "/usr/bin/python3",
      {"/usr/bin/python3", "-c", start, kGrade, "--program", program_path(),
       "--jobs", "2", "--roster", dir_ + "/roster.txt", dir_ + "/files"});
  std::vector<pid_t> workers;
  for (int i = 0; i < 400 && workers.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    workers = children_named(grader.pid(), "quizmaze-grade");
  }
  ASSERT_EQ(workers.size(), 2u);
  // As a hangup reaches the whole job.
  for (const pid_t pid : workers) {
    kill(pid, SIGHUP);
  }
  kill(grader.pid(), SIGHUP);
  const auto outcome = grader.finish();
  EXPECT_EQ(outcome.term_signal, 0);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err.find("workers failed"), std::string::npos)
      << outcome.err;
  for (int n = 1; n <= 8; ++n) {
    const std::string row =
        row_of(outcome.out, dir_ + "/files/" + id_of('x', n));
    EXPECT_EQ(row.rfind(id_of('X', n) + ",0,0,no,1,", 0), 0u) << row;
    EXPECT_EQ(row.find("not checked"), std::string::npos) << row;
  }
}

// A run ends when its program does; whatever it started ends with it.
TEST_F(GradeBatch, ARunEndsWithItsProgramAndTakesItsGroupAlong) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // the row after the path
  };
  const std::string pid_file = dir_ + "/job.pid";
  const std::string job = "sleep 30 &\necho $! >'" + pid_file + "'\n";
  const Case cases[] = {
      // A job left behind holds the output open: the run ended anyway.
      {"leaves_a_job", job + "exec " + program_path() + " \"$1\"\n",
       "ABC_____,60,7,yes,,,0,0,completed,"},
      // The program never ends: only then is it a timeout.
      {"hangs", job + "wait\n",
       ",0,0,no,,,0,,timeout,no result within 4 s run alone (none within 2 "
       "s beside others)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answers =
        add(std::string("answers/") + c.name, key_of("abc"));
    const std::string program = script(std::string(c.name) + ".sh", c.body);
    unlink(pid_file.c_str());
    const auto outcome =
        run(kGrade, {"--program", program, "--timeout", "2", answers});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(row_of(outcome.out, answers), c.want);
    const std::string pid = read_file(pid_file);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(ends_soon(std::stoi(pid)));
  }
}

// A run starts as it would from a fresh shell, whatever the tool was
// started with: no signal ignored, none blocked. SIGCHLD ignored would
// also have the kernel reap each run before the tool saw how it ended.
TEST_F(GradeBatch, WhatTheCallerIgnoresOrBlocksReachesNoRun) {
  const std::string answers = add("answers/a.txt", key_of("abc"));
  // Exits 99 unless it starts clean.
  const std::string program = script(
      "clean-start.sh",
      "while read -r key value; do\n"
      "  case $key in SigIgn:|SigBlk:) [ \"$value\" = 0000000000000000 ] || "
      "exit 99;; esac\n"
      "done </proc/$$/status\nexec " +
          program_path() + " \"$1\"\n");
  const std::string start =
      "import os, signal, sys\n"
      "for number in signal.SIGUSR1, signal.SIGTERM, signal.SIGCHLD:\n"
      "  signal.signal(number, signal.SIG_IGN)\n"
      "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR2})\n"
      "os.execv(sys.argv[1], sys.argv[1:])\n";
  auto outcome = run("/usr/bin/python3", {"-c", start, kGrade, "--program",
                                          program, "--timeout", "2", answers});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(row_of(outcome.out, answers), "ABC_____,60,7,yes,,,0,0,completed,");
  outcome = run("/usr/bin/python3", {"-c", start, kKey, "--diagnose", answers,
                                     "--program", program, "--timeout", "2"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("\nResult       every phase passes, the secret "
                             "phase too: 60 / 40 points\n"),
            std::string::npos)
      << outcome.out;
}

// Too few descriptors or processes for the jobs asked for: the batch still
// ends, with fewer jobs, and runs that could not start are rows of their
// own, never the student's fault.
TEST_F(GradeBatch, ResourceShortagesAreNotTheStudentsFault) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(add("subs/" + std::to_string(i), key_of("abc")));
  }
  auto outcome = run("/usr/bin/prlimit",
                     {"--nofile=64", "--", kGrade, "--program", program_path(),
                      "--jobs", "200", dir_ + "/subs"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("quizmaze-grade: running 6 jobs, not 200: the "
                             "limit of open files is 64\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("graded 40 files: 40 completed,"),
            std::string::npos);

  // No process may start: not even the check of the program, which is
  // then said before any row is written.
  const auto prefix = unprivileged(files[0]);
  if (prefix == std::vector<std::string>{"(none)"}) {
    GTEST_SKIP() << "no way to run as a user whom process limits bind";
  }
  // Leak checking at exit (sanitizer builds) starts a thread, which the
  // limit forbids: it is left out.
  outcome = run_with(
      prefix, "/usr/bin/env",
      {"ASAN_OPTIONS=detect_leaks=0", "/usr/bin/prlimit", "--nproc=1", "--",
       kGrade, "--program", program_path(), "--jobs", "4", files[0], files[1]});
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "quizmaze-grade: not grading with " + program_path() +
                             ": it cannot be started: Resource temporarily "
                             "unavailable\n");
  // Room for the grader and one more: the check's run, then one job
  // thread, and no run beside it.
  outcome = run_with(
      prefix, "/usr/bin/env",
      {"ASAN_OPTIONS=detect_leaks=0", "/usr/bin/prlimit", "--nproc=2", "--",
       kGrade, "--program", program_path(), "--jobs", "4", files[0], files[1]});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("quizmaze-grade: started 1 of 4 jobs: "),
            std::string::npos)
      << outcome.err;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(row_of(outcome.out, files[i]),
              ",,,,,,,,not run,cannot start the program: Resource "
              "temporarily unavailable");
  }
}

// With standard error closed, the CSV still holds the CSV alone; with
// standard output closed, the grades are not thrown away.
TEST_F(GradeBatch, ClosedStandardErrorKeepsTheCsvClean) {
  const std::string answers = add("answers.txt", key_of("abc"));
  const std::string csv = dir_ + "/grades.csv";
  const auto outcome =
      run("/bin/sh", {"-c",
                      "exec \"$0\" --program \"$1\" --csv \"$2\" \"$3\" "
                      "2>&-",
                      kGrade, program_path(), csv, answers});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(csv), grade::csv_header() + answers +
                                ",ABC_____,60,7,yes,,,0,0,completed,\r\n");
  // Nowhere for the CSV to go: said before any work.
  const auto closed =
      run("/bin/sh", {"-c", "exec \"$0\" \"$1\" >&-", kGrade, answers});
  EXPECT_EQ(closed.status, 2);
  EXPECT_EQ(closed.err,
            "quizmaze-grade: standard output is closed; use --csv FILE\n");
}

// Every way the built program ends, graded from its real transcripts.
TEST_F(GradeBatch, EveryEndingOfTheProgram) {
  std::string wrong_secret = key_of("abc");
  wrong_secret.replace(wrong_secret.rfind('\n', wrong_secret.size() - 2) + 1,
                       std::string::npos, "1\n");
  const std::string real = program_path();
  // Feeds the run its answers through a FIFO, sends it a termination
  // request once it sleeps waiting for the next one, then ends the
  // answers.
  const std::string signalled =
      "\"" + real +
      "\" \"$1\" & pid=$!\nexec 3>\"$1\"\ncat \"${0%.sh}.feed\" >&3\n"
      "sleep 0.2\nuntil grep -q '^State:.S' /proc/$pid/status; do sleep 0.05; "
      "done\nkill -TERM $pid\nsleep 0.2\nexec 3>&-\nwait $pid\n";
  const std::string all_but_secret =
      wrong_secret.substr(0, wrong_secret.size() - 2);
  struct Case {
    const char* name;
    std::string answers;
    std::string program;  // a script body; empty for the program itself
    std::string want;     // the row after the path
  };
  const Case cases[] = {
      {"all", key_of("abc"), "", "ABC_____,60,7,yes,,,0,0,completed,"},
      {"no_secret", key_of("abc", false), "",
       "ABC_____,50,7,no,,,0,0,completed,"},
      {"wrong_secret", wrong_secret, "",
       "ABC_____,50,7,failed,,There's only 1.0 way through this.,0,0,"
       "completed,"},
      {"phase3", abc_failing_phase3(), "",
       "ABC_____,10,2,no,3,\"Jump around, jump around, jump up jump up and "
       "get down!\",0,0,failed,"},
      {"too_long", "abcdefghi\n", "",
       ",0,0,no,,'abcdefghi' is a userID and must be max 8 characters,0,1,"
       "refused,"},
      // Fed through a FIFO (`answers` are what the script feeds).
      {"signal", "abc\n", signalled,
       "ABC_____,0,0,no,1,Fatal signal 15 (SIGTERM) received,0,0,failed,"
       "not a regular file"},
      // In the secret phase: the phase starts again and meets the end of
      // the answers.
      {"signal_in_secret", all_but_secret, signalled,
       "ABC_____,50,7,failed,,Fatal signal 15 (SIGTERM) received,1,0,"
       "completed,not a regular file"},
      {"cannot_write", key_of("abc"),
       "exec \"" + real + "\" \"$1\" >/dev/full\n",
       ",0,0,no,,,0,2,io error,quizmaze: cannot write the results: No space "
       "left on device"},
      // The program's own memory from address 0: a read error.
      {"/proc/self/mem", "", "",
       ",0,0,no,,,0,2,io error,quizmaze: cannot read the answer file: "
       "Input/output error; empty file"},
      {"killed", key_of("abc"), "kill -SEGV $$\n",
       ",0,0,no,,,0,,crashed,killed by signal 11 (SIGSEGV)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "/" + c.name;
    if (c.name[0] == '/') {
      path = c.name;
    } else if (c.program == signalled) {
      mkfifo(path.c_str(), 0600);
      add(std::string(c.name) + ".feed", c.answers);
    } else {
      path = add(c.name, c.answers);
    }
    const std::string program =
        c.program.empty() ? real
                          : script(std::string(c.name) + ".sh", c.program);
    const auto outcome = run(kGrade, {"--program", program, path});
    EXPECT_EQ(row_of(outcome.out, path), c.want) << outcome.err;
  }
}

TEST_F(GradeBatch, RosterFlagsStrangersAndSharedAnswers) {
  add("roster.txt", "# section 2\r\nabc\r\nzorb0042\r\n\r\nq\r\n");
  // zorb0042 handed in abc's answers: they pass 7 phases under abc, none
  // as zorb0042. abc's answers to phases 2 and 4 pass for q too, the others
  // for abc alone: 3 * (1/3)^5 * (2/3)^2 = 1/182.25 of an ID, 1 in 546.75,
  // would accept them all by chance.
  std::string shared = key_of("abc");
  shared.replace(0, 3, "zorb0042");
  add("files/shared.txt", shared);
  // q with abc's first two phases alone: at least 1/3 * 1/3 of the 3
  // would.
  std::string weak = abc_failing_phase3();
  weak.replace(0, 3, "q");
  add("files/weak.txt", weak);
  add("files/stranger.txt", key_of("nobody"));
  const auto outcome = run(kGrade, {"--program", program_path(), "--roster",
                                    dir_ + "/roster.txt", dir_ + "/files"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(
                ",failed,passes phases 1-7 under roster ID abc (none under "
                "its own ID); phases 1-7 gained; by chance about 1 in 550 "
                "roster IDs would accept these answers (the roster has 3)\r\n"),
            std::string::npos)
      << outcome.out;
  const std::string weak_row = row_of(outcome.out, dir_ + "/files/weak.txt");
  EXPECT_EQ(weak_row.substr(weak_row.size() - 8), ",failed,") << weak_row;
  EXPECT_NE(outcome.out.find(",completed,ID not on the roster\r\n"),
            std::string::npos);
}

// A short ID read with the mark before it is accepted, garbled: the mend
// note says why, and no roster is to blame.
TEST_F(GradeBatch, AnIdGarbledByAMarkIsNotOffTheRoster) {
  add("roster.txt", "ab\n");
  std::string marked = "\xEF\xBB\xBF";
  marked += key_of("ab");
  add("files/ab.txt", marked);
  const auto outcome = run(kGrade, {"--program", program_path(), "--roster",
                                    dir_ + "/roster.txt", dir_ + "/files"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string row = row_of(outcome.out, dir_ + "/files/ab.txt");
  EXPECT_TRUE(
      row.ends_with(",failed,UTF-8 byte-order mark before the ID; "
                    "would score 60 with its form fixed (byte-order "
                    "mark)"))
      << row;
}

TEST(Grade, CommandLine) {
  expect_command_lines(
      kGrade,
      {
          {{"--help"}, 0, "usage: quizmaze-grade", ""},
          {{"--version"}, 0, "quizmaze-grade 1.0.0\n", ""},
          {{}, 2, "", "quizmaze-grade: no answer file or folder given\n"},
          {{"--jobs", "0", "x"}, 2, "", "quizmaze-grade: --jobs wants"},
          {{"--timeout", "-1", "x"}, 2, "", "quizmaze-grade: --timeout wants"},
          {{"--bogus", "x"}, 2, "", "quizmaze-grade: unknown option --bogus\n"},
          {{"--mode", "999", "x"}, 2, "", "quizmaze-grade: --mode wants"},
          {{"--mode", "0", "x"}, 2, "", "quizmaze-grade: --mode wants"},
          {{"--html", "", "x"},
           2,
           "",
           "quizmaze-grade: --html needs a value\n"},
          {{"--roster", "", "x"},
           2,
           "",
           "quizmaze-grade: --roster needs a value\n"},
          {{"--program", "/nonexistent", "x"},
           2,
           "",
           "quizmaze-grade: cannot run /nonexistent: No such file"},
      });
}

// A name the system cannot look up is said in one line, as the system
// puts it, and the grader stops with the status of such faults, writing
// nothing: no exception text, and no interruption that never happened.
TEST(Grade, NamesThatCannotBeLookedUpAreOneLine) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  const std::string loop = dir + "/loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const std::string long_name = dir + "/" + std::string(300, 'a');
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {loop, "Too many levels of symbolic links"},
      {long_name, "File name too long"},
  };
  for (const auto& c : cases) {
    const auto outcome =
        run(kGrade, {"--program", program_path(), "--results-json",
                     dir + "/r.json", c.path});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "quizmaze-grade: cannot examine " + c.path + ": " +
                               c.reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/r.json"));
  }
}

// By default the grader runs the program installed beside it.
TEST(Grade, FindsTheProgramBesideIt) {
  const std::string path = testing_support::write_temp_file(key_of("zorb0042"));
  const auto outcome = run(kGrade, {path});
  unlink(path.c_str());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(",60,7,yes,"), std::string::npos);
}

TEST(GradeCsv, QuotesAndEscapes) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"caf\xC3\xA9 \xE2\xA0\x80", "caf\xC3\xA9 \xE2\xA0\x80"},  // valid
      {"\xFF\xC3", "\\xFF\\xC3"},                    // stray and cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"a\rb\x7F", "a\\x0Db\\x7F"},
      // One spelling per text: a byte and its escape stay apart.
      {"a\xE9", "a\\xE9"},
      {"a\\xE9", "a\\\\xE9"},
      // What a spreadsheet would run as a formula is quoted with a '.
      {"=1+2", "\"'=1+2\""},
      {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"'=1", "\"''=1\""},  // else the same cell as =1
      {"'abc' is", "'abc' is"},
      {"\r=1", "\\x0D=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    grade::Row row;
    row.path = c.text;
    const std::string line = grade::csv_line(row);
    EXPECT_EQ(line.substr(0, line.find(",,")), c.want);
  }
  // Every text cell is guarded; numbers are not.
  grade::Row row;
  row.path = "p";
  row.user_id = "-ABC____";
  row.score = -5;
  row.failure_message = "=HYPERLINK(x)";
  row.notes = {"+note"};
  EXPECT_EQ(grade::csv_line(row),
            "p,\"'-ABC____\",-5,0,no,,\"'=HYPERLINK(x)\",0,,failed,"
            "\"'+note\"\r\n");
}

}  // namespace
