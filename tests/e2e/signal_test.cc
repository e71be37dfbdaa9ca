// Signals sent to the built program while it waits for input from a FIFO,
// so that each one lands at a known point of the game.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "e2e/transcript.h"
#include "support/run_program.h"

namespace {

using namespace transcript;
using namespace std::chrono_literals;
using testing_support::Child;
using testing_support::program_path;

// A FIFO to serve as the answer file; the test writes the answers.
class FifoAnswers {
 public:
  FifoAnswers() {
    char directory[] = "/tmp/quizmaze-fifo-XXXXXX";
    directory_ = mkdtemp(directory);
    path_ = directory_ + "/answers";
    mkfifo(path_.c_str(), 0600);
  }
  ~FifoAnswers() {
    close_writer();
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  const std::string& path() const { return path_; }
  // Opens the writing end (once the program has opened the reading end).
  void write(const std::string& text) {
    if (writer_ < 0) {
      writer_ = open(path_.c_str(), O_WRONLY);
    }
    ASSERT_EQ(::write(writer_, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  void close_writer() {
    if (writer_ >= 0) {
      close(writer_);
      writer_ = -1;
    }
  }

 private:
  std::string directory_;
  std::string path_;
  int writer_ = -1;
};

TEST(Signals, BeforeTheAnswerFileIsOpen) {
  FifoAnswers fifo;
  Child child(program_path(), {program_path(), fifo.path()});
  ASSERT_TRUE(child.wait_until_blocked(5s));  // opening a FIFO with no writer
  kill(child.pid(), SIGINT);
  const auto outcome = child.finish();
  EXPECT_EQ(outcome.out, kStartup + failed(signal_message(2, "SIGINT"), 0));
  EXPECT_EQ(outcome.err, "Input file not open\n");
  EXPECT_EQ(outcome.status, 1);
}

TEST(Signals, DuringABlockedReadEachSignalReportsItsOwnText) {
  struct Sent {
    int number;
    const char* text;
  };
  // The texts follow the program's own table, not this platform's names.
  const Sent sent[] = {
      {SIGHUP, "SIGHUP"},
      {SIGINT, "SIGINT"},
      {SIGQUIT, "SIGQUIT"},
      {SIGBUS, "SIGEMT"},
      {SIGUSR1, "SIGBUS"},
      {SIGSEGV, "SIGSEGV (out of bounds memory)"},
      {SIGFPE, "SIGFPE (usually divide by 0)"},
      {SIGPIPE, "SIGPIPE"},
      {SIGTERM, "SIGTERM"},
      {SIGCHLD, "SIGUSR2"},
      {SIGTSTP, "SIGWINCH"},
      {SIGWINCH, "SIGVTALRM"},
      {SIGCONT, "SIGCHLD"},
      {34, "SIGAIO"},
  };
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.text);
    if (s.number >= 34 && !testing_support::emulator().empty()) {
      // The emulator's own C library keeps the first two real-time signals,
      // so it shifts the rest: what this machine sends as 34 does not reach
      // the program as 34. A real machine delivers it as it is.
      continue;
    }
    FifoAnswers fifo;
    Child child(program_path(), {program_path(), fifo.path()});
    fifo.write(file_of(abc_first(3)));
    ASSERT_TRUE(child.wait_for_output(kBanners[2], 5s));
    ASSERT_TRUE(child.wait_until_blocked(5s));
    kill(child.pid(), s.number);
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.out,
              abc_game(3) + failed(signal_message(s.number, s.text), 10));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST(Fifo, WriterThatClosesEarlyIsTheEndOfInput) {
  FifoAnswers fifo;
  Child child(program_path(), {program_path(), fifo.path()});
  fifo.write(file_of(abc_first(3)));
  ASSERT_TRUE(child.wait_for_output(kBanners[2], 5s));
  fifo.close_writer();
  const auto outcome = child.finish();
  EXPECT_EQ(outcome.out, abc_game(3) + failed("Feed me", 10));
  EXPECT_EQ(outcome.err, no_more_input(3));
  EXPECT_EQ(outcome.status, 0);
}

// A signal in the secret phase ends in the run's ending, which finds the
// phase unlocked and starts it again on the next line.
TEST(Signals, DuringTheSecretPhaseStartsItAgain) {
  const std::string expected = abc_game(7) + kCompleted + kSecretOpening +
                               report(signal_message(2, "SIGINT")) +
                               kSecretOpening + kSecretFailure + results(50);
  for (const bool end_by_signal : {false, true}) {
    SCOPED_TRACE(end_by_signal ? "second signal" : "writer closes");
    FifoAnswers fifo;
    Child child(program_path(), {program_path(), fifo.path()});
    fifo.write(file_of(abc_first(9)));
    ASSERT_TRUE(child.wait_for_output(kSecretOpening, 5s));
    ASSERT_TRUE(child.wait_until_blocked(5s));
    kill(child.pid(), SIGINT);
    ASSERT_TRUE(child.wait_for_output("received\n" + kSecretOpening, 5s));
    ASSERT_TRUE(child.wait_until_blocked(5s));
    if (end_by_signal) {
      // After the report a signal is not reported again: it ends the wait.
      kill(child.pid(), SIGTERM);
    } else {
      fifo.close_writer();
    }
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, no_more_input(15));
    EXPECT_EQ(outcome.status, 0);
  }
}

}  // namespace
