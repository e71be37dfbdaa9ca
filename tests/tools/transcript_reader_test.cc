// What the tools read from a run, held to the program's transcripts as the
// end-to-end tests hold them to the program itself.

#include <gtest/gtest.h>

#include "common/transcript.h"
#include "e2e/transcript.h"

namespace {

using namespace transcript;

struct Case {
  const char* name;
  std::string out;
  std::string err;
  int status;
  // What the reader must make of it.
  std::string user_id;
  int score;
  int phases_passed;
  staff::Secret secret;
  int failed_phase;
  std::string message;
  int warnings;
  staff::Outcome outcome;
};

TEST(TranscriptReader, ReadsEveryEndingOfARun) {
  const std::string jump =
      "Jump around, jump around, jump up jump up and get down!";
  const std::string too_long =
      "'toolongid' is a userID and must be max 8 characters";
  const Case cases[] = {
      {"full pass and the secret phase",
       abc_game(7) + kCompleted + kSecretOpening + results(60), "", 0, kAbcId,
       60, 7, staff::Secret::kYes, 0, "", 0, staff::Outcome::kCompleted},
      {"full pass, the secret phase failed",
       abc_game(7) + kCompleted + kSecretOpening + kSecretFailure + results(50),
       "", 0, kAbcId, 50, 7, staff::Secret::kFailed, 0,
       "There's only 1.0 way through this.", 0, staff::Outcome::kCompleted},
      {"full pass, the secret phase never unlocked",
       abc_game(7) + kCompleted + results(50), "", 0, kAbcId, 50, 7,
       staff::Secret::kNo, 0, "", 0, staff::Outcome::kCompleted},
      {"phase 3 failed", abc_game(3) + failed(jump, 10), "", 0, kAbcId, 10, 2,
       staff::Secret::kNo, 3, jump, 0, staff::Outcome::kFailed},
      {"answers ran out at phase 3", abc_game(3) + failed("Feed me", 10),
       no_more_input(3) + no_more_input(4), 0, kAbcId, 10, 2,
       staff::Secret::kNo, 3, "Feed me", 2, staff::Outcome::kFailed},
      {"a signal during phase 2",
       abc_game(2) + failed(signal_message(15, "SIGTERM"), 5), "", 0, kAbcId, 5,
       1, staff::Secret::kNo, 2, signal_message(15, "SIGTERM"), 0,
       staff::Outcome::kFailed},
      {"an ID too long", kStartup + too_long + "\n", "", 1, "", 0, 0,
       staff::Secret::kNo, 0, too_long, 0, staff::Outcome::kRefused},
      {"the file could not be read", abc_game(1),
       "quizmaze: cannot read the answer file: Input/output error\n", 2, kAbcId,
       0, 0, staff::Secret::kNo, 0, "", 0, staff::Outcome::kIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    staff::RunOutput run;
    run.out = c.out;
    run.err = c.err;
    run.status = c.status;
    staff::Row row;
    staff::read_run(run, 10, row);
    EXPECT_EQ(row.user_id, c.user_id);
    EXPECT_EQ(row.score, c.score);
    EXPECT_EQ(row.phases_passed, c.phases_passed);
    EXPECT_EQ(row.secret, c.secret);
    EXPECT_EQ(row.failed_phase, c.failed_phase);
    EXPECT_EQ(row.failure_message, c.message);
    EXPECT_EQ(row.warnings, c.warnings);
    EXPECT_EQ(row.exit_status, c.status);
    EXPECT_EQ(row.outcome, c.outcome);
  }
}

}  // namespace
