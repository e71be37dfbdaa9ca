// The two effects on the whole process, replaced for a harness that plays
// many games in one process, and the harness itself. They share one object
// file: whatever plays a game in-process also gets the throwing ending.

#include "in_process/in_process.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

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
  if (result.status < 0) {
    // Not played: the score is still the last game's.
    return result;
  }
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

std::string slot_text(int slot) {
  const char* const bytes = inputs[slot];
  std::size_t end = sizeof inputs[0];
  while (end > 0 && bytes[end - 1] == '\0') {
    --end;
  }
  return end == 0 ? std::string(1, '\0') : std::string(bytes, end);
}

std::string as_read(std::string_view answers) {
  static std::FILE* const null = std::fopen("/dev/null", "w");
  char* warnings = nullptr;
  std::size_t warned = 0;
  std::FILE* const err = open_memstream(&warnings, &warned);
  std::string text(answers);
  if (null != nullptr && err != nullptr && write_answers(answers)) {
    std::string path = "/proc/self/fd/" + std::to_string(answer_fd());
    input::reset_store();
    std::FILE* const real_out = stdout;
    std::FILE* const real_err = stderr;
    stdout = null;
    stderr = err;
    try {
      setup_input(path.c_str());
      std::string read;
      // The reads of a game, in its order: the ID and the phase-7 tokens
      // are tokens, the rest lines. A read that finds no more input warns;
      // from there on every read would, as at the end of the copy.
      for (int slot = 0; slot <= 13; ++slot) {
        std::fflush(err);
        const std::size_t before = warned;
        static_cast<void>(slot == 0 || slot >= 7 ? next_input() : next_line());
        std::fflush(err);
        if (warned != before) {
          break;
        }
        read += slot_text(slot) + '\n';
      }
      text = std::move(read);
    } catch (const RunEnded&) {
      // Not readable as an answer file: played as it is.
    }
    stdout = real_out;
    stderr = real_err;
    input::reset_store();
  }
  if (err != nullptr) {
    std::fclose(err);
  }
  std::free(warnings);
  return text;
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
