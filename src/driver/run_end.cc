#include "driver/run_end.h"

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

}  // namespace

void line_out(const char* text) {
  std::puts(text);
  let_signals_in();
}

void reset_run_end() {
  score = 0;
  reset_signals();
}

}  // namespace driver

void failure(const char* message) {
  driver::close_signals();
  std::putchar('\n');
  std::puts("Ah ah ah, you didn't say the magic word...");
  std::printf("Failure: %s\n", message);
  end_now();
}

void end_now() {
  // A signal held back during the last line is reported before the ending.
  driver::let_signals_in();
  if (driver::secret_unlocked()) {
    secret_phase();
  }
  driver::close_signals();
  std::printf("\nRESULTS: %d / %d points\n", score, max_score);
  close_input();
  driver::end_process(0);
}
