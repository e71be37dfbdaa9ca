#include "tools/tool_paths.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"

namespace tools_test {

std::string make_temp_dir() {
  char path[] = "/tmp/quizmaze-tools-XXXXXX";
  if (mkdtemp(path) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return path;
}

void remove_tree(const std::string& dir) {
  std::filesystem::remove_all(dir);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> run_all(const std::vector<std::string>& paths) {
  std::vector<std::string> results(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      const auto outcome =
          testing_support::run(testing_support::program_path(), {paths[i]});
      results[i] =
          outcome.status == 0 && outcome.err.empty()
              ? outcome.out
              : "status " + std::to_string(outcome.status) + ": " + outcome.err;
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

}  // namespace tools_test
