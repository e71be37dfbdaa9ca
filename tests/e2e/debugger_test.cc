// The player's interface is the built program itself: the named functions
// and data must be there for a debugger to stop at and print.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "e2e/transcript.h"
#include "support/run_program.h"
#include "support/symbols.h"

namespace {

using testing_support::command_output;

TEST(Debugger, InterfaceNamesAreWholeUnmangledSymbols) {
  const auto names = testing_support::player_names();
  ASSERT_FALSE(names.empty());
  const std::string program = testing_support::program_path();
  const auto symbols = testing_support::defined_globals(program);
  const auto clones = testing_support::cloned_names(program);
  for (const std::string& name : names) {
    const auto symbol = symbols.find(name);
    ASSERT_NE(symbol, symbols.end()) << name << " is not a C name";
    EXPECT_NE(std::string("TDBR").find(symbol->second), std::string::npos)
        << name << " is of kind " << symbol->second;
    EXPECT_EQ(clones.count(name), 0u) << name;
  }
}

// A function or datum of ours with C linkage that the list lacks would
// lose its name in the hand-out without anyone noticing.
TEST(Debugger, EveryCNameOfTheProgramIsListed) {
  const auto listed = testing_support::player_names();
  const std::set<std::string> names(listed.begin(), listed.end());
  const auto ours = testing_support::our_globals();
  ASSERT_NE(ours.count("phase01"), 0u) << QUIZMAZE_OUR_CODE;
  for (const auto& [name, kind] : ours) {
    // C++ names are mangled (_Z...); a sanitizer's own begin with __.
    if (name[0] != '_') {
      EXPECT_EQ(names.count(name), 1u) << name;
    }
  }
}

TEST(Debugger, BreakpointsAndPrintsByBareName) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string output = testing_support::debugger_output(
      "-ex 'break phase04' -ex 'break strcmp_qm' -ex run "
      "-ex 'print (int)score' -ex 'x/s userID' "
      "-ex 'print intlist_nodes[3].value' -ex 'print signal_names[7]'",
      transcript::file_of(transcript::kAbcAnswers));
  EXPECT_EQ(output.find("not defined"), std::string::npos) << output;
  // Phase 1 compares through strcmp_qm before phase 4 is reached.
  EXPECT_NE(output.find("Breakpoint 2, "), std::string::npos) << output;
  EXPECT_NE(output.find("strcmp_qm"), std::string::npos) << output;
  EXPECT_NE(output.find("$1 = 0"), std::string::npos) << output;
  EXPECT_NE(output.find("\"ABC_____\""), std::string::npos) << output;
  // The abc chain draws 2 14 0 22 5 16: a node whose value is not the
  // zero an unset table would also show.
  EXPECT_NE(output.find("$2 = 22"), std::string::npos) << output;
  EXPECT_NE(output.find("$3 = 0x"), std::string::npos) << output;
  EXPECT_NE(output.find("\"SIGEMT\""), std::string::npos) << output;
}

}  // namespace
