#include <cstdint>

#include "driver/run_end.h"
#include "identity/setup.h"
#include "input/answer_store.h"
#include "phases/phases.h"

std::int32_t phases::bound_for(std::uint32_t draw) {
  return static_cast<std::int32_t>(draw & 0x3Fu) + 10;
}

void phase02() {
  const char* answer = next_line();
  int first = 0;
  int second = 0;
  if (sscanf_qm(answer, "%d %d", &first, &second) < 2) {
    failure("Feed me");
  }
  if (second <= first) {
    failure("The second should be bigger!");
  }
  const int half = second / 2;
  if (half >= first) {
    failure("Big but not that big...");
  }
  // Drawn only now: a run that failed above has ended already.
  const std::int32_t bound = phases::bound_for(qm_rand());
  if (half >= bound || first < bound) {
    failure("You're 'bound' to solve this eventually");
  }
}
