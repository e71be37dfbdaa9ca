// The two effects on the whole process, replaced for a harness that plays
// many games in one process, and the harness itself. They share one object
// file: whatever plays a game in-process also gets the throwing ending.

#include "in_process/in_process.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>

#include "driver/run_end.h"
#include "driver/signals.h"
#include "identity/setup.h"
#include "input/answer_store.h"

void driver::end_process(int status) {
  throw RunEnded{status};
}

// No handlers: a fault must reach the sanitizers and the fuzzer, not turn
// into a failure report.
void setup_signal_handlers() {}

namespace in_process {
namespace {

// The answer file: one memory file per process, rewritten for each game
// and opened by the game through its /proc name like any path. A forked
// child makes its own rather than write over its parent's.
int answer_fd() {
  static int fd = -1;
  static pid_t owner = 0;
  if (owner != getpid()) {
    if (fd >= 0) {
      close(fd);
    }
    fd = memfd_create("answers", MFD_CLOEXEC);
    owner = getpid();
  }
  return fd;
}

bool write_answers(std::string_view answers) {
  const int fd = answer_fd();
  return fd >= 0 && ftruncate(fd, 0) == 0 &&
         pwrite(fd, answers.data(), answers.size(), 0) ==
             static_cast<ssize_t>(answers.size());
}

}  // namespace

int run_game(std::string_view answers, std::FILE* out, std::FILE* err) {
  if (!write_answers(answers)) {
    return -1;
  }
  std::string path = "/proc/self/fd/" + std::to_string(answer_fd());
  input::reset_store();
  identity::reset_identity();
  driver::reset_run_end();

  std::FILE* const real_out = stdout;
  std::FILE* const real_err = stderr;
  stdout = out;
  stderr = err;
  int status = -1;
  char name[] = "quizmaze";
  char* argv[] = {name, path.data(), nullptr};
  try {
    quizmaze_main(2, argv);
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  std::fflush(out);
  std::fflush(err);
  stdout = real_out;
  stderr = real_err;
  return status;
}

Play play(std::string_view answers) {
  static std::FILE* const null = std::fopen("/dev/null", "w");
  Play result;
  if (null == nullptr) {
    return result;
  }
  result.status = run_game(answers, null, null);
  result.score = score;
  // Phases stop at the first wrong answer: the points of the phases passed
  // add up to the score, less the secret phase's.
  std::int32_t total = 0;
  while (result.phases_passed < 7 &&
         total + points[result.phases_passed + 1] <= score) {
    total += points[++result.phases_passed];
  }
  return result;
}

namespace {

// A slot's bytes through the last that is not NUL (one NUL if all are).
std::string slot_text(const char (&slot)[sizeof inputs[0]]) {
  std::size_t end = sizeof slot;
  while (end > 0 && slot[end - 1] == '\0') {
    --end;
  }
  return end == 0 ? std::string(1, '\0') : std::string(slot, end);
}

}  // namespace

std::vector<std::string> answers_as_read(std::string_view answers) {
  static std::FILE* const null = std::fopen("/dev/null", "w");
  std::vector<std::string> read(8);
  if (null == nullptr || !write_answers(answers)) {
    return read;
  }
  std::string path = "/proc/self/fd/" + std::to_string(answer_fd());
  input::reset_store();
  std::FILE* const real_err = stderr;
  stderr = null;  // the warnings of answers missing
  try {
    setup_input(path.c_str());
    next_input();
    for (int line = 1; line <= 6; ++line) {
      next_line();
    }
    for (int token = 0; token < 7; ++token) {
      next_input();
    }
  } catch (const RunEnded&) {
    // A read error: what was read stands, the rest is empty.
  }
  std::fflush(null);
  stderr = real_err;
  for (int slot = 0; slot <= 6; ++slot) {
    read[static_cast<std::size_t>(slot)] = slot_text(inputs[slot]);
  }
  for (int slot = 7; slot <= 13; ++slot) {
    read[7] += slot_text(inputs[slot]) + "\n";
  }
  for (int slot = 1; slot <= 6; ++slot) {
    read[static_cast<std::size_t>(slot)] += '\n';
  }
  return read;
}

std::string with_id(std::string_view answers, std::string_view id) {
  // As the program reads the ID: blanks skipped, then up to 127 bytes that
  // are not blanks.
  std::size_t at = 0;
  while (at < answers.size() &&
         std::isspace(static_cast<unsigned char>(answers[at]))) {
    ++at;
  }
  for (std::size_t taken = 0;
       at < answers.size() && taken < 127 &&
       !std::isspace(static_cast<unsigned char>(answers[at]));
       ++taken) {
    ++at;
  }
  std::string text(id);
  text.append(answers.substr(at));
  return text;
}

}  // namespace in_process
