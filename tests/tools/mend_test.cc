// What mending puts right, and that it leaves the answers alone.

#include "common/mend.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace {

using testing_support::utf16le;

TEST(Mend, FixesTheFormOnly) {
  struct Case {
    std::string name;
    std::string file;
    std::string want;
    std::vector<std::string> fixes;
  };
  const std::string plain = "abc\nTime is. Core dumps.\n39 40\n";
  const Case cases[] = {
      {"plain", plain, plain, {}},
      {"CRLF",
       "abc\r\nTime is. Core dumps.\r\n39 40\r\n",
       plain,
       {"CRLF line endings"}},
      {"lone CR kept", "abc\nTime\ris.\n", "abc\nTime\ris.\n", {}},
      {"BOM", "\xEF\xBB\xBF" + plain, plain, {"byte-order mark"}},
      {"trailing blanks",
       "abc\nTime is. Core dumps. \t \n39 40\n",
       plain,
       {"trailing blanks on the quotation line"}},
      {"tab inside",
       "abc\nTime\tis. Core dumps.\n39 40\n",
       plain,
       {"a tab on the quotation line"}},
      // Only the quotation line: another line's blanks may be the answer.
      {"other lines",
       "abc\nTime is. Core dumps.\n39\t40  \n",
       "abc\nTime is. Core dumps.\n39\t40  \n",
       {}},
      {"quotation on the ID's line",
       "abc Time is. Core dumps.  \n39 40\n",
       "abc Time is. Core dumps.\n39 40\n",
       {"trailing blanks on the quotation line"}},
      {"quotation after blank lines",
       "abc\n\n\n  Time is. Core dumps. \n",
       "abc\n\n\n  Time is. Core dumps.\n",
       {"trailing blanks on the quotation line"}},
      {"no final newline",
       "abc\nTime is. Core dumps. ",
       "abc\nTime is. Core dumps.",
       {"trailing blanks on the quotation line"}},
      {"UTF-16 with mark", utf16le(plain, true), plain, {"UTF-16 text"}},
      {"UTF-16 without mark", utf16le(plain, false), plain, {"UTF-16 text"}},
      {"UTF-16 big-endian",
       "\xFE\xFF" + std::string("\0a\0b\0c\0\n", 8),
       "abc\n",
       {"UTF-16 text"}},
      {"UTF-16 CRLF",
       utf16le("abc\r\nTime is. Core dumps.\r\n39 40\r\n", true),
       plain,
       {"UTF-16 text", "CRLF line endings"}},
      {"UTF-16 non-ASCII",
       "\xFF\xFE" + std::string("a\0\xE9\0\n\0", 6),
       "a\xC3\xA9\n",
       {"UTF-16 text"}},
      {"stray surrogate: left alone",
       "\xFF\xFE" + std::string("a\0\x00\xDC", 4),
       "\xFF\xFE" + std::string("a\0\x00\xDC", 4),
       {}},
      {"everything",
       "\xEF\xBB\xBF"
       "abc\r\nTime\tis. Core dumps.  \r\n",
       "abc\nTime is. Core dumps.\n",
       {"byte-order mark", "CRLF line endings", "a tab on the quotation line",
        "trailing blanks on the quotation line"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const staff::Mended mended = staff::mend(c.file);
    EXPECT_EQ(mended.text, c.want);
    EXPECT_EQ(mended.fixes, c.fixes);
  }
}

}  // namespace
