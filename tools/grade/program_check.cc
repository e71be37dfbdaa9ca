#include "grade/program_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/escape.h"
#include "common/place.h"
#include "common/puzzle.h"
#include "common/runner.h"
#include "in_process/in_process.h"

namespace grade {
namespace {

// What the game writes to `out` and `err` and its exit status, played here.
struct Transcript {
  std::string out;
  std::string err;
  int status = -1;
};

Transcript played_here(const std::string& answers) {
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  Transcript transcript;
  if (out != nullptr && err != nullptr) {
    transcript.status = in_process::run_game(answers, out, err);
  }
  for (std::FILE* stream : {out, err}) {
    if (stream != nullptr) {
      std::fclose(stream);
    }
  }
  transcript.out.assign(out_text != nullptr ? out_text : "", out_size);
  transcript.err.assign(err_text != nullptr ? err_text : "", err_size);
  std::free(out_text);
  std::free(err_text);
  return transcript;
}

// The line of `text` that holds byte `at`, shown safely and cut short.
std::string line_at(const std::string& text, std::size_t at) {
  const std::size_t start =
      at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  std::string line = text.substr(from, text.find('\n', from) - from);
  if (line.size() > 60) {
    line = line.substr(0, 60) + "...";
  }
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on a
  // literal prepended to a string.
  std::string shown = "\"";
  shown += staff::visible(line);
  shown += '"';
  return shown;
}

// Where `got` first parts from `want`, for a person.
std::string first_difference(const std::string& got, const std::string& want) {
  if (got.empty()) {
    return "it wrote nothing";
  }
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) {
    ++at;
  }
  if (at == got.size()) {
    return "it stopped after " + line_at(got, at - 1);
  }
  return "it wrote " + line_at(got, at) + " where the program writes " +
         line_at(want, at);
}

}  // namespace

std::string check_program(const std::string& program,
                          const std::vector<std::string>& launcher,
                          std::chrono::milliseconds limit) {
  // The key of one ID, secret phase and all, so that every phase's texts
  // are in the transcript.
  const std::string answers =
      staff::answer_file(staff::derive_puzzle(kCheckId), true);
  const Transcript want = played_here(answers);
  const int fd = staff::unnamed_file(answers);
  if (fd < 0) {
    return std::string("cannot make its test file: ") + std::strerror(errno);
  }
  // The program is given the file as /dev/fd/N: without it (no /proc)
  // no file could be handed over without a name.
  const std::string self = "/dev/fd/" + std::to_string(fd);
  const int reopened = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (reopened < 0) {
    const int error = errno;
    close(fd);
    return "cannot hand a run its answer file: " + self + ": " +
           std::strerror(error) + " (is /proc mounted?)";
  }
  close(reopened);
  // A shortage of processes or memory may pass: a few tries, as for a
  // student's run, before the program is called one that cannot start.
  staff::RunOutput got;
  for (int tries = 0, pause_ms = 10; tries < 6; ++tries, pause_ms *= 2) {
    got = staff::run_program(program, fd, limit, -1, launcher);
    if (!staff::worth_retrying(got.spawn_error)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  close(fd);
  std::string what;
  if (got.spawn_error != 0) {
    return std::string("it cannot be started: ") +
           std::strerror(got.spawn_error);
  }
  if (got.timed_out) {
    what = "it gave no result within the time limit";
  } else if (got.term_signal != 0) {
    what = "it was killed by signal " + std::to_string(got.term_signal) + " (" +
           strsignal(got.term_signal) + ")";
  } else if (got.out != want.out) {
    what = first_difference(got.out, want.out);
  } else if (got.status != want.status) {
    what = "it ended with status " + std::to_string(got.status) + ", not " +
           std::to_string(want.status);
  } else {
    return "";
  }
  return "on a key file, " + what +
         ": is it the quizmaze program, and does this machine run it as "
         "given (--emulator)?";
}

}  // namespace grade
