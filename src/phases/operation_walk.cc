#include <cstdint>

#include "driver/run_end.h"
#include "identity/setup.h"
#include "input/answer_store.h"
#include "phases/phases.h"

std::int32_t phases::walk_start(std::uint32_t draw) {
  return static_cast<std::int32_t>(draw % 10u) + 1;
}

// Starting from at most 10, five steps stay within about +-200000: no step
// can overflow.
std::int32_t phases::walk_step(std::uint32_t code_draw, std::int32_t value) {
  switch (code_draw % 15u) {
    case 0:
      return value + 1;
    case 1:
    case 2:
      return value + 5;
    case 3:
    case 4:
    case 5:
      return value * 2;
    case 6:
    case 7:
      return value - 7;
    case 8:
    case 9:
      value += 2;
      [[fallthrough]];
    case 10:
    case 11:
      value *= 7;
      [[fallthrough]];
    case 13:
      return value - 3;
    case 12:
      return -value;
    default:  // 14
      return value;
  }
}

void phase03() {
  const char* answer = next_line();
  int guess = 0;
  if (sscanf_qm(answer, "%d", &guess) < 1) {
    failure("Feed me");
  }
  std::int32_t value = phases::walk_start(qm_rand());
  for (int step = 0; step < 5; ++step) {
    value = phases::walk_step(qm_rand(), value);
  }
  if (guess != value) {
    failure("Jump around, jump around, jump up jump up and get down!");
  }
}
