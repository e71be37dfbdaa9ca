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
#include "e2e/under_gdb.h"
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

// The number of runs a stress test makes, fixed for each kind of build so
// that what it checks does not depend on how busy the machine is: fewer
// where each run costs many times a plain one. QUIZMAZE_STRESS_RUNS sets
// it for a longer session by hand.
struct Runs {
  int plain;
  int sanitized;  // the program built with the sanitizers
  int emulated;   // the program run under an emulator
};
int stress_runs(Runs runs) {
  if (const char* by_hand = std::getenv("QUIZMAZE_STRESS_RUNS")) {
    return std::atoi(by_hand);
  }
  if (!testing_support::emulator().empty()) {
    return runs.emulated;
  }
#ifdef QUIZMAZE_SANITIZED
  return runs.sanitized;
#else
  return runs.plain;
#endif
}

// Whether `text` is whole lines from the start of `full`.
bool whole_lines_of(const std::string& text, const std::string& full) {
  return full.compare(0, text.size(), text) == 0 &&
         (text.empty() || text.back() == '\n');
}

// The scores a report after `before` may show: the points of every phase
// whose successor's banner was already written, and if `before` ends with
// a phase's banner, those with that phase's too: the signal may have come
// after its points were added, before the next banner.
std::vector<int> scores_after(const std::string& before) {
  if (before.find(kCompleted.substr(0, kCompleted.find('\n'))) !=
      std::string::npos) {
    return {50};
  }
  int score = 0;
  int last = 0;  // the last phase whose banner is out
  for (int phase = 1; phase <= 7; ++phase) {
    if (before.find(kBanners[phase - 1]) != std::string::npos) {
      score += kPoints[phase - 1];
      last = phase;
    }
  }
  if (last == 0) {
    return {score};
  }
  return {score, score + kPoints[last]};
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
    // After its reward banner: before the 10 points, it starts again as
    // above; after them, the results line shows them.
    const bool counted = before.size() + results(60).size() == normal.size() &&
                         after == results(60) && o.err.empty();
    return (unread || read || counted) && o.status == 0
               ? (counted ? "report after the secret phase"
                          : "secret phase started again")
               : "";
  }
  if (before == kStartup && after == results(0) &&
      o.err == "Input file not open\n" && o.status == 1) {
    return "before the file was open";
  }
  for (const int score : scores_after(before)) {
    if (score == 50) {
      // All seven passed: the ending goes on into the unlocked secret phase.
      if (after == normal.substr(normal.find(kSecretOpening)) &&
          o.err.empty() && o.status == 0) {
        return "report, then the secret phase";
      }
    } else if (after == results(score) && o.err.empty() && o.status == 0) {
      return "report";
    }
  }
  return "";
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

  const int runs =
      stress_runs({.plain = 20000, .sanitized = 5000, .emulated = 2000});
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::map<std::string, int> kinds;
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> delay(0.0, span_us);
    while (!failed && next.fetch_add(1) < runs) {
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
  EXPECT_EQ(total, runs);
}

// The points of phases 1 to `phases`.
int points_of(int phases) {
  int total = 0;
  for (int phase = 1; phase <= phases; ++phase) {
    total += kPoints[phase];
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
  const int runs =
      stress_runs({.plain = 1500, .sanitized = 1500, .emulated = 400});
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    unsigned short rows = 24;
    while (!failed && next.fetch_add(1) < runs) {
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
             outcome.err == kTerminalHint + no_more_input(15);
      } else {
        // Before the ID line (-1), after it (0), after a phase's banner.
        const int first = !asleep ? -1 : typed == 0 ? -1 : waiting;
        const int last = typed == 0 ? -1 : waiting;
        for (int started = first; started <= last; ++started) {
          const std::string before = started < 0 ? kStartup : abc_game(started);
          ok = ok || outcome.out ==
                         before + message + results(points_of(started - 1));
          // A phase whose answer was typed may have been counted before
          // the signal came, the next banner not yet begun.
          if (started >= 1 && started < typed && started < 7) {
            ok = ok ||
                 outcome.out == before + message + results(points_of(started));
          }
        }
        ok = ok && outcome.err == kTerminalHint;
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
  // Under an emulator each start is a fork of the emulated test process,
  // which can hang while other threads of it run: one worker there.
  const unsigned worker_count = testing_support::emulator().empty() ? 4 : 1;
  for (unsigned i = 0; i < worker_count; ++i) {
    workers.emplace_back(worker, std::random_device{}());
  }
  for (std::thread& thread : workers) {
    thread.join();
  }
  std::printf("%d runs at a terminal, each signal reported\n", done.load());
  EXPECT_EQ(done.load(), runs);
}

// gdb stops the program at a random call of one of its functions (or of
// the C library's), at its entry or on its return, reads the score and
// whether the ending has begun, and delivers a random signal right there.
// What must follow is then known: a signal delivered before the results
// line began is reported at once, with the points as they were when it
// came; one delivered after is dropped and the run ends as normal.
TEST(SignalsUnderDebugger, ReportedAsOfTheMomentOfDelivery) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  if (!testing_support::emulator().empty()) {
    // It reads from /proc whether the handlers are in place; through the
    // emulator's gdb server gdb has no process of the program to read, and
    // the emulator's own handlers would hide the program's anyway.
    GTEST_SKIP() << "needs the program's own process under gdb";
  }
  // Where to stop, with about how often a full pass calls it.
  struct Stop {
    const char* function;
    int calls;
  };
  const Stop stops[] = {
      {"setup", 1},       {"next_input", 8},   {"next_line", 7},
      {"qm_rand", 16},    {"sscanf_qm", 6},    {"strcmp_qm", 2},
      {"phase01", 1},     {"phase02", 1},      {"phase03", 1},
      {"phase04", 1},     {"phase05", 1},      {"phase06", 1},
      {"phase07", 1},     {"secret_phase", 1}, {"end_now", 1},
      {"close_input", 1}, {"padstring", 1},    {"intlist_setup", 1},
      {"puts", 14},       {"printf", 4},       {"read", 3},
      {"write", 1},
  };
  const std::string answers = file_of(kAbcAnswers);
  const std::string answers_path = testing_support::write_temp_file(answers);
  const Outcome reference =
      testing_support::run(program_path(), {answers_path});
  unlink(answers_path.c_str());
  const std::string& normal = reference.out;

  const int runs = stress_runs({.plain = 80, .sanitized = 80, .emulated = 80});
  under_gdb::Tally tally;
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    while (tally.more(runs)) {
      const Stop& where = stops[random() % std::size(stops)];
      const std::string stop = where.function;
      const int skipped =
          static_cast<int>(random() % static_cast<unsigned>(where.calls));
      const bool on_return = random() % 2 == 0;
      const std::string name =
          under_gdb::kSent[random() % std::size(under_gdb::kSent)];
      const auto [number, text] = under_gdb::caught_named(name);
      std::string log;
      const Outcome o = testing_support::debugged_run(
          "-ex 'break " + stop + "' -ex 'ignore 1 " + std::to_string(skipped) +
              "'",
          std::string(on_return ? "-ex finish " : "") +
              "-ex 'printf \"score=%d\\n\", (int)score' "
              "-ex \"printf \\\"closed=%d\\n\\\", "
              "(int)'driver::(anonymous namespace)::closed'\" "
              "-ex 'info proc status' "
              "-ex delete -ex 'signal " +
              name + "'",
          answers, &log);
      const std::string message = report(signal_message(number, text));
      const auto score_at = log.find("score=");
      const auto closed_at = log.find("closed=");
      std::string kind;
      std::string why;
      // "Breakpoint 1, f ()" or, with several locations, "Breakpoint 1.2, ".
      const bool stopped = log.find("Breakpoint 1, ") != std::string::npos ||
                           log.find("Breakpoint 1.") != std::string::npos;
      // A function that never returns: the prints come after the end.
      const bool ended_first = log.find("[Inferior 1 ") < score_at;
      if (!stopped || ended_first || score_at == std::string::npos ||
          closed_at == std::string::npos) {
        kind = "stop not reached";
        if (o.out != normal || o.status != 0) {
          why = "a run without a signal that is not the normal one";
        }
      } else if (const auto caught = log.find("SigCgt:");
                 caught == std::string::npos ||
                 ((std::stoull(log.substr(caught + 7), nullptr, 16) >>
                   (SIGINT - 1)) &
                  1u) == 0) {
        // Stopped while the start-up lines are written: the signal has its
        // default effect (or the sanitizers' own, which catch the fault
        // numbers from the start), and no report can come.
        kind = "before the handlers";
        if (o.out.find("received") != std::string::npos) {
          why = "a report before the handlers were installed";
        }
      } else if (log.compare(closed_at, 8, "closed=1") == 0) {
        kind = "dropped: the ending had begun";
        if (o.out != normal || !o.err.empty() || o.status != 0) {
          why = "a signal after the ending began changed the run";
        }
      } else {
        kind = "reported";
        const int score = std::stoi(log.substr(score_at + 6));
        const auto at = o.out.find(message);
        const std::string before = o.out.substr(0, at);
        const std::string after =
            at == std::string::npos ? "" : o.out.substr(at + message.size());
        int banners = 0;
        for (const char* banner_line : kBanners) {
          banners += before.find(banner_line) != std::string::npos ? 1 : 0;
        }
        // Phase 7 counted: its first completion line is out.
        const bool completed =
            before.find(kCompleted.substr(0, kCompleted.find('\n') + 1)) !=
            std::string::npos;
        // Started again by the report, the secret phase reads the secret
        // answer if the first start had not, else finds the end.
        const std::string secret_tail =
            normal.substr(normal.find(kSecretOpening));
        const bool restarted =
            (after == secret_tail && o.err.empty()) ||
            (after == kSecretOpening + kSecretFailure + results(50) &&
             o.err == no_more_input(15));
        if (at == std::string::npos) {
          why = "no report: the signal was lost";
        } else if (o.out.find(message, at + 1) != std::string::npos) {
          why = "reported twice";
        } else if (!whole_lines_of(before, normal)) {
          why = "the report cut into the transcript";
        } else if (!completed && score != points_of(banners - 1) &&
                   score != points_of(banners)) {
          // The score is the one at arrival: before the last banner's
          // phase was counted, or after, with the next banner not begun.
          why = "reported after a later banner than the signal came in";
        } else if (!completed && (after != results(score) || !o.err.empty())) {
          why = "the run went on after the report";
        } else if (completed && score == 50 && !restarted) {
          why = "the secret phase did not start again after the report";
        } else if (completed && score == 60 && after != results(60)) {
          why = "points or lines after the report";
        } else if (completed && score != 50 && score != 60) {
          why = "a score no full pass has";
        } else if (o.status != 0) {
          why = "exit status not 0";
        }
      }
      const std::lock_guard<std::mutex> lock(tally.mutex);
      ++tally.kinds[kind];
      if (!why.empty()) {
        tally.failed = true;
        ADD_FAILURE() << why << ": " << name << " at " << stop << " call "
                      << skipped + 1 << (on_return ? " on return" : "")
                      << under_gdb::dump(o, log);
      }
    }
  };
  under_gdb::on_four_threads(worker, tally);
  EXPECT_GT(tally.kinds["reported"], 0);
}

}  // namespace
