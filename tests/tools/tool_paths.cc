#include "tools/tool_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/io.h"
#include "common/puzzle.h"
#include "grade/program_check.h"
#include "support/run_program.h"

namespace tools_test {

std::string key_of(const std::string& id, bool secret) {
  return staff::answer_file(staff::derive_puzzle(id), secret);
}

std::vector<std::string> notes_of(const std::vector<staff::Row>& rows) {
  std::vector<std::string> notes;
  for (const staff::Row& row : rows) {
    notes.push_back(staff::join(row.notes, "; "));
  }
  return notes;
}

std::string stand_in(const std::string& body) {
  // Only a regular file is looked at: reading a FIFO takes its answers.
  return std::string(
             "#!/bin/sh\nif [ -f \"$1\" ] && [ \"$(head -c 8 \"$1\")\" = ") +
         grade::kCheckId + " ]; then exec '" + testing_support::program_path() +
         "' \"$1\"; fi\n" + body;
}

std::string row_of(const std::string& csv, const std::string& path) {
  const std::string start = "\r\n" + path + ",";
  const auto at = csv.find(start);
  if (at == std::string::npos) {
    return "(no row)";
  }
  const auto from = at + start.size();
  return csv.substr(from, csv.find("\r\n", from) - from);
}

bool alive(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(')');
  return end != std::string::npos && stat.size() > end + 2 &&
         stat[end + 2] != 'Z';
}

bool ends_soon(pid_t pid) {
  for (int i = 0; i < 100 && alive(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !alive(pid);
}

std::vector<testing_support::Outcome> run_all(
    const std::vector<std::string>& paths) {
  std::vector<testing_support::Outcome> results(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      results[i] =
          testing_support::run(testing_support::program_path(), {paths[i]});
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back(work);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  return results;
}

void expect_command_lines(const std::string& tool,
                          const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const auto outcome = testing_support::run(tool, c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out.substr(0, c.out_start.size()), c.out_start);
    EXPECT_EQ(outcome.err.substr(0, c.err_start.size()), c.err_start);
  }
}

}  // namespace tools_test
