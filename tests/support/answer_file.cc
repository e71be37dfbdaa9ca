#include "support/answer_file.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "driver/run_end.h"
#include "input/answer_store.h"

namespace testing_support {

std::string write_temp_file(const std::string& content) {
  char path[] = "/tmp/quizmaze-test-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    throw std::runtime_error("mkstemp failed");
  }
  const auto written = write(fd, content.data(), content.size());
  close(fd);
  if (written != static_cast<ssize_t>(content.size())) {
    throw std::runtime_error("short write");
  }
  return path;
}

void open_answers(const std::string& content) {
  input::reset_store();
  driver::reset_run_end();
  const std::string path = write_temp_file(content);
  setup_input(path.c_str());
  unlink(path.c_str());
}

}  // namespace testing_support
