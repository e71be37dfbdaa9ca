#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "identity/setup.h"

namespace {

// The widely published 32-bit example generator, written out separately.
std::uint32_t reference_rand(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return (seed >> 16) & 0x7FFFu;
}

TEST(Generator, MatchesThe32BitExampleFromTheLow32BitsOfTheSeed) {
  const std::uint64_t seeds[] = {0, 1, 12345, 0xFFFFFFFFFFFFFFFFull,
                                 0x123456789ABCDEF0ull};
  for (const std::uint64_t seed : seeds) {
    SCOPED_TRACE(seed);
    qm_srand(seed);
    auto reference = static_cast<std::uint32_t>(seed);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(qm_rand(), reference_rand(reference)) << "draw " << i;
    }
  }
}

TEST(Generator, SeedZeroAndHighBits) {
  qm_srand(0);
  EXPECT_EQ(qm_rand(), 0u);  // the state becomes 12345
  EXPECT_EQ(state, 12345u);
  // Only the low 31 bits of the seed matter.
  qm_srand(0x2A);
  const std::uint32_t first[3] = {qm_rand(), qm_rand(), qm_rand()};
  qm_srand(0xDEAD00008000002Aull);
  for (const std::uint32_t value : first) {
    EXPECT_EQ(qm_rand(), value);
  }
}

TEST(Identity, NormaliseHashAndSeed) {
  struct Case {
    std::string id;
    std::string normalised;
    std::int32_t hash;
  };
  const Case cases[] = {
      {"abc", "ABC_____", 1842462},
      {"", "________", 0},
      {"zorb0042", "ZORB0042", 1885765482},
      {"ABCDABCD", "ABCDABCD", 0},  // equal halves
      {"a_9", "A_9_____", 0x0066001E},
      {"ABC\x80", "ABC\x80____", 551805666},  // negative, then negated
      {"abcdefg\xFF", "ABCDEFG\xFF",
       0x44FBFBFC},  // high byte in the eighth place
      {"___\xDF", "___\xDF____", std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normalised);
    char id[16] = {};
    c.id.copy(id, c.id.size());
    identity::normalise_id(id);
    EXPECT_EQ(std::string(id), c.normalised);
    const std::int32_t hash_value = identity::hash_id(id);
    EXPECT_EQ(hash_value, c.hash);
    // The seed is the hash shifted up 32 bits plus its sign-extended
    // complement.
    const auto widened =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(hash_value));
    EXPECT_EQ(identity::seed_for(hash_value), (widened << 32) + ~widened);
  }
  EXPECT_EQ(identity::seed_for(0), 0xFFFFFFFFFFFFFFFFull);
}

TEST(Identity, PadstringOnlyLengthens) {
  struct Case {
    std::string text;
    std::size_t length;
    std::string want;
  };
  const Case cases[] = {
      {"ab", 5, "ab..."},
      {"abcde", 5, "abcde"},
      {"abcdefg", 5, "abcdefg"},
      {"", 3, "..."},
  };
  for (const Case& c : cases) {
    char buffer[16] = {};
    c.text.copy(buffer, c.text.size());
    padstring(buffer, c.length, '.');
    EXPECT_EQ(std::string(buffer), c.want);
  }
}

TEST(Identity, ChainValuesAreTheFirstSixDraws) {
  for (intlist_node& node : intlist_nodes) {
    node = {99, 1, nullptr};  // as a run's walk leaves them
  }
  qm_srand(identity::seed_for(1842462));
  intlist_setup();
  const std::int32_t want[6] = {2, 14, 0, 22, 5, 16};  // known for the ID abc
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(intlist_nodes[i].value, want[i]);
    EXPECT_EQ(intlist_nodes[i].visited, 0);
  }
}

}  // namespace
