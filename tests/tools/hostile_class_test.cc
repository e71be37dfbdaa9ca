// The grader and the key tool against a class that attacks them: links
// named or swapped in, a program planted in the folder graded, a wrong
// program, grades others could read, a tool killed outright, names that
// drive the terminal, a disk that takes only part of the outputs.

#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "common/emulator.h"
#include "grade/batch.h"
#include "grade/report.h"
#include "grade/walk.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::program_path;
using testing_support::run;
using namespace tools_test;

// The key of `id` with its phase-3 answer wrong: 10 points.
std::string failing(const std::string& id) {
  std::string file = key_of(id);
  std::size_t line3 = 0;
  for (int line = 0; line < 3; ++line) {
    line3 = file.find('\n', line3) + 1;
  }
  // One character, not a string: g++ 12 at -O3 warns (-Wrestrict,
  // falsely) of inserting a literal.
  file.insert(line3, 1, '9');
  return file;
}

// The names in `folder`, sorted.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = read_file(entry.path().string() + "/stat");
    const auto end = stat.rfind(')');
    int parent = 0;
    if (end != std::string::npos &&
        std::sscanf(stat.c_str() + end + 1, " %*c %d", &parent) == 1 &&
        parent == pid) {
      children.push_back(std::stoi(name));
    }
  }
  return children;
}

// Waits up to `seconds` for `test` to hold.
template <typename Test>
bool soon(Test test, int seconds = 10) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (test()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return test();
}

class HostileClass : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    chmod(dir_.c_str(), 0755);
  }
  void TearDown() override { remove_tree(dir_); }
  std::string add(const std::string& name, const std::string& text) {
    return write_file_in(dir_, name, text);
  }
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = add(name, stand_in(body));
    chmod(path.c_str(), 0755);
    return path;
  }
  // Runs `tool` with `args` in the test's folder.
  testing_support::Outcome run_here(const std::string& tool,
                                    const std::vector<std::string>& args) {
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    auto outcome = run(tool, args);
    std::filesystem::current_path(cwd);
    return outcome;
  }
  std::string dir_;
};

// subs/*/answers.txt names each student's file: one that is a link to a
// key, or to a private file, is listed where it points and never read.
TEST_F(HostileClass, ANamedLinkIsListedNotFollowed) {
  add("subs/alice/answers.txt", failing("alice"));
  add("keys/CAROL___.txt", key_of("carol"));
  add("private.txt", "db_password=hunter2\n");
  std::filesystem::create_directories(dir_ + "/subs/carol");
  symlink("../../keys/CAROL___.txt",
          (dir_ + "/subs/carol/answers.txt").c_str());
  std::filesystem::create_directories(dir_ + "/subs/mallory");
  symlink("../../private.txt", (dir_ + "/subs/mallory/answers.txt").c_str());
  auto outcome =
      run_here(kGrade, {"--program", program_path(), "subs/alice/answers.txt",
                        "subs/carol/answers.txt", "subs/mallory/answers.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(row_of(outcome.out, "subs/alice/answers.txt").substr(0, 15),
            "ALICE___,10,2,n");
  EXPECT_EQ(row_of(outcome.out, "subs/carol/answers.txt"),
            ",,,,,,,,skipped,\"symbolic link to ../../keys/CAROL___.txt, not "
            "followed\"");
  EXPECT_EQ(row_of(outcome.out, "subs/mallory/answers.txt"),
            ",,,,,,,,skipped,\"symbolic link to ../../private.txt, not "
            "followed\"");
  // The autograder's results, shown to the student, hold nothing of it.
  outcome = run_here(kGrade, {"--program", program_path(), "--results-json",
                              "results.json", "subs/mallory/answers.txt"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string json = read_file(dir_ + "/results.json");
  EXPECT_NE(json.find("\"score\": 0,"), std::string::npos) << json;
  for (const std::string& text : {json, outcome.out, outcome.err}) {
    EXPECT_EQ(text.find("db_password"), std::string::npos) << text;
  }
}

// A folder named by a link is followed, once and said so; links inside it
// are still not.
TEST_F(HostileClass, ANamedFolderLinkIsFollowedAndSaidSo) {
  add("subs/abc/answers.txt", key_of("abc"));
  add("keys/ZORB0042.txt", key_of("zorb0042"));
  symlink("../../keys/ZORB0042.txt", (dir_ + "/subs/abc/key.txt").c_str());
  symlink("subs", (dir_ + "/subslink").c_str());
  const auto outcome =
      run_here(kGrade, {"--program", program_path(), "subslink"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(row_of(outcome.out, "subslink/abc/answers.txt"),
            "ABC_____,60,7,yes,,,0,0,completed,");
  EXPECT_EQ(row_of(outcome.out, "subslink/abc/key.txt"),
            ",,,,,,,,skipped,\"symbolic link to ../../keys/ZORB0042.txt, not "
            "followed\"");
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
            "quizmaze-grade: subslink is a symbolic link to subs; followed, "
            "as it was named\n");
  // The same for the folder of a file named: subs/*/answers.txt names it.
  symlink("abc", (dir_ + "/subs/dave").c_str());
  const auto named =
      run_here(kGrade, {"--program", program_path(), "subs/dave/answers.txt"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(row_of(named.out, "subs/dave/answers.txt"),
            "ABC_____,60,7,yes,,,0,0,completed,");
  EXPECT_EQ(named.err.substr(0, named.err.find('\n') + 1),
            "quizmaze-grade: subs/dave is a symbolic link to abc; followed, "
            "as it was named\n");
}

// A file, or a folder on its path, swapped between the walk and the run:
// what is run is what the walk found, or nothing.
TEST_F(HostileClass, ASwapAfterTheWalkIsNeverRead) {
  add("subs/xxx/answers.txt", failing("xxx"));
  add("subs/yyy/answers.txt", failing("yyy"));
  add("subs/zzz/answers.txt", failing("zzz"));
  add("subs/www/answers.txt", failing("www"));
  add("keys/XXX.txt", key_of("xxx"));
  add("keys/ZZZ.txt", key_of("zzz"));
  add("keys/yyy/answers.txt", key_of("yyy"));
  const std::vector<grade::Found> found = grade::collect({dir_ + "/subs"});
  ASSERT_EQ(found.size(), 4u);
  const std::string subs = dir_ + "/subs/";
  // A file put over it, a link put in its place, its folder made a link.
  std::filesystem::rename(dir_ + "/keys/XXX.txt", subs + "xxx/answers.txt");
  unlink((subs + "zzz/answers.txt").c_str());
  symlink("../../keys/ZZZ.txt", (subs + "zzz/answers.txt").c_str());
  std::filesystem::rename(subs + "yyy", dir_ + "/yyy.old");
  symlink("../keys/yyy", (subs + "yyy").c_str());
  grade::Batch batch;
  batch.program = program_path();
  batch.jobs = 2;
  const grade::BatchResult result = grade::grade_all(found, batch);
  ASSERT_EQ(result.rows.size(), 4u);
  struct Want {
    grade::Outcome outcome;
    std::int32_t score;
    std::string note;
  };
  const Want wants[] = {
      {grade::Outcome::kFailed, 10, ""},  // www, untouched
      {grade::Outcome::kUnreadable, 0,
       "replaced since it was listed; not read"},
      {grade::Outcome::kUnreadable, 0,
       "replaced since it was listed; not read"},
      {grade::Outcome::kSkipped, 0,
       "replaced by a symbolic link since it was listed; not followed"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const grade::Row& row = result.rows[i];
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.outcome, wants[i].outcome);
    EXPECT_EQ(row.score, wants[i].score);
    EXPECT_EQ(row.notes.empty() ? "" : row.notes[0], wants[i].note);
  }
}

// Without /proc the tool cannot know where it is installed: it says so
// and runs nothing, least of all a quizmaze in the folder it is run in.
TEST_F(HostileClass, TheProgramIsNeverTakenFromTheCurrentFolder) {
  const std::string ran = dir_ + "/planted-program-ran";
  add("answers.txt", key_of("abc"));
  const std::string planted =
      add("quizmaze", "#!/bin/sh\ntouch '" + ran + "'\necho 'RESULTS: 60'\n");
  chmod(planted.c_str(), 0755);
  const std::string no_proc =
      "mount -t tmpfs none /proc && cd \"$1\" && shift && exec \"$@\"";
  // A sanitizer's runtime needs /proc itself.
  const auto probe = run("/usr/bin/unshare", {"-m", "sh", "-c", no_proc, "sh",
                                              dir_, kGrade, "--version"});
  if (probe.status != 0 || !probe.err.empty()) {
    GTEST_SKIP() << "no way to run the tools without /proc here";
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string lost =
      ": cannot find the program beside this tool (its own path is unknown "
      "without /proc); name it with --program PATH\n";
  const Case cases[] = {
      {{kGrade, "answers.txt"}, 2, "quizmaze-grade" + lost},
      {{kKey, "--diagnose", "answers.txt"}, 1, "quizmaze-key" + lost},
      // Named, it is found, but no file could be handed to it unnamed.
      {{kGrade, "--program", program_path(), "answers.txt"},
       2,
       "quizmaze-grade: not grading with " + program_path() +
           ": cannot hand a run its answer file: /dev/fd/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"-m", "sh", "-c", no_proc, "sh", dir_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto outcome = run("/usr/bin/unshare", args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
    EXPECT_FALSE(std::filesystem::exists(ran));
  }
}

// Nor is an emulator: PATH's empty entry, the current folder, is passed
// over, and the one installed elsewhere is found.
TEST_F(HostileClass, NoEmulatorIsTakenFromTheCurrentFolder) {
  const std::string ran = dir_ + "/planted-emulator-ran";
  add("answers.txt", key_of("abc"));
  // A program for another machine, by its header: it needs an emulator.
  const unsigned foreign =
      staff::native_machine() == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  const std::string emulator = staff::emulator_for(foreign, 0);
  std::string header(64, '\0');
  header.replace(0, 7,
                 "\x7F"
                 "ELF\x02\x01\x01");
  header[18] = static_cast<char>(foreign & 0xFF);
  header[19] = static_cast<char>(foreign >> 8);
  const std::string program = add("foreign", header);
  chmod(program.c_str(), 0755);
  const std::string planted =
      add(emulator, "#!/bin/sh\ntouch '" + ran + "'\nexec '" + program_path() +
                        "' \"$2\"\n");
  chmod(planted.c_str(), 0755);
  const auto outcome = run_here(
      "/usr/bin/env",
      {"PATH=:/usr/bin:/bin", kGrade, "--program", program, "answers.txt"});
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(std::filesystem::exists(ran));
}

// A program that does not play a key as the program does is refused
// before a class is graded on it.
TEST_F(HostileClass, AWrongProgramIsRefusedBeforeGrading) {
  const std::string answers = add("answers.txt", key_of("abc"));
  const std::string suffix =
      ": is it the quizmaze program, and does this machine run it as given "
      "(--emulator)?\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"--program", "/bin/true"},
       "quizmaze-grade: not grading with /bin/true: on a key file, it wrote "
       "nothing" +
           suffix},
      {{"--program", kKey},
       "quizmaze-grade: not grading with " + kKey +
           ": on a key file, it wrote nothing" + suffix},
      {{"--program", program_path(), "--emulator", "/bin/echo"},
       "quizmaze-grade: not grading with " + program_path() +
           ": on a key file, it wrote \"" + program_path() +
           " /dev/fd/3\" where the program writes \"" + std::string(40, '=') +
           "\"" + suffix},
  };
  if (access("/usr/bin/qemu-aarch64", X_OK) == 0 &&
      staff::native_machine() != EM_AARCH64) {
    cases.push_back(
        {{"--program", program_path(), "--emulator", "/usr/bin/qemu-aarch64"},
         "quizmaze-grade: not grading with " + program_path() +
             ": on a key file, it wrote nothing" + suffix});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", dir_ + "/grades.csv", answers});
    const auto outcome = run(kGrade, args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/grades.csv"));
  }
}

// Grades are for the one who runs the grader, whatever the umask, unless
// --mode says otherwise; an old file's wider mode is not kept.
TEST_F(HostileClass, GradesAreForTheirOwnerAlone) {
  add("subs/abc/answers.txt", key_of("abc"));
  add("roster.txt", "abc\n");
  const std::string old = add("out/grades.csv", "");
  chmod(old.c_str(), 0644);
  struct Case {
    std::vector<std::string> mode;
    mode_t want;
  };
  const Case cases[] = {{{}, 0600}, {{"--mode", "640"}, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<std::string> args = {"-c",          "umask 022 && exec \"$@\"",
                                     "sh",          kGrade,
                                     "--program",   program_path(),
                                     "--roster",    dir_ + "/roster.txt",
                                     "--csv",       old,
                                     "--gradebook", dir_ + "/out/book.csv",
                                     "--html",      dir_ + "/out/page.html"};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    args.push_back(dir_ + "/subs");
    const auto outcome = run("/bin/sh", args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    for (const char* name : {"grades.csv", "book.csv", "page.html"}) {
      SCOPED_TRACE(name);
      struct stat status = {};
      ASSERT_EQ(stat((dir_ + "/out/" + name).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, c.want);
    }
  }
}

// Killed outright (SIGKILL), the grader takes its runs and workers along
// and leaves no copy of a submission behind; the key writer leaves no key
// under a hidden name.
TEST_F(HostileClass, KilledOutrightItLeavesNothingBehind) {
  const std::string pids = dir_ + "/pids/";
  const std::string tmp = dir_ + "/tmp/";
  std::filesystem::create_directories(pids);
  std::filesystem::create_directories(tmp);
  // Hangs on a file without carriage returns: the mended copy of a CRLF
  // file, or a plain one.
  const std::string program =
      script("hang.sh", "if grep -q \"$(printf '\\r')\" \"$1\"; then exec '" +
                            program_path() + "' \"$1\"; fi\necho $$ >'" + pids +
                            "'$$\nexec sleep 60\n");
  std::string crlf;
  for (const char c : failing("abc")) {
    crlf += c == '\n' ? "\r\n" : std::string(1, c);
  }
  const std::string cases[] = {key_of("abc"), crlf};
  for (const std::string& answers : cases) {
    SCOPED_TRACE(answers.size());
    std::filesystem::remove_all(pids);
    std::filesystem::create_directories(pids);
    const std::string file = add("subs/answers.txt", answers);
    testing_support::Child grader(
        "/usr/bin/env", {"env", "TMPDIR=" + tmp, kGrade, "--program", program,
                         "--csv", dir_ + "/grades.csv", file});
    ASSERT_TRUE(soon([&] { return !names_in(pids).empty(); }));
    const pid_t run_pid = std::stoi(*names_in(pids).begin());
    kill(grader.pid(), SIGKILL);
    grader.finish();
    EXPECT_TRUE(ends_soon(run_pid));
    EXPECT_EQ(names_in(tmp), std::set<std::string>{});
    EXPECT_EQ(names_in(dir_ + "/subs"), std::set<std::string>{"answers.txt"});
  }

  // The roster check's workers: a copy of abc's answers under another ID,
  // checked against a roster big enough to keep them busy.
  std::string roster = "abc\nzorb0042\n";
  for (int i = 0; i < 90000; ++i) {
    // Appended: g++ 12 at -O3 warns (-Wrestrict, falsely) of "s" + number.
    roster += 's';
    roster += std::to_string(1000000 + i);
    roster += '\n';
  }
  add("roster.txt", roster);
  std::vector<std::string> args = {
      kGrade,   "--program", program_path(), "--roster", dir_ + "/roster.txt",
      "--jobs", "4"};
  for (int i = 0; i < 8; ++i) {
    std::string copy = key_of("abc");
    copy.replace(0, 3, "zorb0042");
    args.push_back(add("copies/" + std::to_string(i), copy));
  }
  testing_support::Child grader(kGrade, args);
  // Copies of the grader; the program's runs are done by then.
  const auto grader_file = std::filesystem::canonical(kGrade);
  std::vector<pid_t> workers;
  ASSERT_TRUE(soon([&] {
    workers.clear();
    for (const pid_t child : children_of(grader.pid())) {
      std::error_code error;
      if (std::filesystem::read_symlink(
              "/proc/" + std::to_string(child) + "/exe", error) ==
          grader_file) {
        workers.push_back(child);
      }
    }
    return !workers.empty();
  }));
  kill(grader.pid(), SIGKILL);
  grader.finish();
  for (const pid_t worker : workers) {
    EXPECT_TRUE(ends_soon(worker)) << worker;
  }

  // Keys are written in batches; stopped at any moment, or killed, the
  // folder holds whole keys under their names and nothing else.
  std::string ids;
  for (int i = 0; i < 20000; ++i) {
    // Appended: g++ 12 at -O3 warns (-Wrestrict, falsely) of "k" + number.
    ids += 'k';
    ids += std::to_string(1000000 + i);
    ids += '\n';
  }
  add("ids.txt", ids);
  testing_support::Child writer(
      kKey, {kKey, "--roster", dir_ + "/ids.txt", "--out", dir_ + "/keys"});
  ASSERT_TRUE(soon([&] {
    return std::filesystem::exists(dir_ + "/keys") &&
           !names_in(dir_ + "/keys").empty();
  }));
  for (int sample = 0; sample < 20 && alive(writer.pid()); ++sample) {
    kill(writer.pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const std::string& name : names_in(dir_ + "/keys")) {
      EXPECT_NE(name[0], '.') << name;
    }
    kill(writer.pid(), SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  kill(writer.pid(), SIGKILL);
  writer.finish();
  for (const std::string& name : names_in(dir_ + "/keys")) {
    ASSERT_NE(name[0], '.') << name;
  }
}

// A file name that would move the cursor, clear the screen or retitle the
// terminal is shown escaped, and the gdb line still names the file.
TEST_F(HostileClass, TheDiagnosisShowsNamesEscaped) {
  const std::string name = "p\x1B[2J\x1B]0;owned\x07'.txt";
  const std::string path = add(name, failing("abc"));
  const auto outcome =
      run(kKey, {"--diagnose", path, "--program", program_path()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.find_first_of("\x1B\x07"), std::string::npos);
  EXPECT_NE(outcome.out.find("File         " + dir_ +
                             "/p\\x1B[2J\\x1B]0;owned\\x07'.txt\n"),
            std::string::npos)
      << outcome.out;
  // The gdb line names it as a shell word, which may go on the next line.
  const auto gdb = outcome.out.find("gdb --args quizmaze");
  const auto at = outcome.out.find("$'", gdb);
  ASSERT_NE(at, std::string::npos) << outcome.out;
  const std::string word =
      outcome.out.substr(at, outcome.out.find('\n', at) - at);
  // What a shell makes of it is the file's own name.
  EXPECT_EQ(run("/usr/bin/bash", {"-c", "printf %s " + word}).out, path);
}

// A disk that takes the CSV but not the page: none of the new files takes
// its name, and the old set stays whole.
TEST_F(HostileClass, APartlyWrittenSetIsNeverPublished) {
  const std::string answers = add("subs/abc/answers.txt", key_of("abc"));
  add("roster.txt", "abc\n");
  const std::string out = dir_ + "/out/";
  std::filesystem::create_directories(out);
  const std::vector<std::string> grade_args = {kGrade,
                                               "--program",
                                               program_path(),
                                               "--roster",
                                               dir_ + "/roster.txt",
                                               "--csv",
                                               out + "grades.csv",
                                               "--gradebook",
                                               out + "book.csv",
                                               "--html",
                                               out + "page.html",
                                               dir_ + "/subs"};
  // Last week's set, with room to write it.
  const auto first =
      run(grade_args[0], {grade_args.begin() + 1, grade_args.end()});
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<std::string> old;
  for (const char* name : {"grades.csv", "book.csv", "page.html"}) {
    old.push_back(read_file(out + name));
  }
  // The page is over 4 KiB, the CSV and the gradebook are not.
  ASSERT_GT(old[2].size(), 4096u);
  ASSERT_LT(old[0].size() + old[1].size(), 4096u);
  write_file(answers, failing("abc"));
  // This week no file may grow over 4 KiB.
  std::vector<std::string> args = {"-c",
                                   "trap '' XFSZ && exec prlimit --fsize=4096 "
                                   "-- \"$@\"",
                                   "sh"};
  args.insert(args.end(), grade_args.begin(), grade_args.end());
  const auto outcome = run("/bin/sh", args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("File too large\n"), std::string::npos)
      << outcome.err;
  std::vector<std::string> now;
  for (const char* name : {"grades.csv", "book.csv", "page.html"}) {
    now.push_back(read_file(out + name));
  }
  EXPECT_EQ(now, old);
  EXPECT_EQ(names_in(out),
            (std::set<std::string>{"book.csv", "grades.csv", "page.html"}));
}

}  // namespace
