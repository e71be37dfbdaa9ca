// Runs the built program on small answer files and compares whole
// transcripts: standard output, standard error and exit status.

#include "e2e/transcript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "e2e/expect_run.h"
#include "e2e/full_pass.h"
#include "support/answer_file.h"
#include "support/run_program.h"

namespace {

using namespace transcript;
using testing_support::program_path;
using testing_support::run;
using testing_support::write_temp_file;

TEST(Transcript, FullPassWithSecretPhase) {
  for (const FullPass& pass : full_passes()) {
    SCOPED_TRACE(pass.normalised_id);
    const std::string path = write_temp_file(pass.file);
    const auto outcome = run(program_path(), {path, "ignored", "arguments"});
    unlink(path.c_str());
    expect_full_pass(outcome, pass);
  }
}

TEST(Transcript, SecretPhaseTrigger) {
  const std::string passed = abc_game(7) + kCompleted;
  const Case cases[] = {
      {"no trigger", file_of(abc_with(2, "39 40")), passed + results(50), "",
       0},
      {"trigger in lower case", file_of(abc_with(2, "39 40 up_the_steep_go")),
       passed + results(50), "", 0},
      {"trigger as fourth word",
       file_of(abc_with(2, "39 40 and Up_the_steep_go")), passed + results(50),
       "", 0},
      {"answer 1 is a tiny subnormal", file_of(abc_with(9, "1")),
       passed + kSecretOpening + kSecretFailure + results(50), "", 0},
      {"1.0 scans as 1", file_of(abc_with(9, "1.0")),
       passed + kSecretOpening + kSecretFailure + results(50), "", 0},
      {"hexadecimal scans as 0", file_of(abc_with(9, "0x3f800000")),
       passed + kSecretOpening + kSecretFailure + results(50), "", 0},
      {"no secret line", file_of(abc_first(9)),
       passed + kSecretOpening + kSecretFailure + results(50),
       no_more_input(14), 0},
      {"trigger but a later phase fails", file_of(abc_with(3, "0")),
       abc_game(3) +
           failed("Jump around, jump around, jump up jump up and get down!",
                  10),
       "", 0},
  };
  for (const Case& c : cases) {
    expect_run(c);
  }
  auto more_words = abc_with(2, "39 40 Up_the_steep_go and more");
  more_words[9] = "1";
  expect_run({"words after the trigger", file_of(more_words),
              passed + kSecretOpening + kSecretFailure + results(50), "", 0});
}

TEST(Transcript, EveryFailureMessage) {
  struct Failure {
    std::size_t line;
    std::string answer;
    std::string message;
  };
  const std::string feed = "Feed me";
  const Failure failures[] = {
      {1, "Time is an illusion.",
       "This is not the quote you're looking for. Move along."},
      {1, kAbcAnswers[1] + " ",
       "This is not the quote you're looking for. Move along."},
      {1, kAbcAnswers[1] + "\r",
       "This is not the quote you're looking for. Move along."},
      {2, "39", feed},
      {2, "thirty-nine forty", feed},
      {2, "40 40", "The second should be bigger!"},
      {2, "15 10", "The second should be bigger!"},
      {2, "20 40", "Big but not that big..."},
      {2, "-5 -3", "Big but not that big..."},
      {2, "20 21", "You're 'bound' to solve this eventually"},
      {2, "40 79", "You're 'bound' to solve this eventually"},
      {3, "many", feed},
      {3, "712", "Jump around, jump around, jump up jump up and get down!"},
      {4, "0 1 2", feed},
      {4, "0 1 2 4", "There are limits to the ints we'll tolerate"},
      {4, "-1 0 1 2", "There are limits to the ints we'll tolerate"},
      {4, "3 2 1 0", "Take a minute to sort yourself out"},
      {4, "0 1 3 3", "Take a minute to sort yourself out"},
      {5, "odd", feed},
      {5, "68", "Oddly enough, that's not right"},
      {5, "71", "Even though it's wrong, keep trying"},
      {6, "Nf]iad\\", "Please sir, can I have some more?"},
      {6, "Nf]iad r",
       "In some cases, making it bigger actually makes it smaller."},
      {6, "Nf]iad\\\xC3\xA9",
       "In some cases, making it bigger actually makes it smaller."},
      {6, "AAAAAAAA",
       "'GGGGGGGG'?? We're looking for a win, not whatever that is."},
      {6, "Nf]iad\\s",
       "'Triumph?'?? We're looking for a win, not whatever that is."},
      {7, "4 5 0 2 1 3", "Order in the list!"},
      {7, "4 5 0 3 1 0", "Order in the list!"},
      {7, "0 5 0 3 1 3", "Something's missing among the links"},
      {7, "4 5 0 3 1 6", "That link leads right out of the list"},
      {8, "-1", "That link leads right out of the list"},
  };
  const int score_before[] = {0, 0, 5, 10, 17, 25, 32, 40, 40};
  const int phase_of[] = {0, 1, 2, 3, 4, 5, 6, 7, 7};
  for (const Failure& f : failures) {
    const int phase = phase_of[f.line];
    expect_run({f.answer.c_str(), file_of(abc_with(f.line, f.answer)),
                abc_game(phase) + failed(f.message, score_before[f.line]), "",
                0});
  }
}

TEST(Transcript, ReadingRules) {
  const Case cases[] = {
      {"blank lines and leading blanks are skipped",
       "abc\n\n\n   \t" + kAbcAnswers[1] + "\n\n   39 40\n   711abc\n\n\nx\n",
       abc_game(4) + failed("Feed me", 17), "", 0},
      {"the rest of the ID line is the phase-1 answer",
       "abc " + kAbcAnswers[1] + "\nnonsense\n",
       abc_game(2) + failed("Feed me", 5), "", 0},
      {"phase-7 tokens on several lines, secret on the same line",
       file_of(abc_first(7)) + "4\n5 0\n\n3 1 3 2 1\n",
       abc_game(7) + kCompleted + kSecretOpening + kSecretFailure + results(50),
       "", 0},
      {"phase-7 tokens like 3x read as 3, x as 0",
       file_of(abc_first(7)) + "4x 5 0 3 1 3 x\n",
       abc_game(7) + failed("Something's missing among the links", 40), "", 0},
      {"no final newline", file_of(abc_first(9)) + "1",
       abc_game(7) + kCompleted + kSecretOpening + kSecretFailure + results(50),
       "", 0},
  };
  for (const Case& c : cases) {
    expect_run(c);
  }
}

TEST(Transcript, NoMoreInputWarnings) {
  std::string phase7_warnings;
  for (int slot = 7; slot <= 13; ++slot) {
    phase7_warnings += no_more_input(slot);
  }
  const Case cases[] = {
      {"ends after phase 6", file_of(abc_first(7)),
       abc_game(7) + failed("Something's missing among the links", 40),
       phase7_warnings, 0},
  };
  for (const Case& c : cases) {
    expect_run(c);
  }
}

TEST(Transcript, UserIds) {
  const std::string wrong_quote =
      "This is not the quote you're looking for. Move along.";
  const Case cases[] = {
      {"eight characters are only upper-cased", "zorb0042\nx\n",
       game("ZORB0042", 1885765482, 1) + failed(wrong_quote, 0), "", 0},
      {"equal halves hash to 0", "ABCDABCD\nx\n",
       game("ABCDABCD", 0, 1) + failed(wrong_quote, 0), "", 0},
      {"high byte in the fourth place makes the hash negative first",
       "ABC\x80\nx\n",
       game("ABC\x80____", 551805666, 1) + failed(wrong_quote, 0), "", 0},
      {"the most negative hash stays negative", "___\xDF\nx\n",
       game("___\xDF____", std::numeric_limits<int>::min(), 1) +
           failed(wrong_quote, 0),
       "", 0},
  };
  for (const Case& c : cases) {
    expect_run(c);
  }
}

TEST(Transcript, Usage) {
  const std::string usage_tail =
      " <infile>\n"
      "  Provide a text file to read from on the command line\n"
      "  The first token in the input file is your Internet ID like zorb0042\n"
      "  Bailing out.\n";
  auto outcome = run(program_path(), {});
  EXPECT_EQ(outcome.out, kStartup + "usage: " + program_path() + usage_tail);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 1);

  testing_support::Child nameless(program_path(), {});
  outcome = nameless.finish();
  EXPECT_EQ(outcome.out, kStartup + "usage: quizmaze" + usage_tail);
  EXPECT_EQ(outcome.status, 1);
}

}  // namespace
