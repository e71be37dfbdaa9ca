#include "identity/setup.h"

std::uint64_t state = 1;

void qm_srand(std::uint64_t seed) {
  state = seed;
}

std::uint32_t qm_rand() {
  // Unsigned, so the product wraps modulo 2^64 by definition.
  state = state * 1103515245u + 12345u;
  return static_cast<std::uint32_t>((state >> 16) & 0x7FFFu);
}
