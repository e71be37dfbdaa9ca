// The JSON strings of the autograder results: valid whatever a file holds.

#include <gtest/gtest.h>

#include "common/escape.h"

namespace {

TEST(JsonString, EscapesWhatJsonForbids) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      // printable() spells a backslash \\, one to one with the CSV.
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\\\\\o/\""},
      {"two\nlines\n", "\"two\\nlines\\n\""},
      {"tab\there", "\"tab\\there\""},
      {"cr\r\x01\x7F", "\"cr\\\\x0D\\\\x01\\\\x7F\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad \xFF byte", "\"bad \\\\xFF byte\""},
      {"", "\"\""},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(staff::json_string(text), want) << text;
  }
}

}  // namespace
