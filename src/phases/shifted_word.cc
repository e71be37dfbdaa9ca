#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/run_end.h"
#include "identity/setup.h"
#include "input/answer_store.h"
#include "phases/phases.h"

const char letters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,;!? ";

std::uint32_t phases::shift_for(std::uint32_t draw) {
  return draw % 10u;
}

char phases::shifted_letter(std::int32_t code, std::uint32_t shift) {
  const auto index = static_cast<std::uint32_t>(code) + shift - 65u;
  return letters[index % std::strlen(letters)];
}

void phase06() {
  const char* answer = next_line();
  constexpr std::size_t length = sizeof phases::kTargetWord - 1;
  if (std::strlen(answer) < length) {
    failure("Please sir, can I have some more?");
  }
  for (std::size_t i = 0; i < length; ++i) {
    // Signed, so bytes of 128 and above are turned away as well.
    if (static_cast<std::int8_t>(static_cast<unsigned char>(answer[i])) <= 64) {
      failure("In some cases, making it bigger actually makes it smaller.");
    }
  }
  const std::uint32_t shift = phases::shift_for(qm_rand());
  char word[length + 1] = "________";
  for (std::size_t i = 0; i < length; ++i) {
    word[i] =
        phases::shifted_letter(static_cast<unsigned char>(answer[i]), shift);
  }
  if (strcmp_qm(word, phases::kTargetWord) == 0) {
    return;
  }
  char message[128];
  std::snprintf(message, sizeof message,
                "'%s'?? We're looking for a win, not whatever that is.", word);
  failure(message);
}
