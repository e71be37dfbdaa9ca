// The player's interface is the built program itself: the named functions
// and data must be there for a debugger to stop at and print.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "e2e/transcript.h"
#include "support/run_program.h"

namespace {

using testing_support::command_output;

const char* const kFunctions[] = {
    "main",           "setup",        "phase01",     "phase02",
    "phase03",        "phase04",      "phase05",     "phase06",
    "phase07",        "secret_phase", "failure",     "end_now",
    "handle_signals", "next_input",   "next_line",   "strcmp_qm",
    "sscanf_qm",      "qm_rand",      "qm_srand",    "padstring",
    "intlist_setup",  "setup_input",  "close_input", "setup_signal_handlers",
};
const char* const kData[] = {
    "inputs",  "userID",        "score",        "points", "quotes",
    "letters", "intlist_nodes", "signal_names", "state",
};

TEST(Debugger, NamedFunctionsAndDataAreWholeSymbols) {
  // Demangled, without parameter lists: "phase01()" becomes "phase01".
  std::istringstream listing(
      command_output(QUIZMAZE_NM " -C " + testing_support::program_path()));
  std::set<std::string> functions;
  std::set<std::string> data;
  std::set<std::string> named_clones;
  std::string line;
  while (std::getline(listing, line)) {
    if (line.size() < 20) {
      continue;
    }
    const char kind = line[17];
    const std::string symbol = line.substr(19);
    const std::string name = symbol.substr(0, symbol.find_first_of("( "));
    const std::size_t dot = name.find('.');
    if (symbol.find("[clone") != std::string::npos ||
        dot != std::string::npos) {
      // A copy of a named function, or a part split off it (C names show as
      // main.cold), would take the player's breakpoints away.
      named_clones.insert(name.substr(0, dot));
    } else if (kind == 'T') {
      functions.insert(name);
    } else if (kind == 'B' || kind == 'D' || kind == 'R') {
      data.insert(name);
    }
  }
  for (const char* name : kFunctions) {
    EXPECT_TRUE(functions.count(name) == 1) << name;
    EXPECT_TRUE(named_clones.count(name) == 0) << name;
  }
  for (const char* name : kData) {
    EXPECT_TRUE(data.count(name) == 1) << name;
  }
}

TEST(Debugger, BreakpointsAndPrintsByBareName) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string output = testing_support::debugger_output(
      "-ex 'break phase04' -ex 'break strcmp_qm' -ex run "
      "-ex 'print (int)score' -ex 'x/s userID' "
      "-ex 'print intlist_nodes[2].value' -ex 'print signal_names[7]'",
      transcript::file_of(transcript::kAbcAnswers));
  EXPECT_EQ(output.find("not defined"), std::string::npos) << output;
  // Phase 1 compares through strcmp_qm before phase 4 is reached.
  EXPECT_NE(output.find("Breakpoint 2, "), std::string::npos) << output;
  EXPECT_NE(output.find("strcmp_qm"), std::string::npos) << output;
  EXPECT_NE(output.find("$1 = 0"), std::string::npos) << output;
  EXPECT_NE(output.find("\"ABC_____\""), std::string::npos) << output;
  EXPECT_NE(output.find("$2 = 0"), std::string::npos) << output;
  EXPECT_NE(output.find("$3 = 0x"), std::string::npos) << output;
  EXPECT_NE(output.find("\"SIGEMT\""), std::string::npos) << output;
}

}  // namespace
