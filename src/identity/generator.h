#ifndef QUIZMAZE_IDENTITY_GENERATOR_H_
#define QUIZMAZE_IDENTITY_GENERATOR_H_

#include <cstdint>

#include "driver/debuggable.h"

// The generator's state. Set-up seeds it from the user ID's hash.
extern std::uint64_t state;

// Sets the generator's state to `seed`.
QM_DEBUGGABLE void qm_srand(std::uint64_t seed);

// Advances the state and returns its bits 16 to 30: 0 to 32767.
QM_DEBUGGABLE std::uint32_t qm_rand();

#endif  // QUIZMAZE_IDENTITY_GENERATOR_H_
