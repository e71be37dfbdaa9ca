// The JSON strings of the autograder results: valid whatever a file holds;
// and the platform's submission metadata, read for its submitters.

#include <gtest/gtest.h>

#include "common/escape.h"
#include "grade/autograder.h"
#include "tools/tool_paths.h"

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

// Who submitted, from metadata shaped as the platform documents it, and
// files that are not such metadata refused rather than half read.
TEST(SubmissionMetadata, NamesTheSubmittersOrRefuses) {
  const std::string dir = tools_test::make_temp_dir();
  const std::string path = dir + "/submission_metadata.json";
  const struct {
    std::string json;
    bool ok;
    std::string names;  // name <email>; ...
  } cases[] = {
      {"{\"id\": 123456, \"assignment\": {\"group_size\": null, "
       "\"total_points\": \"20.0\"}, \"users\": [{\"email\": "
       "\"ann@example.com\", \"id\": 1234, \"name\": \"Ann Smith\"}, "
       "{\"name\": \"Bo \\u00e9\\ud83d\\ude00 \\\"B\\\"\", \"id\": -1.5e3, "
       "\"email\": \"bo@x.org\"}], \"previous_submissions\": [{\"score\": "
       "0.0, \"results\": {\"tests\": [true, false]}}]}\n",
       true,
       "Ann Smith <ann@example.com>; Bo \xC3\xA9\xF0\x9F\x98\x80 \"B\" "
       "<bo@x.org>; "},
      {"{\"users\": []}", true, ""},
      {"{\"users\": [{\"name\": \"A\"},]}", false, ""},
      {"{\"id\": 1}", false, ""},
      {"{\"users\": {\"name\": \"A\"}}", false, ""},
      {"{\"users\": [{\"name\": \"A\"}]", false, ""},
      {"{\"users\": [{\"name\": \"A\\ud83d\"}]}", false, ""},
      {"{\"users\": []} x", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    tools_test::write_file(path, c.json);
    std::vector<grade::Submitter> users;
    std::string error;
    EXPECT_EQ(grade::read_submitters(path, users, error), c.ok) << c.json;
    std::string names;
    for (const grade::Submitter& user : users) {
      names += user.name + " <" + user.email + ">; ";
    }
    EXPECT_EQ(names, c.names) << c.json;
  }
  tools_test::remove_tree(dir);
}

}  // namespace
