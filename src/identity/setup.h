#ifndef QUIZMAZE_IDENTITY_SETUP_H_
#define QUIZMAZE_IDENTITY_SETUP_H_

#include <cstddef>
#include <cstdint>

// The run's set-up and the generator; userID, hash, intlist_nodes, state,
// setup, padstring, intlist_setup, qm_srand and qm_rand are declared with
// the player's interface.
#include "interface/player.h"

namespace identity {

// The longest user ID the program accepts.
constexpr std::size_t kIdLength = 8;

// Pads `id` (at most kIdLength characters, in a buffer of at least
// kIdLength + 1 bytes) with underscores and upper-cases what was there.
void normalise_id(char* id);

// The hash of a normalised ID: its two little-endian 32-bit halves, xor-ed,
// made non-negative (the most negative value stays as it is).
std::int32_t hash_id(const char* normalised);

// A chain node's value, 0 to 24, for `draw`.
std::int32_t node_value(std::uint32_t draw);

// The generator's seed for `id_hash`.
std::uint64_t seed_for(std::int32_t id_hash);

// Resets the user ID, the hash, the chain and the generator (harnesses).
void reset_identity();

}  // namespace identity

#endif  // QUIZMAZE_IDENTITY_SETUP_H_
