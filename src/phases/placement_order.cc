#include <cstdint>

#include "driver/run_end.h"
#include "identity/setup.h"
#include "input/answer_store.h"
#include "phases/phases.h"

void phase04() {
  const char* answer = next_line();
  int positions[4] = {};
  if (sscanf_qm(answer, "%d %d %d %d", &positions[0], &positions[1],
                &positions[2], &positions[3]) < 4) {
    failure("Feed me");
  }
  for (const int position : positions) {
    // Unsigned, so one test turns away negative positions too.
    if (static_cast<unsigned int>(position) > 3u) {
      failure("There are limits to the ints we'll tolerate");
    }
  }
  std::int32_t row[4] = {phases::kRowStart[0], phases::kRowStart[1],
                         phases::kRowStart[2], phases::kRowStart[3]};
  for (int k = 0; k < 4; ++k) {
    // A byte of 128 and above counts as negative.
    row[positions[k]] =
        static_cast<std::int8_t>(static_cast<unsigned char>(userID[k]));
  }
  for (int i = 0; i < 3; ++i) {
    if (row[i] > row[i + 1]) {
      failure("Take a minute to sort yourself out");
    }
  }
}
