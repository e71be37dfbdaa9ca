#include "tools/tool_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/puzzle.h"
#include "support/run_program.h"

namespace tools_test {

std::string key_of(const std::string& id, bool secret) {
  return staff::answer_file(staff::derive_puzzle(id), secret);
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
