#include "identity/setup.h"

#include <cstdio>
#include <cstring>

#include "driver/run_end.h"
#include "driver/signals.h"
#include "input/answer_store.h"
#include "phases/phases.h"

char* userID = nullptr;
std::int32_t hash = 0;
intlist_node intlist_nodes[6] = {};

namespace identity {
namespace {

std::uint32_t little_endian_word(const char* bytes) {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i) {
    word = (word << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return word;
}

}  // namespace

void normalise_id(char* id) {
  const std::size_t length = std::strlen(id);
  padstring(id, kIdLength, '_');
  // By the C locale's rule, whatever locale a harness playing in-process
  // has set: a to z only.
  for (std::size_t i = 0; i < length; ++i) {
    if (id[i] >= 'a' && id[i] <= 'z') {
      id[i] = static_cast<char>(id[i] - 'a' + 'A');
    }
  }
}

std::int32_t hash_id(const char* normalised) {
  std::uint32_t word =
      little_endian_word(normalised) ^ little_endian_word(normalised + 4);
  // Negated in unsigned: defined, and the most negative value maps to itself.
  if (static_cast<std::int32_t>(word) < 0) {
    word = 0u - word;
  }
  return static_cast<std::int32_t>(word);
}

std::int32_t node_value(std::uint32_t draw) {
  return static_cast<std::int32_t>(draw % 25u);
}

std::uint64_t seed_for(std::int32_t id_hash) {
  const auto widened =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(id_hash));
  return widened * 4294967295u - 1u;
}

void reset_identity() {
  userID = nullptr;
  hash = 0;
  std::memset(intlist_nodes, 0, sizeof intlist_nodes);
  state = 1;
  QUOTE_COUNT = 0;
}

}  // namespace identity

void padstring(char* text, std::size_t length, char fill) {
  std::size_t current = std::strlen(text);
  if (current >= length) {
    return;
  }
  while (current < length) {
    text[current] = fill;
    ++current;
  }
  text[current] = '\0';
}

void intlist_setup() {
  for (intlist_node& node : intlist_nodes) {
    node.value = identity::node_value(qm_rand());
    node.visited = 0;
  }
}

void setup(const char* path) {
  setup_signal_handlers();
  setup_input(path);
  userID = next_input();
  if (std::strlen(userID) > identity::kIdLength) {
    driver::format_line("'%s' is a userID and must be max 8 characters\n",
                        userID);
    // A signal that came while the refusal was written is reported after it.
    driver::close_signals();
    driver::finish(1);
  }
  identity::normalise_id(userID);
  hash = identity::hash_id(userID);
  driver::format_line("UserID '%s' accepted: hash value = %d\n", userID, hash);
  qm_srand(identity::seed_for(hash));
  QUOTE_COUNT = phases::count_quotes();
  intlist_setup();
}
