#include "e2e/full_pass.h"

#include <gtest/gtest.h>

#include "e2e/transcript.h"

namespace transcript {
namespace {

// Checks the reward banner's shape: 15 lines of 50 Braille patterns, then
// the closing line. Returns the output with the banner cut out.
std::string without_banner(const std::string& out) {
  const auto start = out.find(kSecretOpening);
  if (start == std::string::npos) {
    ADD_FAILURE() << "no secret phase";
    return out;
  }
  std::size_t at = start + kSecretOpening.size();
  for (int line = 0; line < 15; ++line) {
    for (int cell = 0; cell < 50; ++cell) {
      // U+2800 to U+28FF encode as E2 A0..A3 xx.
      const auto byte0 = static_cast<unsigned char>(out[at]);
      const auto byte1 = static_cast<unsigned char>(out[at + 1]);
      EXPECT_TRUE(byte0 == 0xE2 && byte1 >= 0xA0 && byte1 <= 0xA3)
          << "line " << line << " cell " << cell;
      at += 3;
    }
    EXPECT_EQ(out[at], '\n');
    at += 1;
  }
  const std::string last =
      "       YOUR DEBUGGING SKILL, IT'S OVER 9000!           \n";
  EXPECT_EQ(out.substr(at, last.size()), last);
  return out.substr(0, start + kSecretOpening.size()) +
         out.substr(at + last.size());
}

}  // namespace

std::vector<FullPass> full_passes() {
  return {
      {file_of(kAbcAnswers), kAbcId, kAbcHash},
      {testing_support::read_file(QUIZMAZE_SOURCE_DIR "/examples/answers.txt"),
       "ZORB0042", 1885765482},
  };
}

void expect_full_pass(const testing_support::Outcome& outcome,
                      const FullPass& pass) {
  EXPECT_EQ(without_banner(outcome.out),
            game(pass.normalised_id, pass.hash, 7) + kCompleted +
                kSecretOpening + results(60));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace transcript
