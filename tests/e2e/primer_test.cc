// The player's guide, typed as a student would: every gdb command it
// shows, in its order, in one session on a terminal against the hand-out,
// with the shipped answer file. Taken from the guide itself, so that the
// two cannot drift apart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/answer_file.h"
#include "support/run_program.h"
#include "support/terminal.h"

namespace {

using namespace std::chrono_literals;

// The commands of the guide's "(gdb) " lines.
std::vector<std::string> guide_gdb_commands() {
  std::istringstream guide(
      testing_support::read_file(QUIZMAZE_SOURCE_DIR "/docs/playing.md"));
  const std::string prompt = "(gdb) ";
  std::vector<std::string> commands;
  std::string line;
  while (std::getline(guide, line)) {
    if (line.rfind(prompt, 0) == 0) {
      commands.push_back(line.substr(prompt.size()));
    }
  }
  return commands;
}

// Runs each command of the file COMMANDS and notes in the file RESULTS
// whether gdb took it or what error it gave. gdb's own error stream cannot
// be told apart from the program's screen once `layout asm` has taken the
// terminal, so the errors are caught where they are raised.
const char kRunner[] = R"(
with open(COMMANDS) as listing:
    lines = listing.read().splitlines()
with open(RESULTS, "w") as log:
    for line in lines:
        try:
            gdb.execute(line)
            log.write("ok " + line + "\n")
        except Exception as error:
            message = str(error).replace("\n", " ")
            log.write("error " + line + ": " + message + "\n")
        log.flush()
)";

TEST(Primer, EveryGuideGdbCommandRunsWithoutAnError) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  if (!testing_support::emulator().empty()) {
    // The session names x86-64 registers; on the emulator's gdb server the
    // hand-outs of other machines get
    // Handout.PrimerSessionStopsInTheFirstPhase.
    GTEST_SKIP() << "the guide's first session is the x86-64 one";
  }
  const std::vector<std::string> commands = guide_gdb_commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "break phase01");
  std::string listing;
  for (const std::string& command : commands) {
    listing += command + "\n";
  }
  const std::string listing_path = testing_support::write_temp_file(listing);
  const std::string results_path = testing_support::write_temp_file("");
  const std::string runner_path = testing_support::write_temp_file(
      "COMMANDS = '" + listing_path + "'\nRESULTS = '" + results_path + "'\n" +
      kRunner);

  // On a terminal, standard error included, or `layout asm` refuses.
  testing_support::Terminal::Options screen;
  screen.output_on_terminal = true;
  screen.error_on_terminal = true;
  screen.program = false;
  std::string gdb = testing_support::command_output("command -v gdb");
  gdb.erase(gdb.find_last_not_of('\n') + 1);
  testing_support::Terminal terminal(
      {gdb, "-nx", "-batch", "-ex",
       "python exec(open('" + runner_path + "').read())", "--args",
       testing_support::program_path(),
       QUIZMAZE_SOURCE_DIR "/examples/answers.txt"},
      screen);
  const testing_support::Outcome session = terminal.child().finish(60s);

  std::istringstream results(testing_support::read_file(results_path));
  std::string result;
  for (const std::string& command : commands) {
    ASSERT_TRUE(std::getline(results, result))
        << "gdb stopped before: " << command << "\n"
        << session.out;
    EXPECT_EQ(result, "ok " + command);
  }
  EXPECT_NE(session.out.find("Breakpoint 1, "), std::string::npos)
      << session.out;
  for (const std::string& path : {listing_path, results_path, runner_path}) {
    unlink(path.c_str());
  }
}

}  // namespace
