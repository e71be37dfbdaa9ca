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
#include "phases/phases.h"
#include "support/run_program.h"
#include "support/terminal.h"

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

// A FIFO opens at once; the wait for its writer is the first read's.
TEST(Signals, WhileWaitingForTheFifosWriter) {
  FifoAnswers fifo;
  Child child(program_path(), {program_path(), fifo.path()});
  ASSERT_TRUE(child.wait_until_blocked(5s));
  kill(child.pid(), SIGINT);
  const auto outcome = child.finish();
  EXPECT_EQ(outcome.out, kStartup + failed(signal_message(2, "SIGINT"), 0));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(Signals, DuringABlockedReadEveryCaughtNumberReportsItsOwnText) {
  for (const CaughtSignal& s : kCaughtSignals) {
    SCOPED_TRACE(s.text);
    // Blocked in a read, the fault numbers reach it under the emulator too.
    if (s.number >= SIGRTMIN && !testing_support::delivered_as_sent(s.number)) {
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
// phase unlocked and starts it again on the next line. That wait ends as
// any other: with an answer, the end of the file, or a signal, the same
// number included (its handler has returned, so it is not held back).
TEST(Signals, DuringTheSecretPhaseStartsItAgain) {
  const std::string first = abc_game(7) + kCompleted + kSecretOpening +
                            report(signal_message(2, "SIGINT")) +
                            kSecretOpening;
  const std::string to_end = first + kSecretFailure + results(50);
  struct Ending {
    const char* name;
    int signal;          // sent at the restarted prompt, or 0
    const char* answer;  // written there, or null: the writer closes
    std::string out;
    std::string err;
  };
  const Ending endings[] = {
      {"writer closes", 0, nullptr, to_end, no_more_input(15)},
      {"the same signal", SIGINT, nullptr, to_end, no_more_input(15)},
      {"another signal", SIGTERM, nullptr, to_end, no_more_input(15)},
      {"the right answer", 0, "1065353216\n", first + banner + results(60), ""},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    FifoAnswers fifo;
    Child child(program_path(), {program_path(), fifo.path()});
    fifo.write(file_of(abc_first(9)));
    ASSERT_TRUE(child.wait_for_output(kSecretOpening, 5s));
    ASSERT_TRUE(child.wait_until_blocked(5s));
    kill(child.pid(), SIGINT);
    ASSERT_TRUE(child.wait_for_output("received\n" + kSecretOpening, 5s));
    ASSERT_TRUE(child.wait_until_blocked(5s));
    if (e.signal != 0) {
      kill(child.pid(), e.signal);
    } else if (e.answer != nullptr) {
      fifo.write(e.answer);
    } else {
      fifo.close_writer();
    }
    const auto outcome = child.finish(5s);
    EXPECT_EQ(outcome.out, e.out);
    EXPECT_EQ(outcome.err, e.err);
    EXPECT_EQ(outcome.status, 0);
  }
}

// A player at a terminal: Ctrl-C ends the attempt, and a second Ctrl-C at
// the restarted secret prompt ends the run.
TEST(Terminal, CtrlCTwiceAtTheRestartedSecretPrompt) {
  testing_support::Terminal terminal({program_path(), "/dev/stdin"});
  terminal.type(file_of(abc_first(9)));
  ASSERT_TRUE(terminal.child().wait_for_output(kSecretOpening, 5s));
  ASSERT_TRUE(terminal.wait_until_blocked(5s));
  terminal.type("\x03");
  ASSERT_TRUE(
      terminal.child().wait_for_output("received\n" + kSecretOpening, 5s));
  ASSERT_TRUE(terminal.wait_until_blocked(5s));
  terminal.type("\x03");
  const auto outcome = terminal.child().finish(5s);
  EXPECT_EQ(outcome.out, abc_game(7) + kCompleted + kSecretOpening +
                             report(signal_message(2, "SIGINT")) +
                             kSecretOpening + kSecretFailure + results(50));
  EXPECT_EQ(outcome.err, kTerminalHint + no_more_input(15));
  EXPECT_EQ(outcome.status, 0);
}

// Resizing the terminal sends SIGWINCH (28 here, "SIGVTALRM" in the
// exercise's table) while the program waits for typed input.
TEST(Terminal, ResizeWhileWaitingForInput) {
  testing_support::Terminal terminal({program_path(), "/dev/stdin"});
  terminal.type(file_of(abc_first(3)));
  ASSERT_TRUE(terminal.child().wait_for_output(kBanners[2], 5s));
  ASSERT_TRUE(terminal.wait_until_blocked(5s));
  terminal.resize(40, 100);
  const auto outcome = terminal.child().finish(5s);
  EXPECT_EQ(outcome.out,
            abc_game(3) + failed(signal_message(SIGWINCH, "SIGVTALRM"), 10));
  EXPECT_EQ(outcome.err, kTerminalHint);
  EXPECT_EQ(outcome.status, 0);
}

// A job in the background that reads the terminal gets SIGTTIN, and the
// read is restarted; one that writes to it with tostop on gets SIGTTOU,
// and the write is restarted. The signal stays blocked once noted, else
// each restart would raise it again and the run would never end; it is
// reported first, before the failed read.
TEST(Terminal, JobControlSignalsInTheBackground) {
  testing_support::Terminal::Options background;
  background.background = true;
  // Whether anything was typed or not: a job that waits for its terminal
  // in the background is stopped as it reads, not left to sleep.
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "reading: SIGTTIN" : "reading, nothing typed");
    testing_support::Terminal terminal({program_path(), "/dev/stdin"},
                                       background);
    if (typed) {
      terminal.type(file_of(kAbcAnswers));
    }
    const auto outcome = terminal.child().finish(5s);
    EXPECT_EQ(outcome.out,
              kStartup + failed(signal_message(SIGTTIN, "SIGURG"), 0));
    EXPECT_EQ(outcome.err, kTerminalHint);
    EXPECT_EQ(outcome.status, 0);
  }
  {
    SCOPED_TRACE("writing: SIGTTOU");
    FifoAnswers fifo;
    background.output_on_terminal = true;
    testing_support::Terminal terminal({program_path(), fifo.path()},
                                       background);
    // The start-up lines come before the handlers; then tostop goes on.
    ASSERT_TRUE(terminal.child().wait_for_output(kStartup, 5s));
    terminal.tostop();
    fifo.write(file_of(kAbcAnswers));
    fifo.close_writer();
    const auto outcome = terminal.child().finish(5s);
    EXPECT_EQ(outcome.out,
              abc_game(0) + failed(signal_message(SIGTTOU, "SIGPOLL"), 0));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

// Under the debugger each signal lands at a known point: it must be
// reported there, before whatever the program would do next.
TEST(SignalsUnderDebugger, ReportedWhereTheyLand) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string sigint = signal_message(2, "SIGINT");
  const std::string segv = signal_message(11, "SIGSEGV (out of bounds memory)");
  const std::string all = file_of(kAbcAnswers);
  const std::string secret_wrong = file_of(abc_with(9, "1"));
  const std::string pass_to_secret = abc_game(7) + kCompleted + kSecretOpening;
  // Faults are passed to the program without stopping.
  const std::string faults = "-ex 'handle SIGSEGV nostop noprint pass' ";
  struct Case {
    const char* name;
    std::string before;  // gdb options before run
    std::string after;   // at the first stop
    std::string answers;
    std::string out;
    std::string err;
    int status;
    int term_signal = 0;
    bool native = false;  // needs gdb's syscall catchpoints
  };
  const Case cases[] = {
      {"before the answer file is open", "-ex 'break setup_input'",
       "-ex delete -ex 'signal SIGINT'", all, kStartup + failed(sigint, 0),
       "Input file not open\n", 1},
      // No descriptor is lost and the file is not opened twice.
      // Sent at a syscall stop, the signal comes back to gdb once queued.
      {"just after the answer file's open returns",
       "-ex 'handle SIGINT nostop noprint pass' -ex 'break setup_input'",
       "-ex 'catch syscall openat' -ex continue -ex continue -ex delete "
       "-ex 'signal SIGINT'",
       all, kStartup + failed(sigint, 0), "", 0, 0, true},
      {"while a right answer is judged: before its points are added",
       "-ex 'break phase03'",
       "-ex 'break sscanf_qm' -ex continue -ex delete -ex 'signal SIGINT'", all,
       abc_game(3) + failed(sigint, 10), "", 0},
      {"before a wrong answer's failure report", "-ex 'break phase02'",
       "-ex 'break sscanf_qm' -ex continue -ex delete -ex 'signal SIGINT'",
       file_of(abc_with(2, "39 39")), abc_game(2) + failed(sigint, 5), "", 0},
      {"during a wrong answer's failure report: after its line under way",
       "-ex 'break failure'",
       "-ex 'break puts' -ex continue -ex delete -ex 'signal SIGINT'",
       file_of(abc_with(4, "0 1 3 2")), abc_game(4) + "\n" + failed(sigint, 17),
       "", 0},
      {"after the secret phase added its points", "-ex 'break secret_phase'",
       "-ex finish -ex delete -ex 'signal SIGINT'", all,
       pass_to_secret + banner + failed(sigint, 60), "", 0},
      {"after the secret phase's failure line: it starts again",
       "-ex 'break secret_phase'", "-ex finish -ex delete -ex 'signal SIGINT'",
       secret_wrong,
       pass_to_secret + kSecretFailure + report(sigint) + kSecretOpening +
           kSecretFailure + results(50),
       no_more_input(15), 0},
      {"while refusing a long user ID", "-ex 'break setup'",
       // The static hand-out calls vfprintf in its place.
       "-ex 'break vprintf' -ex 'break vfprintf' -ex continue -ex delete "
       "-ex 'signal SIGINT'",
       "abcdefghi\n",
       kStartup + "'abcdefghi' is a userID and must be max 8 characters\n" +
           failed(sigint, 0),
       "", 0},
      {"a processor fault is reported at once", faults + "-ex 'break phase03'",
       "-ex delete -ex 'set var $pc = 0' -ex continue", all,
       abc_game(3) + failed(segv, 10), "", 0},
      {"a fault once the ending has begun takes the default action",
       faults + "-ex 'break close_input'",
       "-ex delete -ex 'set var $pc = 0' -ex continue", all, "", "", -1,
       SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.native && !testing_support::emulator().empty()) {
      continue;
    }
    std::string log;
    const auto outcome =
        testing_support::debugged_run(c.before, c.after, c.answers, &log);
    EXPECT_EQ(outcome.out, c.out) << log;
    std::string err = outcome.err;
    // An emulator reports a death by a signal that dumps core with a line of
    // its own; the program wrote nothing.
    const std::string emulator_line = "qemu: uncaught target signal ";
    if (c.term_signal != 0 && !testing_support::emulator().empty() &&
        err.starts_with(emulator_line)) {
      err.erase(0, err.find('\n') + 1);
    }
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.term_signal, c.term_signal);
  }
}

// A player who stops at handle_signals is where the signal is delivered:
// in a signal frame, the score of that moment to hand.
TEST(SignalsUnderDebugger, HandleSignalsIsTheHandler) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  if (!testing_support::emulator().empty()) {
    // gdb does not know the emulator's signal frames.
    GTEST_SKIP() << "needs the program's own process under gdb";
  }
  const std::string output = testing_support::debugger_output(
      "-ex 'break phase03' -ex run -ex 'break handle_signals' "
      "-ex 'signal SIGINT' -ex 'print (int)score' -ex bt",
      file_of(kAbcAnswers));
  const auto stop = output.find("Breakpoint 2, ");
  ASSERT_NE(stop, std::string::npos) << output;
  EXPECT_NE(output.find("handle_signals", stop), std::string::npos) << output;
  EXPECT_NE(output.find("<signal handler called>", stop), std::string::npos)
      << output;
  EXPECT_NE(output.find("$1 = 10", stop), std::string::npos) << output;
}

}  // namespace
