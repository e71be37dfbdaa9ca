#include <cstdint>

#include "driver/run_end.h"
#include "identity/setup.h"
#include "input/answer_store.h"
#include "phases/phases.h"

std::int32_t phases::trail_start(std::uint32_t draw) {
  return static_cast<std::int32_t>(draw % 100u) + 5;
}

void phase05() {
  const char* answer = next_line();
  int answer_bits = -1;
  if (sscanf_qm(answer, "%d", &answer_bits) < 1) {
    failure("Feed me");
  }
  std::int32_t value = phases::trail_start(qm_rand());
  // No start value needs more than 13 bits: the shift stays below 32.
  int bit_position = 0;
  int odd_count = 0;
  while (odd_count < phases::kTrailOddSteps) {
    const int bit = (answer_bits >> bit_position) & 1;
    if (value % 2 != 0) {
      if (bit == 0) {
        failure("Oddly enough, that's not right");
      }
      ++odd_count;
      value = 3 * value + 1;
    } else {
      if (bit == 1) {
        failure("Even though it's wrong, keep trying");
      }
      value /= 2;
    }
    ++bit_position;
  }
}
