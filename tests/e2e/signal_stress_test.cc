// Sends one signal at a random moment of each of thousands of full passing
// runs. Whatever the moment, the transcript must be one the program may
// print: never a cut, doubled or interleaved line.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/transcript.h"
#include "support/answer_file.h"
#include "support/run_program.h"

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

}  // namespace
