#include "driver/run_end.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/signals.h"
#include "input/answer_store.h"
#include "phases/phases.h"

std::int32_t score = 0;
const std::int32_t points[8] = {0, 5, 5, 7, 8, 7, 8, 10};
const std::int32_t max_score = 40;

namespace driver {
namespace {

// Why standard output failed, or 0.
int output_error = 0;

std::int32_t all_phases_total() {
  std::int32_t total = 0;
  for (int phase = 1; phase <= 7; ++phase) {
    total += points[phase];
  }
  return total;
}

bool secret_unlocked() {
  if (score != all_phases_total()) {
    return false;
  }
  char word[128] = {};
  return std::sscanf(inputs[2], "%*d %*d %127s", word) == 1 &&
         std::strcmp(word, phases::kTrigger) == 0;
}

[[noreturn]] void output_failed() {
  std::fprintf(stderr, "quizmaze: cannot write the results: %s\n",
               std::strerror(output_error));
  end_process(2);
}

}  // namespace

void line_out(const char* text) {
  let_signals_in();
  std::puts(text);
  note_output();
  let_signals_in();
}

void format_line(const char* format, ...) {
  let_signals_in();
  std::va_list values;
  va_start(values, format);
  std::vprintf(format, values);
  va_end(values);
  note_output();
  let_signals_in();
}

void lines_out(const char* text) {
  while (*text != '\0') {
    const char* end = std::strchr(text, '\n');
    const std::size_t length = end != nullptr
                                   ? static_cast<std::size_t>(end - text) + 1
                                   : std::strlen(text);
    let_signals_in();
    std::fwrite(text, 1, length, stdout);
    note_output();
    let_signals_in();
    text += length;
  }
}

void results_line() {
  // Signals are closed first: one noted before is reported here, in its
  // place; one after changes nothing.
  close_signals();
  std::printf("\nRESULTS: %d / %d points\n", score, max_score);
  note_output();
}

void note_output() {
  if (output_error == 0 && std::ferror(stdout) != 0) {
    // errno is that of the write just made; the handler's note covers a
    // write that a signal interrupted without one.
    const int own = own_write_error();
    output_error = errno != 0 ? errno : own != 0 ? own : EIO;
  }
}

void check_output() {
  note_output();
  if (output_error != 0) {
    output_failed();
  }
}

void flush_output() {
  std::fflush(stdout);
  check_output();
}

void finish(int status) {
  flush_output();
  end_process(status);
}

void reset_run_end() {
  score = 0;
  output_error = 0;
  reset_signals();
}

}  // namespace driver

void failure(const char* message) {
  // A signal that came before the answer was judged is reported instead,
  // one that comes while the report is written right after its line.
  driver::line_out("");
  driver::line_out("Ah ah ah, you didn't say the magic word...");
  driver::format_line("Failure: %s\n", message);
  end_now();
}

void end_now() {
  // A signal held back during the last line is reported before the ending.
  driver::let_signals_in();
  if (driver::secret_unlocked()) {
    secret_phase();
  }
  driver::results_line();
  close_input();
  driver::finish(0);
}
