#include "input/answer_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/run_end.h"
#include "driver/signals.h"

std::FILE* input_fh = nullptr;
char inputs[128][128] = {};
std::int32_t input_idx = -1;

namespace input {
namespace {

constexpr std::int32_t kSlots = 128;
constexpr int kSlotSize = 128;

int answer_fd = -1;
// A pipe or terminal can keep the program waiting, so what it has written
// so far is flushed first: the player sees the banner before typing.
bool can_wait = false;
// Whether the answer file is a terminal.
bool is_terminal = false;
// The error of the read that failed, or 0.
int read_error = 0;
// Handed out past the last slot, so that nothing is written outside.
char spare_slot[kSlotSize];

// The answer file's reads go through here. The wait for input is a poll
// that a caught signal breaks; the read then ends as at the end of the
// file, so that the C library's scan returns and the signal is reported
// from the main flow, never from inside the interrupted scan.
ssize_t read_answers(void* /*cookie*/, char* buffer, size_t size) {
  // A background job reads its terminal to be stopped by SIGTTIN: a poll
  // would sleep without it. A FIFO is polled first, since a read before
  // its writer comes returns the end of the file.
  bool poll_first = !is_terminal;
  for (;;) {
    if (poll_first ? !driver::wait_readable(answer_fd)
                   : driver::signal_held()) {
      return 0;
    }
    poll_first = true;
    const ssize_t count = read(answer_fd, buffer, size);
    if (count >= 0) {
      return count;
    }
    // What poll saw can be gone by the read (Ctrl-C empties a terminal's
    // queue), and a terminal is read before any poll: the read does not
    // block, it goes on to the wait.
    if (errno != EAGAIN && errno != EINTR) {
      read_error = errno;
      return -1;
    }
  }
}

int close_answers(void* /*cookie*/) {
  const int fd = answer_fd;
  answer_fd = -1;
  return close(fd);
}

[[noreturn]] void refuse_file(int error) {
  driver::let_signals_in();
  // Standard output first, so that the lines keep their order where both
  // streams meet; the refusal is written even if that fails, and the
  // failure then ends the run.
  std::fflush(stdout);
  driver::note_output();
  errno = error;
  std::perror("Couldn't open input file");
  // Out of memory or descriptors, the machine failed, not the file.
  const bool machine = error == ENOMEM || error == EMFILE || error == ENFILE;
  driver::finish(machine ? 2 : 1);
}

// Someone typing the answers is told what the program waits for; a file
// or a pipe gets nothing.
void hint_if_terminal() {
  if (is_terminal) {
    driver::flush_output();
    std::fputs("(type your user ID, then one answer per line; Ctrl-D ends)\n",
               stderr);
  }
}

// Advances to the next slot; null once the store is full.
char* claim_slot() {
  if (can_wait) {
    driver::flush_output();
  }
  driver::let_signals_in();
  input_idx =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(input_idx) + 1u);
  if (input_idx < 0 || input_idx >= kSlots) {
    return nullptr;
  }
  return inputs[input_idx];
}

// Called after each scan of the answer file. A signal that came during the
// scan is reported first, whatever the scan got; then a read error ends
// the run. Only a plain end of file goes on as the end of input.
void after_read() {
  if (driver::signal_held()) {
    // The report may start the secret phase again, which reads on.
    std::clearerr(input_fh);
    read_error = 0;
    driver::let_signals_in();
  }
  if (read_error != 0) {
    driver::flush_output();
    std::fprintf(stderr, "quizmaze: cannot read the answer file: %s\n",
                 std::strerror(read_error));
    driver::end_process(2);
  }
}

char* no_more_input(char* slot) {
  if (slot == nullptr) {
    slot = spare_slot;
  }
  slot[0] = '\0';
  driver::let_signals_in();
  driver::flush_output();
  std::fprintf(stderr, "!! No more input: assuming \"\" for input %d\n",
               input_idx);
  driver::let_signals_in();
  return slot;
}

}  // namespace

void reset_store() {
  if (input_fh != nullptr) {
    std::fclose(input_fh);
    input_fh = nullptr;
  }
  std::memset(inputs, 0, sizeof inputs);
  input_idx = -1;
  read_error = 0;
}

}  // namespace input

void setup_input(const char* path) {
  driver::let_signals_in();
  // Not blocking: opening a FIFO would wait there for its writer. The wait
  // is the first read's, which a signal breaks as it breaks any other.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    input::refuse_file(errno);
  }
  struct stat status = {};
  if (fstat(fd, &status) != 0) {
    input::refuse_file(errno);
  }
  // A directory opens but reads nothing: refuse it rather than let a run
  // on no input pass for an attempt.
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    input::refuse_file(EISDIR);
  }
  input::answer_fd = fd;
  input::can_wait = !S_ISREG(status.st_mode);
  input::is_terminal = isatty(fd) == 1;
  const cookie_io_functions_t functions = {input::read_answers, nullptr,
                                           nullptr, input::close_answers};
  input_fh = fopencookie(nullptr, "r", functions);
  if (input_fh == nullptr) {
    input::refuse_file(errno);
  }
  input::hint_if_terminal();
}

void close_input() {
  if (input_fh == nullptr) {
    driver::flush_output();
    std::fputs("Input file not open\n", stderr);
    driver::finish(1);
  }
  std::FILE* file = input_fh;
  input_fh = nullptr;
  std::fclose(file);
}

char* next_input() {
  char* slot = input::claim_slot();
  if (slot == nullptr) {
    return input::no_more_input(slot);
  }
  const int taken = std::fscanf(input_fh, "%127s", slot);
  input::after_read();
  if (taken != 1) {
    return input::no_more_input(slot);
  }
  return slot;
}

char* next_line() {
  char* slot = input::claim_slot();
  if (slot == nullptr) {
    return input::no_more_input(slot);
  }
  // Skips blank lines and leading blanks; how much it skipped is of no use.
  const int skipped = std::fscanf(input_fh, " \n");
  static_cast<void>(skipped);
  input::after_read();
  const char* line = std::fgets(slot, input::kSlotSize, input_fh);
  input::after_read();
  if (line == nullptr) {
    return input::no_more_input(slot);
  }
  const std::size_t length = std::strlen(slot);
  if (length > 0 && slot[length - 1] == '\n') {
    slot[length - 1] = '\0';
  }
  return slot;
}

int strcmp_qm(const char* left, const char* right) {
  std::size_t i = 0;
  while (left[i] != '\0' && left[i] == right[i]) {
    ++i;
  }
  return static_cast<unsigned char>(left[i]) -
         static_cast<unsigned char>(right[i]);
}

int sscanf_qm(const char* text, const char* format, ...) {
  std::va_list destinations;
  va_start(destinations, format);
  const int assigned = std::vsscanf(text, format, destinations);
  va_end(destinations);
  return assigned;
}
