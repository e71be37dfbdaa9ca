// A few whole games under valgrind's memcheck: a full pass, a failure in
// each phase and a signal. Any memcheck error changes the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/transcript.h"
#include "support/answer_file.h"
#include "support/run_program.h"

namespace {

using namespace transcript;
using namespace std::chrono_literals;
using testing_support::Child;
using testing_support::Outcome;
using testing_support::program_path;

std::vector<std::string> under_memcheck(const std::string& answers) {
  return {"valgrind",          "-q",           "--error-exitcode=99",
          "--leak-check=full", program_path(), answers};
}

Outcome memcheck(const std::string& file) {
  const std::string path = testing_support::write_temp_file(file);
  Child child("/usr/bin/valgrind", under_memcheck(path));
  const Outcome outcome = child.finish(120s);
  unlink(path.c_str());
  return outcome;
}

TEST(Memcheck, FullPass) {
  const Outcome outcome = memcheck(file_of(abc_with(9, "1")));
  EXPECT_EQ(outcome.out, abc_game(7) + kCompleted + kSecretOpening +
                             kSecretFailure + results(50));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(Memcheck, AFailureInEachPhase) {
  struct Failure {
    std::size_t line;
    std::string answer;
    std::string message;
    int score;
  };
  const Failure failures[] = {
      {1, "x", "This is not the quote you're looking for. Move along.", 0},
      {2, "20 21", "You're 'bound' to solve this eventually", 5},
      {3, "712", "Jump around, jump around, jump up jump up and get down!", 10},
      {4, "3 2 1 0", "Take a minute to sort yourself out", 17},
      {5, "68", "Oddly enough, that's not right", 25},
      {6, "AAAAAAAA",
       "'GGGGGGGG'?? We're looking for a win, not whatever that is.", 32},
      {7, "0 5 0 3 1 3", "Something's missing among the links", 40},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.message);
    const Outcome outcome = memcheck(file_of(abc_with(f.line, f.answer)));
    EXPECT_EQ(outcome.out,
              abc_game(static_cast<int>(f.line)) + failed(f.message, f.score));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST(Memcheck, SignalDuringARead) {
  char directory[] = "/tmp/quizmaze-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string fifo = std::string(directory) + "/answers";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Child child("/usr/bin/valgrind", under_memcheck(fifo));
  const int writer = open(fifo.c_str(), O_WRONLY);
  const std::string answers = file_of(abc_first(3));
  ASSERT_EQ(write(writer, answers.data(), answers.size()),
            static_cast<ssize_t>(answers.size()));
  ASSERT_TRUE(child.wait_for_output(kBanners[2], 60s));
  ASSERT_TRUE(child.wait_until_blocked(60s));
  kill(child.pid(), SIGTERM);
  const Outcome outcome = child.finish(120s);
  close(writer);
  unlink(fifo.c_str());
  rmdir(directory);
  EXPECT_EQ(outcome.out,
            abc_game(3) + failed(signal_message(15, "SIGTERM"), 10));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
