#ifndef QUIZMAZE_IDENTITY_SETUP_H_
#define QUIZMAZE_IDENTITY_SETUP_H_

#include <cstddef>
#include <cstdint>

#include "driver/debuggable.h"

// One node of the chain that phase 7 links.
struct intlist_node {
  std::int32_t value;  // 0 to 24, drawn at set-up
  std::int32_t visited;
  intlist_node* next;
};

// The normalised user ID: slot 0 of the answer store, once set-up has read it.
extern char* userID;
// The hash of the normalised user ID.
extern std::int32_t hash;
// The six chain nodes.
extern intlist_node intlist_nodes[6];

// Installs the signal capture, opens the answer file, reads, checks and
// normalises the user ID, prints it with its hash, seeds the generator and
// draws the chain. Ends the process on a refused file or ID.
QM_DEBUGGABLE void setup(const char* path);

// Appends `fill` to `text` until it is `length` characters long.
QM_DEBUGGABLE void padstring(char* text, std::size_t length, char fill);

// Draws the six chain node values.
QM_DEBUGGABLE void intlist_setup();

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
