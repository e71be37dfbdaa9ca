// The player's guide, typed as a student would, against the hand-out it
// describes: the gdb session of the machine's own part, every command in
// its order, in one session on a terminal, and every shell command of that
// part (and, on x86-64, of the machine-independent parts), each showing
// the lines the guide shows after it. Taken from the guide itself, so that
// the two cannot drift apart: an address in the guide that the hand-out no
// longer has fails here.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/answer_file.h"
#include "support/run_program.h"
#include "support/terminal.h"

namespace {

using namespace std::chrono_literals;

// The answer file of the guide's examples, as the guide shows it.
const char kExampleAnswers[] = "zorb0042\nhello\n";

// One example: a command as typed, and the lines the guide shows after it
// ("..." for output left out is dropped).
struct Example {
  std::string command;
  std::vector<std::string> shown;
};

// The examples of one part of the guide: its "(gdb) " lines, in ```text
// blocks, and its "$ " lines, in ```console blocks.
struct Part {
  std::string text;
  std::vector<Example> gdb;
  std::vector<Example> shell;
};

const std::string& guide() {
  static const std::string text =
      testing_support::read_file(QUIZMAZE_SOURCE_DIR "/docs/playing.md");
  return text;
}

// The guide's parts: the sections whose "## " heading starts with
// `heading`, or with an empty `heading` those not about one machine.
Part part(const std::string& heading) {
  Part part;
  std::istringstream lines(guide());
  std::string line;
  bool inside = false;
  std::string fence;  // the open block's language, if one is open
  std::vector<Example>* examples = nullptr;
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) {
      const bool machine = line.rfind("## Debugging on ", 0) == 0;
      inside = heading.empty() ? !machine : line.rfind(heading, 0) == 0;
    }
    if (!inside) {
      continue;
    }
    part.text += line + "\n";
    if (line.rfind("```", 0) == 0) {
      fence = fence.empty() ? line.substr(3) + " " : "";
      examples = nullptr;
      continue;
    }
    if (fence == "text " && line.rfind("(gdb) ", 0) == 0) {
      examples = &part.gdb;
      examples->push_back({line.substr(6), {}});
    } else if (fence == "console " && line.rfind("$ ", 0) == 0) {
      examples = &part.shell;
      examples->push_back({line.substr(2), {}});
    } else if (examples != nullptr && line != "..." && !line.empty()) {
      examples->back().shown.push_back(line);
    }
  }
  return part;
}

// `text` with every run of blanks one space, and none at either end.
std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!out.empty() && out.back() != ' ') {
        out += ' ';
      }
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

// Whether `output` holds each shown line, in order, each within a line of
// its own (blanks squeezed); else the first that it lacks in `missing`.
bool shows(const std::string& output, const std::vector<std::string>& shown,
           std::string* missing) {
  std::istringstream lines(output);
  std::string line;
  for (const std::string& wanted : shown) {
    const std::string part = squeezed(wanted);
    bool found = false;
    while (!found && std::getline(lines, line)) {
      found = squeezed(line).find(part) != std::string::npos;
    }
    if (!found) {
      *missing = wanted;
      return false;
    }
  }
  return true;
}

// The hand-out's file name, as the guide calls it: quizmaze,
// quizmaze-aarch64 or quizmaze-riscv64.
const std::string kName = QUIZMAZE_PROGRAM_NAME;

// The heading of the guide's part for this hand-out's machine.
std::string machine_heading() {
  if (kName == "quizmaze-aarch64") {
    return "## Debugging on 64-bit ARM";
  }
  if (kName == "quizmaze-riscv64") {
    return "## Debugging on RISC-V";
  }
  return "## Debugging on x86-64";
}

// Runs each command of the file COMMANDS, after a line "@@@ N" on the
// terminal that tells where its output starts, and notes in the file
// RESULTS whether gdb took it or what error it gave. gdb's own error
// stream cannot be told apart from the program's screen once `layout asm`
// has taken the terminal, so the errors are caught where they are raised.
const char kRunner[] = R"(
with open(COMMANDS) as listing:
    lines = listing.read().splitlines()
with open(RESULTS, "w") as log:
    for number, line in enumerate(lines):
        gdb.write("@@@ %d\n" % number)
        gdb.flush()
        try:
            gdb.execute(line)
            log.write("ok " + line + "\n")
        except Exception as error:
            message = str(error).replace("\n", " ")
            log.write("error " + line + ": " + message + "\n")
        log.flush()
)";

std::string gdb_path() {
  std::string path =
      testing_support::command_output("command -v " QUIZMAZE_GDB);
  path.erase(path.find_last_not_of('\n') + 1);
  return path;
}

// What each command of `examples` wrote on the terminal, in one gdb session
// on the example answers: gdb starting the program itself here, or, for a
// hand-out of another machine, attached to the emulator's gdb server as
// the guide's two terminals do it. `results` gets the runner's notes.
std::vector<std::string> session(const std::vector<Example>& examples,
                                 const std::string& answers,
                                 std::string* results, std::string* whole) {
  std::string listing;
  for (const Example& example : examples) {
    listing += example.command + "\n";
  }
  const std::string listing_path = testing_support::write_temp_file(listing);
  const std::string results_path = testing_support::write_temp_file("");
  const std::string runner_path = testing_support::write_temp_file(
      "COMMANDS = '" + listing_path + "'\nRESULTS = '" + results_path + "'\n" +
      kRunner);
  const std::string run_runner =
      "python exec(open('" + runner_path + "').read())";

  // On a terminal, standard error included, or `layout asm` refuses.
  testing_support::Terminal::Options screen;
  screen.output_on_terminal = true;
  screen.error_on_terminal = true;
  screen.program = false;
  const std::string program = testing_support::program_path();
  std::string out;
  if (testing_support::emulator().empty()) {
    testing_support::Terminal terminal({gdb_path(), "-nx", "-batch", "-ex",
                                        run_runner, "--args", program, answers},
                                       screen);
    out = terminal.child().finish(60s).out;
  } else {
    const std::string port = std::to_string(testing_support::free_port());
    std::vector<std::string> words = testing_support::emulator();
    words.insert(words.end(), {"-g", port, program, answers});
    testing_support::Child server(words[0], words, -1, false);
    {
      testing_support::Terminal terminal(
          {gdb_path(), "-nx", "-batch", "-ex",
           "target remote 127.0.0.1:" + port, "-ex", run_runner, program},
          screen);
      out = terminal.child().finish(60s).out;
    }
    server.finish(5s);
  }
  *results = testing_support::read_file(results_path);
  *whole = out;
  for (const std::string& path : {listing_path, results_path, runner_path}) {
    unlink(path.c_str());
  }

  // Cut at the markers; the terminal ends its lines with "\r\n".
  std::string text;
  for (const char c : out) {
    if (c != '\r') {
      text += c;
    }
  }
  std::vector<std::string> outputs(examples.size());
  for (std::size_t number = 0; number < examples.size(); ++number) {
    const std::string marker = "@@@ " + std::to_string(number) + "\n";
    const std::string next = "@@@ " + std::to_string(number + 1) + "\n";
    const auto begin = text.find(marker);
    if (begin == std::string::npos) {
      break;
    }
    const auto end = text.find(next, begin);
    outputs[number] = text.substr(
        begin + marker.size(),
        end == std::string::npos ? end : end - begin - marker.size());
  }
  return outputs;
}

TEST(Guide, ShowsTheExampleAnswerFileItUses) {
  EXPECT_NE(guide().find(std::string("```text\n") + kExampleAnswers + "```\n"),
            std::string::npos);
}

// Every gdb example sits in the part of a machine, where it is run.
TEST(Guide, EveryGdbExampleIsInThePartOfAMachine) {
  std::size_t in_parts = 0;
  for (const char* heading :
       {"## Debugging on x86-64", "## Debugging on 64-bit ARM",
        "## Debugging on RISC-V"}) {
    const Part machine = part(heading);
    EXPECT_FALSE(machine.gdb.empty()) << heading;
    in_parts += machine.gdb.size();
  }
  std::size_t all = 0;
  std::istringstream lines(guide());
  std::string line;
  while (std::getline(lines, line)) {
    all += line.rfind("(gdb) ", 0) == 0;
  }
  EXPECT_EQ(in_parts, all);
}

TEST(Guide, SessionOfThisMachineRunsAsShown) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const Part machine = part(machine_heading());
  ASSERT_FALSE(machine.gdb.empty()) << machine_heading();
  EXPECT_EQ(machine.gdb.front().command, "break phase01");
  // The session is started as the part says.
  if (testing_support::emulator().empty()) {
    EXPECT_NE(machine.text.find("gdb --args ./" + kName + " answers.txt"),
              std::string::npos);
  } else {
    const std::string emulator = "qemu-" + kName.substr(kName.find('-') + 1);
    EXPECT_NE(
        machine.text.find(emulator + " -g 1234 ./" + kName + " answers.txt"),
        std::string::npos);
    EXPECT_NE(
        machine.text.find("gdb-multiarch -ex 'target remote :1234' ./" + kName),
        std::string::npos);
  }

  const std::string answers = testing_support::write_temp_file(kExampleAnswers);
  std::string results;
  std::string whole;
  const std::vector<std::string> outputs =
      session(machine.gdb, answers, &results, &whole);
  unlink(answers.c_str());

  std::istringstream notes(results);
  std::string note;
  for (std::size_t number = 0; number < machine.gdb.size(); ++number) {
    const Example& example = machine.gdb[number];
    ASSERT_TRUE(std::getline(notes, note))
        << "gdb stopped before: " << example.command << "\n"
        << whole;
    EXPECT_EQ(note, "ok " + example.command);
    std::string missing;
    EXPECT_TRUE(shows(outputs[number], example.shown, &missing))
        << "(gdb) " << example.command << "\ndoes not show: " << missing
        << "\nbut:\n"
        << outputs[number];
  }
}

// The shell commands, in a folder holding the hand-out under its own name
// and the example answer file.
TEST(Guide, ShellCommandsOfThisMachineShowWhatTheGuideShows) {
  std::vector<Example> examples = part(machine_heading()).shell;
  if (testing_support::emulator().empty()) {
    // The parts about no one machine show the x86-64 hand-out.
    const std::vector<Example> general = part("").shell;
    ASSERT_FALSE(general.empty());
    examples.insert(examples.begin(), general.begin(), general.end());
  }
  ASSERT_FALSE(examples.empty());
  char folder[] = "/tmp/quizmaze-guide-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  ASSERT_EQ(symlink(testing_support::program_path().c_str(),
                    (dir + "/" + kName).c_str()),
            0);
  FILE* file = std::fopen((dir + "/answers.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(kExampleAnswers, file);
  std::fclose(file);

  for (const Example& example : examples) {
    const std::string output = testing_support::command_output(
        "cd '" + dir + "' && { " + example.command + "\n} 2>&1 </dev/null");
    std::string missing;
    EXPECT_FALSE(output.empty()) << example.command;
    EXPECT_TRUE(shows(output, example.shown, &missing))
        << "$ " << example.command << "\ndoes not show: " << missing
        << "\nbut:\n"
        << output;
  }
  for (const char* name : {"answers.txt", kName.c_str()}) {
    unlink((dir + "/" + name).c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
