// Games played in this process with the program's own code, as the staff
// tools play them: a host's state must not leak into a game's result.

#include "in_process/in_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/transcript.h"
#include "support/answer_file.h"
#include "support/run_program.h"

namespace {

using namespace transcript;

// The answer file cannot be written past one byte: the game never starts,
// and what the last game left must not pass for its result.
TEST(InProcess, AGameNotPlayedGivesNothing) {
  ASSERT_EQ(in_process::play(file_of(kAbcAnswers)).score, 60);
  rlimit before = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit tiny = before;
  tiny.rlim_cur = 1;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction disposition = {};
  sigaction(SIGXFSZ, &ignore, &disposition);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const in_process::Play play = in_process::play(file_of(kAbcAnswers));
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &disposition, nullptr);
  EXPECT_EQ(play.status, -1);
  EXPECT_EQ(play.score, 0);
  EXPECT_EQ(play.phases_passed, 0);
}

// The program runs in the C locale; a host in another plays the same game.
// Under ISO-8859-1 the locale's toupper() makes \xe9 (e acute) \xc9.
TEST(InProcess, TheIdIsUpperCasedAsInTheCLocale) {
  char directory[] = "/tmp/quizmaze-locale-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string locales = directory;
  const std::string made = testing_support::command_output(
      "localedef -i en_US -f ISO-8859-1 " + locales +
      "/en_US.ISO-8859-1 >/dev/null 2>&1 && echo made");
  setenv("LOCPATH", locales.c_str(), 1);
  const bool in_latin1 =
      made == "made\n" && std::setlocale(LC_ALL, "en_US.ISO-8859-1") != nullptr;
  std::string out;
  if (in_latin1) {
    std::FILE* file = std::tmpfile();
    in_process::run_game("\xe9t\xe9\n", file, file);
    std::setlocale(LC_ALL, "C");
    std::rewind(file);
    char line[256] = {};
    while (std::fgets(line, sizeof line, file) != nullptr) {
      out += line;
    }
    std::fclose(file);
  }
  unsetenv("LOCPATH");
  testing_support::command_output("rm -rf " + locales);
  if (!in_latin1) {
    GTEST_SKIP() << "no ISO-8859-1 locale could be made";
  }
  EXPECT_NE(out.find("UserID '\xe9T\xe9_____' accepted"), std::string::npos)
      << out;
}

}  // namespace
