#ifndef QUIZMAZE_TESTS_E2E_UNDER_GDB_H_
#define QUIZMAZE_TESTS_E2E_UNDER_GDB_H_

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/transcript.h"
#include "support/run_program.h"

// Pieces shared by the stress tests that deliver signals under gdb.
namespace under_gdb {

// Signals sent by the debugger, by gdb's names: sent, even SIGPIPE,
// SIGXFSZ and the fault numbers come from another process and are caught
// signals.
inline const char* const kSent[] = {
    "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGABRT",
    "SIGBUS",  "SIGFPE",    "SIGUSR1", "SIGSEGV",  "SIGUSR2",
    "SIGPIPE", "SIGALRM",   "SIGTERM", "SIGCHLD",  "SIGCONT",
    "SIGTSTP", "SIGTTIN",   "SIGTTOU", "SIGURG",   "SIGXCPU",
    "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGSYS",
};

// The runs of a test shared out among threads, and what they found.
struct Tally {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;  // for kinds and the test's failures
  std::map<std::string, int> kinds;
  // Whether a thread may start another of `runs` runs.
  bool more(int runs) { return !failed && next.fetch_add(1) < runs; }
};

// The caught signal that gdb names `name` ("SIGINT"), with the text of the
// exercise's table; number 0 if there is none.
inline transcript::CaughtSignal caught_named(const std::string& name) {
  for (const transcript::CaughtSignal& c : transcript::kCaughtSignals) {
    const char* abbreviation = sigabbrev_np(c.number);
    if (abbreviation != nullptr && name == std::string("SIG") + abbreviation) {
      return c;
    }
  }
  return {0, ""};
}

// Everything a run under gdb left, for a failure's message.
inline std::string dump(const testing_support::Outcome& o,
                        const std::string& log) {
  return "\n--- stdout ---\n" + o.out + "--- stderr ---\n" + o.err +
         "--- gdb ---\n" + log;
}

// Runs `work`, given a seed of its own, on four threads at once, then
// prints how many runs of each kind they counted.
template <typename Work>
void on_four_threads(Work work, const Tally& tally) {
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < 4; ++i) {
    workers.emplace_back(work, std::random_device{}());
  }
  for (std::thread& thread : workers) {
    thread.join();
  }
  for (const auto& [kind, count] : tally.kinds) {
    std::printf("%6d %s\n", count, kind.c_str());
  }
}

}  // namespace under_gdb

#endif  // QUIZMAZE_TESTS_E2E_UNDER_GDB_H_
