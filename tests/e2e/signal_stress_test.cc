// Signals at random moments. The first test sends one to each of thousands
// of full passing runs from a file: whatever the moment, the transcript
// must be one the program may print, never a cut, doubled or interleaved
// line. From outside it cannot tell whether the signal came before the
// results line, so it also accepts a run that ends as normal. The tests
// after it know: the one at a terminal withholds the answers the run needs
// to end, and the one under gdb delivers each signal at a known point.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/transcript.h"
#include "support/answer_file.h"
#include "support/run_program.h"
#include "support/terminal.h"

namespace {

using namespace transcript;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::Child;
using testing_support::Outcome;
using testing_support::program_path;

struct Sent {
  int number;
  const char* text;  // as the program's own table names it
};
const Sent kSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},    {SIGHUP, "SIGHUP"},
    {SIGUSR1, "SIGBUS"},  {SIGUSR2, "SIGSYS"},     {SIGALRM, "SIGALRM"},
    {SIGPIPE, "SIGPIPE"}, {SIGWINCH, "SIGVTALRM"},
};

// Whether `text` is whole lines from the start of `full`.
bool whole_lines_of(const std::string& text, const std::string& full) {
  return full.compare(0, text.size(), text) == 0 &&
         (text.empty() || text.back() == '\n');
}

// The score a report after `before` must show: the points of every phase
// whose successor's banner was already written.
int score_after(const std::string& before) {
  if (before.find(kCompleted.substr(0, kCompleted.find('\n'))) !=
      std::string::npos) {
    return 50;
  }
  const int points[8] = {0, 5, 5, 7, 8, 7, 8, 10};
  int score = 0;
  for (int phase = 2; phase <= 7; ++phase) {
    if (before.find(kBanners[phase - 1]) != std::string::npos) {
      score += points[phase - 1];
    }
  }
  return score;
}

// Returns the kind of ending, or "" if the transcript is not one the
// program may print.
std::string classify(const Outcome& o, const Sent& sent,
                     const std::string& normal) {
  if (o.term_signal != 0) {
    // Before the handlers exist the signal has its default effect.
    return o.term_signal == sent.number && whole_lines_of(o.out, normal) &&
                   o.err.empty()
               ? "default effect"
               : "";
  }
  if (o.out == normal && o.err.empty() && o.status == 0) {
    return "normal";
  }
  const std::string message = report(signal_message(sent.number, sent.text));
  const auto at = o.out.find(message);
  if (at == std::string::npos) {
    return "";
  }
  const std::string before = o.out.substr(0, at);
  const std::string after = o.out.substr(at + message.size());
  if (!whole_lines_of(before, normal)) {
    return "";
  }
  if (before.find(kSecretOpening) != std::string::npos) {
    // Once the secret phase has added its points, no second start happens.
    // (The window is short on a real machine; an emulator widens it.)
    if (before == normal.substr(0, normal.size() - results(60).size()) &&
        after == results(60) && o.err.empty() && o.status == 0) {
      return "report after the secret phase";
    }
    // Started again, it reads the next line: the secret answer if the first
    // start had not read it yet, else the end of the file.
    const std::string secret_tail = normal.substr(normal.find(kSecretOpening));
    const bool unread = after == secret_tail && o.err.empty();
    const bool read = after == kSecretOpening + kSecretFailure + results(50) &&
                      o.err == no_more_input(15);
    return (unread || read) && o.status == 0 ? "secret phase started again"
                                             : "";
  }
  if (before == kStartup && after == results(0) &&
      o.err == "Input file not open\n" && o.status == 1) {
    return "before the file was open";
  }
  const int score = score_after(before);
  if (score == 50) {
    // All seven passed: the ending goes on into the unlocked secret phase.
    const bool ok = after == normal.substr(normal.find(kSecretOpening)) &&
                    o.err.empty() && o.status == 0;
    return ok ? "report, then the secret phase" : "";
  }
  const bool ok = after == results(score) && o.err.empty() && o.status == 0;
  return ok ? "report" : "";
}

TEST(SignalsAtAnyMoment, EveryTranscriptIsOneTheProgramMayPrint) {
  const std::string answers =
      testing_support::write_temp_file(file_of(kAbcAnswers));
  const Outcome reference = testing_support::run(program_path(), {answers});
  ASSERT_EQ(reference.status, 0);
  const std::string normal = reference.out;

  // Spread the signals over the whole length of a run. Under an emulator
  // most of a run is the emulator starting, so far more signals land before
  // the handlers and have their default effect than on a real machine; the
  // transcripts allowed are the same.
  std::vector<double> lengths;
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    testing_support::run(program_path(), {answers});
    lengths.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - start)
            .count());
  }
  std::sort(lengths.begin(), lengths.end());
  const double span_us = lengths[lengths.size() / 2] * 1.2;

  constexpr int kRuns = 20000;
  const auto deadline = Clock::now() + 60s;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::map<std::string, int> kinds;
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> delay(0.0, span_us);
    while (!failed && Clock::now() < deadline && next.fetch_add(1) < kRuns) {
      const Sent& sent = kSignals[random() % std::size(kSignals)];
      const double wait_us = delay(random);
      Child child(program_path(), {program_path(), answers});
      const auto until =
          Clock::now() + std::chrono::duration<double, std::micro>(wait_us);
      while (Clock::now() < until) {
      }
      kill(child.pid(), sent.number);
      // Now and then a second signal follows at once: it must never start a
      // second report. Either one may be the one reported, since the first
      // may come before the handlers are installed.
      const Sent& also = kSignals[random() % std::size(kSignals)];
      const bool twice = random() % 4 == 0;
      if (twice) {
        kill(child.pid(), also.number);
      }
      const Outcome outcome = child.finish();
      std::string kind = classify(outcome, sent, normal);
      if (kind.empty() && twice) {
        kind = classify(outcome, also, normal);
      }
      const std::lock_guard<std::mutex> lock(mutex);
      if (kind.empty()) {
        failed = true;
        ADD_FAILURE() << "signal " << sent.number << " after " << wait_us
                      << " us\nstatus " << outcome.status << " signal "
                      << outcome.term_signal << "\n--- stdout ---\n"
                      << outcome.out << "--- stderr ---\n"
                      << outcome.err;
      } else {
        ++kinds[kind];
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < 4; ++i) {
    workers.emplace_back(worker, 1234u + i);
  }
  for (std::thread& thread : workers) {
    thread.join();
  }
  unlink(answers.c_str());
  int total = 0;
  for (const auto& [kind, count] : kinds) {
    std::printf("%6d %s\n", count, kind.c_str());
    total += count;
  }
  // The spread must reach inside the game, not only its two ends.
  EXPECT_GT(kinds["report"], 0);
  EXPECT_GE(total, 2000);
}

// The number of runs a stress test makes: `fallback`, or
// QUIZMAZE_STRESS_RUNS for a longer session by hand.
int stress_runs(int fallback) {
  const char* runs = std::getenv("QUIZMAZE_STRESS_RUNS");
  return runs != nullptr ? std::atoi(runs) : fallback;
}

// The points of phases 1 to `phases`.
int points_of(int phases) {
  const int points[8] = {0, 5, 5, 7, 8, 7, 8, 10};
  int total = 0;
  for (int phase = 1; phase <= phases; ++phase) {
    total += points[phase];
  }
  return total;
}

// A player types some of the abc answers at a terminal and the program
// waits for the next one; meanwhile the terminal is resized, a signal key
// is pressed or any caught signal is sent, either at once or once the
// program sleeps waiting. The run cannot end without the answers held
// back, so every signal must be reported, with the points of exactly the
// phases passed before it.
TEST(SignalsAtATerminal, EverySignalWhileWaitingIsReported) {
  struct Way {
    const char* name;
    int number;        // the signal the program gets
    const char* text;  // its name in the exercise's table
    const char* keys;  // typed to raise it, or null
    bool resize;       // raised by resizing the terminal
  };
  std::vector<Way> ways = {
      {"resize", SIGWINCH, "SIGVTALRM", nullptr, true},
      {"Ctrl-C", SIGINT, "SIGINT", "\x03", false},
      {"Ctrl-\\", SIGQUIT, "SIGQUIT", "\x1c", false},
      {"Ctrl-Z", SIGTSTP, "SIGWINCH", "\x1a", false},
  };
  for (const CaughtSignal& c : kCaughtSignals) {
    if (testing_support::delivered_as_sent(c.number)) {
      ways.push_back({"kill", c.number, c.text, nullptr, false});
    }
  }
  const int runs = stress_runs(1500);
  const auto deadline = Clock::now() + 90s;
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    unsigned short rows = 24;
    while (!failed && Clock::now() < deadline && next.fetch_add(1) < runs) {
      const Way& way = ways[random() % ways.size()];
      // Answers typed: none, up to the trigger line; the secret answer is
      // always held back. While the program waits, or a moment after
      // typing, the program still at work.
      const int typed = static_cast<int>(random() % 10);
      const bool asleep = random() % 2 == 0 || typed == 9;
      const int delay_us = static_cast<int>(random() % 1500);
      testing_support::Terminal terminal({program_path(), "/dev/stdin"});
      Child& child = terminal.child();
      // The start-up lines come out at the first read, once the handlers
      // are in place.
      if (!child.wait_for_output(kStartup, 5s)) {
        failed = true;
        ADD_FAILURE() << "no start-up lines";
        break;
      }
      terminal.type(file_of(abc_first(static_cast<std::size_t>(typed))));
      const int waiting = std::min(typed, 7);  // the phase that waits
      if (asleep) {
        const std::string last = typed == 0 ? kStartup
                                 : typed == 9
                                     ? kSecretOpening
                                     : std::string(kBanners[waiting - 1]);
        if (!child.wait_for_output(last, 5s) ||
            !terminal.wait_until_blocked(5s)) {
          failed = true;
          ADD_FAILURE() << "never waited after " << typed << " lines";
          break;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      }
      if (way.resize) {
        rows = rows == 24 ? 40 : 24;
        terminal.resize(rows, 80);
      } else if (way.keys != nullptr) {
        terminal.type(way.keys);
      } else {
        kill(terminal.pid(), way.number);
      }
      const std::string message = report(signal_message(way.number, way.text));
      if (typed == 9) {
        // Reported at the secret prompt, which starts again; Ctrl-D there.
        if (child.wait_for_output(message + kSecretOpening, 5s)) {
          terminal.type("\x04");
        }
      }
      const Outcome outcome = child.finish(5s);
      // What the transcript must be: the phases passed before the report
      // are the ones whose successor's banner came out before it.
      bool ok = false;
      if (typed == 9) {
        ok = outcome.out == abc_game(7) + kCompleted + kSecretOpening +
                                message + kSecretOpening + kSecretFailure +
                                results(50) &&
             outcome.err == no_more_input(15);
      } else {
        // Before the ID line (-1), after it (0), after a phase's banner.
        const int first = !asleep ? -1 : typed == 0 ? -1 : waiting;
        const int last = typed == 0 ? -1 : waiting;
        for (int started = first; started <= last; ++started) {
          const std::string before = started < 0 ? kStartup : abc_game(started);
          ok = ok || outcome.out ==
                         before + message + results(points_of(started - 1));
        }
        ok = ok && outcome.err.empty();
      }
      ok = ok && outcome.status == 0;
      const std::lock_guard<std::mutex> lock(mutex);
      if (!ok) {
        failed = true;
        ADD_FAILURE() << way.name << " " << way.number << " after " << typed
                      << " lines, " << (asleep ? "asleep" : "at work")
                      << "\nstatus " << outcome.status << " signal "
                      << outcome.term_signal << "\n--- stdout ---\n"
                      << outcome.out << "--- stderr ---\n"
                      << outcome.err;
      } else {
        ++done;
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < 4; ++i) {
    workers.emplace_back(worker, 4321u + i);
  }
  for (std::thread& thread : workers) {
    thread.join();
  }
  std::printf("%d runs at a terminal, each signal reported\n", done.load());
  EXPECT_GE(done.load(), std::min(runs, 300));
}

}  // namespace
