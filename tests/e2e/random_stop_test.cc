// gdb stops the program at a random instruction of its own code: at a
// random call of one of its functions, then a random number of
// instructions on. There the test notes how much of standard output is
// out (the file's size plus what stdout still buffers), the score, whether
// the answer file is open and whether a line is being written, and sends
// a random caught signal. The report must then begin where the signal
// landed, or at the end of the line being written, never after a line
// that began later; its results line must show the score of the moment;
// and it may be missing only once the results line has begun.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/transcript.h"
#include "e2e/under_gdb.h"
#include "phases/phases.h"
#include "support/answer_file.h"
#include "support/run_program.h"

#ifndef QUIZMAZE_RANDOM_STOPS
#define QUIZMAZE_RANDOM_STOPS 300
#endif

namespace {

using namespace transcript;
using testing_support::Outcome;

// Run at the stop: prints one line of what the test needs to know.
// stdout's buffer is read through glibc's FILE on a 64-bit machine: the
// write base and write pointer are its fifth and sixth words.
const char kStopScript[] = R"(
import os, re
import gdb
inferior = gdb.selected_inferior()
def word(address):
    return int.from_bytes(inferior.read_memory(address, 8).tobytes(), "little")
stream = int(gdb.parse_and_eval("(long)*(char**)&stdout"))
buffered = word(stream + 40) - word(stream + 32) if stream else 0
written = os.stat("/proc/%d/fd/1" % inferior.pid).st_size
score = int(gdb.parse_and_eval("*(int*)&score"))
opened = int(gdb.parse_and_eval("(long)*(char**)&input_fh")) != 0
caught = 0
with open("/proc/%d/status" % inferior.pid) as status:
    for line in status:
        if line.startswith("SigCgt:"):
            caught = int(line.split()[1], 16)
trace = gdb.execute("bt", to_string=True)
writing = re.search(r"driver::(line_out|format_line|lines_out|results_line)\b",
                    trace) is not None
print("STOP bytes=%d score=%d open=%d caught=%x writing=%d" %
      (written + buffered, score, opened, caught, writing))
)";

struct Stop {
  bool reached = false;
  std::size_t bytes = 0;  // of standard output, written or buffered
  int score = 0;
  bool open = false;  // the answer file
  unsigned long long caught = 0;
  bool writing = false;  // inside the writing of a line

  // Whether the program's handler is in place for `number`. The sanitizers
  // catch the fault numbers from the start: for those, only once the last
  // number (34) is in.
  bool handles(int number) const {
    const bool sanitizers_too =
        number == SIGSEGV || number == SIGBUS || number == SIGFPE;
    return ((caught >> (number - 1)) & 1u) != 0 &&
           (!sanitizers_too || ((caught >> 33) & 1u) != 0);
  }
};

Stop parse_stop(const std::string& log) {
  Stop stop;
  const std::regex line(
      "STOP bytes=([0-9]+) score=(-?[0-9]+) open=([01]) caught=([0-9a-f]+) "
      "writing=([01])");
  std::smatch match;
  if (std::regex_search(log, match, line)) {
    stop.reached = true;
    stop.bytes = std::stoul(match[1]);
    stop.score = std::stoi(match[2]);
    stop.open = match[3] == "1";
    stop.caught = std::stoull(match[4], nullptr, 16);
    stop.writing = match[5] == "1";
  }
  return stop;
}

// One answer file with the transcript it gives, worked out by hand.
struct Game {
  const char* name;
  std::string file;
  std::string out;
  int phases;  // how many phase functions it calls
  bool fails;  // whether it calls failure()
};

// Why the outcome breaks the rule for a signal `sent` at `stop`, or "".
std::string judge(const Game& game, const Stop& stop, const CaughtSignal& sent,
                  const Outcome& o) {
  const std::string& normal = game.out;
  const std::string message = report(signal_message(sent.number, sent.text));
  const std::size_t results_at = normal.rfind("\nRESULTS: ");
  if (!stop.reached) {
    return o.out == normal && o.err.empty() && o.status == 0
               ? ""
               : "a run without a signal that is not the normal one";
  }
  if (!stop.handles(sent.number)) {
    // Before the handlers: the signal has its default effect (or the
    // sanitizers', or, for a fault number while they are installed, ours).
    return o.out.find("received") == std::string::npos ||
                   ((stop.caught >> (sent.number - 1)) & 1u) != 0
               ? ""
               : "a report before the handlers were installed";
  }
  if (stop.bytes > normal.size()) {
    return "more output at the stop than the whole transcript";
  }
  const auto at = o.out.find(message);
  if (at == std::string::npos) {
    const bool begun =
        stop.bytes > results_at || (stop.bytes == results_at && stop.writing);
    if (!begun) {
      return "no report: the signal was lost";
    }
    return o.out == normal && o.err.empty() && o.status == 0
               ? ""
               : "a signal after the results line began changed the run";
  }
  // Where the report may begin: at the stop, or at the end of the line
  // under way there.
  const std::size_t line_end = normal.find('\n', stop.bytes) + 1;
  const bool mid_line = stop.bytes > 0 && normal[stop.bytes - 1] != '\n';
  const bool placed =
      mid_line ? at == line_end
               : at == stop.bytes || (stop.writing && at == line_end);
  if (o.out.compare(0, at, normal, 0, at) != 0) {
    return "the output before the report is not the transcript's";
  }
  if (!placed) {
    return at < stop.bytes ? "the report came before output already out"
                           : "a line that began later came before the report";
  }
  const std::string after = o.out.substr(at + message.size());
  // A signal that came while the file was being opened may be reported
  // before the open ends or after it; each ends as its case does.
  const bool unopened = !stop.open && o.status == 1;
  const std::string err = unopened ? "Input file not open\n" : "";
  if (o.status != 0 && !unopened) {
    return "exit status";
  }
  if (stop.score != 50) {
    return after == results(stop.score) && o.err == err
               ? ""
               : "the report's ending does not show the score of the moment";
  }
  // All seven passed: the ending starts the secret phase, which reads the
  // secret answer if no start had read it yet, else the end of the file.
  const std::string secret = normal.substr(normal.find(kSecretOpening));
  const bool restarted =
      (after == secret && o.err.empty()) ||
      (after == kSecretOpening + kSecretFailure + results(50) &&
       o.err == no_more_input(15));
  return restarted ? "" : "no secret phase after a report at 50 points";
}

TEST(SignalsUnderDebugger, ReportedAtTheInstructionWhereTheyLand) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  if (!testing_support::emulator().empty()) {
    // The stop reads the process's files in /proc and glibc's FILE of this
    // machine; through the emulator's gdb server there is no such process.
    GTEST_SKIP() << "needs the program's own process under gdb";
  }
  const std::string script = testing_support::write_temp_file(kStopScript);
  const std::string pass_out =
      abc_game(7) + kCompleted + kSecretOpening + banner + results(60);
  const std::string wrong_out =
      abc_game(4) + failed("Take a minute to sort yourself out", 17);
  const Game games[] = {
      {"passing", file_of(kAbcAnswers), pass_out, 8, false},
      {"wrong phase 4", file_of(abc_with(4, "0 1 3 2")), wrong_out, 4, true},
  };
  // Where to stop first, with how often a full pass calls it.
  struct Start {
    const char* function;
    int calls;
    int phase = 0;         // of a phase's own function: its number (8: secret)
    bool failing = false;  // called only when an answer fails
  };
  const Start starts[] = {
      {"main", 1},
      {"setup", 1},
      {"setup_signal_handlers", 1},
      {"setup_input", 1},
      {"next_input", 8},
      {"next_line", 7},
      {"padstring", 1},
      {"intlist_setup", 1},
      {"qm_srand", 1},
      {"qm_rand", 16},
      {"sscanf_qm", 6},
      {"strcmp_qm", 2},
      {"phase01", 1, 1},
      {"phase02", 1, 2},
      {"phase03", 1, 3},
      {"phase04", 1, 4},
      {"phase05", 1, 5},
      {"phase06", 1, 6},
      {"phase07", 1, 7},
      {"secret_phase", 1, 8},
      {"failure", 1, 0, true},
      {"end_now", 1},
      {"close_input", 1},
      {"driver::line_out", 14},
      {"driver::format_line", 2},
      {"driver::lines_out", 1, 8},
      {"driver::results_line", 1},
  };
  for (const Game& game : games) {
    SCOPED_TRACE(game.name);
    {
      const std::string path = testing_support::write_temp_file(game.file);
      const Outcome reference =
          testing_support::run(testing_support::program_path(), {path});
      unlink(path.c_str());
      ASSERT_EQ(reference.out, game.out);
    }
    const int runs = QUIZMAZE_RANDOM_STOPS;
    under_gdb::Tally tally;
    auto worker = [&](unsigned seed) {
      std::mt19937 random(seed);
      while (tally.more(runs)) {
        // Only where the game goes.
        const Start* pick = nullptr;
        do {
          pick = &starts[random() % std::size(starts)];
        } while (pick->phase > game.phases || (pick->failing && !game.fails));
        const Start& start = *pick;
        const auto skipped = random() % static_cast<unsigned>(start.calls);
        // Mostly over calls, within the function and then its callers; now
        // and then into them, C library included.
        const bool into = random() % 4 == 0;
        const auto steps = into ? random() % 400 : random() % 80;
        const char* name =
            under_gdb::kSent[random() % std::size(under_gdb::kSent)];
        const CaughtSignal sent = under_gdb::caught_named(name);
        std::string log;
        const Outcome o = testing_support::debugged_run(
            "-ex 'break " + std::string(start.function) + "' -ex 'ignore 1 " +
                std::to_string(skipped) + "'",
            "-ex delete -ex '" + std::string(into ? "stepi " : "nexti ") +
                std::to_string(steps) + "' -ex 'python exec(open(\"" + script +
                "\").read())' -ex 'signal " + name + "'",
            game.file, &log);
        const Stop stop = parse_stop(log);
        const std::string why = judge(game, stop, sent, o);
        const std::lock_guard<std::mutex> lock(tally.mutex);
        ++tally.kinds[!stop.reached                ? "not reached"
                      : !stop.handles(sent.number) ? "before the handlers"
                      : o.out.find("received") == std::string::npos
                          ? "dropped"
                          : "reported"];
        if (!why.empty()) {
          tally.failed = true;
          ADD_FAILURE() << why << ": " << name << " at " << start.function
                        << " call " << skipped + 1 << ", "
                        << (into ? "stepi " : "nexti ") << steps
                        << under_gdb::dump(o, log);
        }
      }
    };
    std::printf("%s:\n", game.name);
    under_gdb::on_four_threads(worker, tally);
    EXPECT_GT(tally.kinds["reported"], 0);
  }
  unlink(script.c_str());
}

}  // namespace
