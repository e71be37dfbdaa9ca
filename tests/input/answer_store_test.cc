#include "input/answer_store.h"

#include <gtest/gtest.h>

#include <string>

#include "in_process/in_process.h"
#include "support/answer_file.h"

namespace {

using testing_support::open_answers;

TEST(NextLine, SkipsBlankLinesAndLeadingBlanksOnly) {
  struct Case {
    std::string file;
    std::string want;
  };
  const Case cases[] = {
      {"abc\n", "abc"},
      {"\n\n   42\n", "42"},
      {"42   \n", "42   "},             // trailing blanks stay
      {"42\r\n", "42\r"},               // only the newline goes
      {"\t\v\f\r 42", "42"},            // no final newline
      {std::string("a\0b\n", 4), "a"},  // the answer ends at a NUL byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    open_answers(c.file);
    EXPECT_EQ(std::string(next_line()), c.want);
    EXPECT_EQ(input_idx, 0);
  }
}

TEST(AnswerStore, SlotsFillInReadingOrderAndKeepTheirText) {
  open_answers("zorb0042 first answer\nsecond\n 7 8\n\n9\n");
  char* id = next_input();
  const char* first = next_line();
  const char* second = next_line();
  const char* seven = next_input();
  const char* eight = next_input();
  const char* rest = next_line();
  EXPECT_EQ(id, inputs[0]);
  EXPECT_EQ(std::string(inputs[0]), "zorb0042");
  EXPECT_EQ(std::string(first), "first answer");
  EXPECT_EQ(std::string(second), "second");
  EXPECT_EQ(std::string(seven), "7");
  EXPECT_EQ(std::string(eight), "8");
  EXPECT_EQ(std::string(rest), "9");
  EXPECT_EQ(rest, inputs[5]);
  EXPECT_EQ(input_idx, 5);
}

TEST(AnswerStore, LongLinesAndTokensSplitAt127) {
  const std::string exact(127, 'a');
  const std::string over = std::string(127, 'b') + "c";
  open_answers(exact + "\n" + over + "\n" + exact + " " + over + "\n");
  EXPECT_EQ(std::string(next_line()), exact);  // its newline stays behind
  EXPECT_EQ(std::string(next_line()), std::string(127, 'b'));
  EXPECT_EQ(std::string(next_line()), "c");
  EXPECT_EQ(std::string(next_input()), exact);
  EXPECT_EQ(std::string(next_input()), std::string(127, 'b'));
  EXPECT_EQ(std::string(next_input()), "c");
}

TEST(AnswerStore, EachReadPastTheEndWarnsWithItsSlot) {
  open_answers("only\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(std::string(next_input()), "only");
  EXPECT_EQ(std::string(next_line()), "");
  EXPECT_EQ(std::string(next_input()), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "!! No more input: assuming \"\" for input 1\n"
            "!! No more input: assuming \"\" for input 2\n");
}

TEST(AnswerStore, ReadsPastTheLastSlotActAsEndOfInput) {
  std::string many;
  for (int i = 0; i < 127; ++i) {
    many += "x\n";
  }
  // The last slot's answer, then answers the store has no room for.
  open_answers(many + "last\nmore\nmore\n");
  for (int i = 0; i < 128; ++i) {
    next_input();
  }
  ASSERT_EQ(std::string(inputs[127]), "last");
  testing::internal::CaptureStderr();
  EXPECT_EQ(std::string(next_line()), "");
  EXPECT_EQ(std::string(next_input()), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "!! No more input: assuming \"\" for input 128\n"
            "!! No more input: assuming \"\" for input 129\n");
  EXPECT_EQ(std::string(inputs[127]), "last");  // nothing written over it
}

TEST(AnswerStore, StrcmpQmOrdersByUnsignedBytes) {
  EXPECT_EQ(strcmp_qm("abc", "abc"), 0);
  EXPECT_LT(strcmp_qm("abc", "abd"), 0);
  EXPECT_GT(strcmp_qm("abcd", "abc"), 0);
  EXPECT_LT(strcmp_qm("", "a"), 0);
  EXPECT_GT(strcmp_qm("\x80", "a"), 0);  // byte 128 sorts after ASCII
}

TEST(AnswerStore, CloseWithoutAFileEndsWithStatus1) {
  open_answers("abc\n");
  close_input();
  int status = -1;
  testing::internal::CaptureStderr();
  try {
    close_input();
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input file not open\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
