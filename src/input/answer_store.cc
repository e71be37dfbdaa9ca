#include "input/answer_store.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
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
// Handed out past the last slot, so that nothing is written outside.
char spare_slot[kSlotSize];

// The answer file's reads go through here so that a wait for input is the
// one stretch in which a signal's report may start: the stdio buffer is
// consistent while the read waits, and no byte is taken before poll says
// the read will not block.
ssize_t read_answers(void* /*cookie*/, char* buffer, size_t size) {
  if (can_wait) {
    std::fflush(stdout);
  }
  pollfd ready = {answer_fd, POLLIN, 0};
  driver::open_gate();
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    if (driver::signal_dropped()) {
      driver::shut_gate();
      return 0;  // a signal after the report: take it as end of input
    }
  }
  driver::shut_gate();
  ssize_t count = 0;
  do {
    count = read(answer_fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

int close_answers(void* /*cookie*/) {
  const int fd = answer_fd;
  answer_fd = -1;
  return close(fd);
}

[[noreturn]] void refuse_file(int error) {
  std::fflush(stdout);
  errno = error;
  std::perror("Couldn't open input file");
  driver::end_process(1);
}

// Someone typing the answers is told what the program waits for; a file
// or a pipe gets nothing.
void hint_if_terminal(int fd) {
  if (isatty(fd) == 1) {
    std::fflush(stdout);
    std::fputs("(type your user ID, then one answer per line; Ctrl-D ends)\n",
               stderr);
  }
}

// Advances to the next slot; null once the store is full.
char* claim_slot() {
  driver::let_signals_in();
  input_idx =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(input_idx) + 1u);
  if (input_idx < 0 || input_idx >= kSlots) {
    return nullptr;
  }
  return inputs[input_idx];
}

char* no_more_input(char* slot) {
  std::fflush(stdout);
  std::fprintf(stderr, "!! No more input: assuming \"\" for input %d\n",
               input_idx);
  if (slot == nullptr) {
    slot = spare_slot;
  }
  slot[0] = '\0';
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
}

}  // namespace input

void setup_input(const char* path) {
  // Opening a pipe waits for its writer: a signal may come meanwhile.
  driver::open_gate();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const int open_error = errno;
  driver::shut_gate();
  if (fd < 0) {
    input::refuse_file(open_error);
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
  const cookie_io_functions_t functions = {input::read_answers, nullptr,
                                           nullptr, input::close_answers};
  input_fh = fopencookie(nullptr, "r", functions);
  if (input_fh == nullptr) {
    input::refuse_file(errno);
  }
  input::hint_if_terminal(fd);
}

void close_input() {
  if (input_fh == nullptr) {
    std::fflush(stdout);
    std::fputs("Input file not open\n", stderr);
    driver::end_process(1);
  }
  std::FILE* file = input_fh;
  input_fh = nullptr;
  std::fclose(file);
}

char* next_input() {
  char* slot = input::claim_slot();
  if (slot == nullptr || std::fscanf(input_fh, "%127s", slot) != 1) {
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
  if (std::fgets(slot, input::kSlotSize, input_fh) == nullptr) {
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
