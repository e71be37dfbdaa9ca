// Plays one whole game per input, the input being the answer file, and
// checks that the game ends in one of the endings the program promises.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/run_end.h"
#include "fuzz/in_process.h"
#include "identity/setup.h"
#include "input/answer_store.h"

namespace {

int answer_file() {
  static const int fd = memfd_create("answers", 0);
  return fd;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The results line with a score any game can reach.
bool ends_with_results(const std::string& out) {
  for (int score = 0; score <= 60; ++score) {
    if (ends_with(out,
                  "\nRESULTS: " + std::to_string(score) + " / 40 points\n")) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void finding(const char* what, const std::string& out) {
  std::fprintf(stderr, "%s\n--- output ---\n%s--- end ---\n", what,
               out.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const int fd = answer_file();
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  input::reset_store();
  identity::reset_identity();
  driver::reset_run_end();

  char* out_text = nullptr;
  std::size_t out_size = 0;
  char* err_text = nullptr;
  std::size_t err_size = 0;
  std::FILE* real_out = stdout;
  std::FILE* real_err = stderr;
  stdout = open_memstream(&out_text, &out_size);
  stderr = open_memstream(&err_text, &err_size);

  int status = -1;
  char name[] = "quizmaze";
  char* argv[] = {name, path.data(), nullptr};
  try {
    quizmaze_main(2, argv);
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  std::fclose(stdout);
  std::fclose(stderr);
  stdout = real_out;
  stderr = real_err;
  const std::string out(out_text, out_size);
  std::free(out_text);
  std::free(err_text);

  if (status == 0) {
    if (!ends_with_results(out)) {
      finding("status 0 without a results line", out);
    }
  } else if (status == 1) {
    if (!ends_with(out, "' is a userID and must be max 8 characters\n")) {
      finding("status 1 without a refusal", out);
    }
  } else {
    finding("the game did not end", out);
  }
  return 0;
}
