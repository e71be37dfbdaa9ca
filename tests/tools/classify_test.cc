// Which files are set aside unrun, and which --include keeps.

#include "grade/classify.h"

#include <gtest/gtest.h>

namespace {

TEST(NotAnAnswerFile, ByNameAndByFirstBytes) {
  struct Case {
    std::string name;
    std::string head;
    const char* want;  // null: may be an answer file
  };
  const std::string text = "abc\nTime is an illusion.\n";
  const Case cases[] = {
      {"abc/answers.txt", text, nullptr},
      {"answers", text, nullptr},
      {"./abc/answers.txt", text, nullptr},
      {"../up/answers.txt", text, nullptr},
      {".answers.txt", text, "hidden file"},
      {"abc/.git/config", text, "hidden file"},
      {"abc/.answers.txt.swp", "b0VIM 9.0", "hidden file"},
      {"abc/answers.txt~", text, "editor backup"},
      {"abc/#answers.txt#", text, "editor backup"},
      {"abc/answers.swp", text, "editor backup"},
      {"#", text, nullptr},
      {"abc/a#b", text, nullptr},
      {"answers.pdf", "%PDF-1.7\n%\xE2\xE3", "PDF document"},
      {"answers.txt", "%PDF-1.4", "PDF document"},  // by content, not name
      {"a.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", "office document"},
      {"a.docx",
       std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml",
       "office document"},
      {"a.odt",
       std::string("PK\x03\x04", 4) +
           "mimetypeapplication/vnd.oasis.opendocument.text",
       "office document"},
      {"a.zip", std::string("PK\x03\x04", 4) + "answers.txt", "zip archive"},
      {"a.rtf", "{\\rtf1\\ansi", "RTF document"},
      {"PK", "PK and more", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* got = grade::not_an_answer_file(c.name, c.head);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr) << got;
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
  }
}

TEST(Include, GlobsMatchTheBaseNameOrThePathBelow) {
  struct Case {
    std::vector<std::string> globs;
    std::string name;
    bool want;
  };
  const Case cases[] = {
      {{}, "abc/anything.bin", true},
      {{"*.txt"}, "abc/answers.txt", true},
      {{"*.txt"}, "abc/answers.txt.bak", false},
      {{"*.txt"}, "answers.TXT", false},
      {{"*.txt", "answers*"}, "abc/answers", true},
      {{"abc/*"}, "abc/answers.txt", true},
      {{"abc/*"}, "abc/deeper/answers.txt", false},  // '*' stops at '/'
      {{"*/answers.txt"}, "zorb/answers.txt", true},
      {{"*/answers.txt"}, "answers.txt", false},
      {{"[a-c]*.txt"}, "week/b.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grade::included(c.name, c.globs), c.want);
  }
}

TEST(NameBelow, StripsTheFolderNamed) {
  const std::vector<std::string> named = {"subs/", "other", "/", "file.txt"};
  EXPECT_EQ(grade::name_below("subs/abc/a.txt", named), "abc/a.txt");
  EXPECT_EQ(grade::name_below("other/a.txt", named), "a.txt");
  EXPECT_EQ(grade::name_below("otherwise/a.txt", {"other"}), "a.txt");
  EXPECT_EQ(grade::name_below("otherwise/x/a.txt", {"other"}), "a.txt");
  EXPECT_EQ(grade::name_below("/tmp/x/a.txt", {"/"}), "tmp/x/a.txt");
  EXPECT_EQ(grade::name_below("file.txt", named), "file.txt");
  EXPECT_EQ(grade::name_below("dir/.hidden", {"elsewhere"}), ".hidden");
}

}  // namespace
