#include "phases/phases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "identity/setup.h"
#include "in_process/in_process.h"
#include "input/answer_store.h"
#include "support/answer_file.h"

namespace {

using testing_support::open_answers;

// Seeds the generator so that its next draw satisfies `wanted`.
void seed_next_draw(const std::function<bool(std::uint32_t)>& wanted) {
  for (std::uint64_t seed = 0;; ++seed) {
    qm_srand(seed);
    if (wanted(qm_rand())) {
      qm_srand(seed);
      return;
    }
  }
}

// Runs `phase` on the answer `line`; `message` empty means it must pass:
// return, having printed nothing. Otherwise it must end the run with the
// failure report for `message`, the results line and status 0.
void expect_phase(void (*phase)(), const std::string& line,
                  const std::string& message) {
  SCOPED_TRACE(line);
  open_answers(line + "\n");
  int status = -1;
  testing::internal::CaptureStdout();
  try {
    phase();
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  if (message.empty()) {
    EXPECT_EQ(status, -1) << "the run ended:" << out;
    EXPECT_EQ(out, "");
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "\nAh ah ah, you didn't say the magic word...\nFailure: " +
                       message + "\n\nRESULTS: 0 / 40 points\n");
  }
}

TEST(Phase02, PassesExactlyWhenHalfIsBelowTheBoundAndFirstReachesIt) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"10 19", ""},
      {"10 19 Up_the_steep_go and more", ""},
      {"10 20", "Big but not that big..."},
      {"10 21", "Big but not that big..."},
      {"10 10", "The second should be bigger!"},
      {"15 10", "The second should be bigger!"},
      {"10", "Feed me"},
      {"", "Feed me"},
      {"9 17", "You're 'bound' to solve this eventually"},
  };
  for (const Case& c : cases) {
    seed_next_draw(
        [](std::uint32_t draw) { return phases::bound_for(draw) == 10; });
    expect_phase(phase02, c.line, c.message);
  }
  seed_next_draw(
      [](std::uint32_t draw) { return phases::bound_for(draw) == 11; });
  expect_phase(phase02, "10 19", "You're 'bound' to solve this eventually");
}

TEST(Phase03, EveryOperationCode) {
  // From 10: the table's new value for each code; 8 to 11 and 13 share one
  // run of steps through the fall-throughs.
  const std::int32_t want[15] = {11, 15, 15, 20, 20,  20, 3, 3,
                                 81, 81, 67, 67, -10, 7,  10};
  for (std::uint32_t code = 0; code < 15; ++code) {
    EXPECT_EQ(phases::walk_step(code, 10), want[code]) << code;
    EXPECT_EQ(phases::walk_step(code + 15 * 1000, 10), want[code]) << code;
  }
  EXPECT_EQ(phases::walk_step(12, -4), 4);
}

TEST(Phase04, PlacesTheIdsFirstFourCharacters) {
  struct Case {
    std::string id;
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"ABC_____", "0 1 2 3", ""},
      {"DCBA____", "3 2 1 0", ""},
      {"BAAB____", "2 0 1 3", ""},  // equal codes take either place
      {"BAAB____", "3 1 0 2", ""},
      {"ABC_____", "0 1 2 2", ""},  // only the last place left at its start
      {"ABC_____", "0 0 2 3", "Take a minute to sort yourself out"},
      {"ABC_____", "0 0 1 1", "Take a minute to sort yourself out"},
      {"ABC_____", "1 0 2 3", "Take a minute to sort yourself out"},
      {"\x80"
       "BC_____",
       "0 1 2 3", ""},  // byte 128 counts as -128
      {"\x80"
       "BC_____",
       "3 0 1 2", "Take a minute to sort yourself out"},
      {"ABC_____", "0 1 2 4", "There are limits to the ints we'll tolerate"},
      {"ABC_____", "0 -1 2 3", "There are limits to the ints we'll tolerate"},
      {"ABC_____", "0 1 2", "Feed me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    char id[9] = {};
    c.id.copy(id, 8);
    userID = id;
    expect_phase(phase04, c.line, c.message);
  }
}

TEST(Phase05, ReadsTheTrailFromTheLowBits) {
  // 64 halves six times, steps odd, halves twice, odd, twice, odd:
  // bits 6, 9 and 12.
  const int from64 = (1 << 6) | (1 << 9) | (1 << 12);
  // 5 -> 16 -> 8 -> 4 -> 2 -> 1 -> 4 -> 2 -> 1: odd at bits 0, 5 and 8.
  const int from5 = 1 | (1 << 5) | (1 << 8);
  struct Case {
    std::int32_t start;
    int answer;
    std::string message;
  };
  const Case cases[] = {
      {64, from64, ""},
      {64, from64 | ~0x1FFF, ""},  // high bits ignored
      {64, from64 | 1, "Even though it's wrong, keep trying"},
      {64, from64 & ~(1 << 9), "Oddly enough, that's not right"},
      {64, from64 & ~(1 << 12), "Oddly enough, that's not right"},
      {5, from5, ""},
      {5, 0, "Oddly enough, that's not right"},
      {5, from64, "Oddly enough, that's not right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    seed_next_draw([&c](std::uint32_t draw) {
      return phases::trail_start(draw) == c.start;
    });
    expect_phase(phase05, std::to_string(c.answer), c.message);
  }
  expect_phase(phase05, "bits", "Feed me");
}

TEST(Phase06, ShiftedAlphabet) {
  struct Case {
    char from;
    std::uint32_t shift;
    char to;
  };
  const Case cases[] = {
      {'A', 0, 'A'},    {'Z', 0, 'Z'}, {'[', 0, 'a'}, {'`', 0, 'f'},
      {'a', 0, 'g'},    {'z', 0, ' '}, {'{', 0, 'A'}, {'A', 3, 'D'},
      {'\x7f', 9, 'N'}, {'s', 9, 'B'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phases::shifted_letter(c.from, c.shift), c.to)
        << c.from << " " << c.shift;
  }
  // With shift 3 the failure text shows the mapped word and is always 59
  // characters.
  const char* const answers[][2] = {
      {"AAAAAAAAtail",
       "'DDDDDDDD'?? We're looking for a win, not whatever that is."},
      {"Qi`ldg_\x1e",
       "In some cases, making it bigger actually makes it smaller."},
      {"Qi`ldg_", "Please sir, can I have some more?"},
      {"Qi`ldg_utail", ""},
  };
  for (const auto& [line, message] : answers) {
    seed_next_draw(
        [](std::uint32_t draw) { return phases::shift_for(draw) == 3; });
    expect_phase(phase06, line, message);
  }
}

TEST(Phase07, LinksAndWalksTheChain) {
  struct Case {
    std::string tokens;
    std::string message;
  };
  const Case cases[] = {
      {"1 2 3 4 5 5 0", ""},
      {"2 3 1 4 5 5 0", ""},  // equal values in either order
      {"1 2 3 4 5 0 0", "Order in the list!"},
      {"0 2 3 4 5 5 0", "Something's missing among the links"},
      {"1 2 0 4 5 5 0", "Order in the list!"},
      {"1 2 3 4 5 5 6", "That link leads right out of the list"},
      {"1 2 3 -1 5 5 0", "That link leads right out of the list"},
      {"1 2 3 4 5 5 4294967296", ""},  // the low 32 bits: 0
      {"", "Something's missing among the links"},
  };
  const std::int32_t values[6] = {3, 9, 9, 12, 20, 24};
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      intlist_nodes[i] = {values[i], 0, nullptr};
    }
    expect_phase(phase07, c.tokens, c.message);
  }
}

TEST(SecretPhase, OnlyTheBitsOfOneDotZero) {
  EXPECT_TRUE(phases::is_one(0x3F800000));
  for (const std::int32_t bits :
       {0, 1, 0x3F800001, 0x3F7FFFFF, 0x7FC00000, -0x40800000}) {
    EXPECT_FALSE(phases::is_one(bits)) << bits;
  }
}

}  // namespace
