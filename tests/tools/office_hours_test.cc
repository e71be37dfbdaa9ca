// quizmaze-key's office-hours modes: --diagnose of a student's file,
// --collisions of a roster and the step-by-step --explain.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/transcript.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using testing_support::run;
using namespace tools_test;
using transcript::abc_first;
using transcript::abc_with;
using transcript::file_of;
using transcript::kAbcAnswers;

std::string results_line(const std::string& out) {
  const auto at = out.rfind("RESULTS: ");
  return at == std::string::npos ? out : out.substr(at);
}

// --- Collisions -----------------------------------------------------------

// Worked out by hand from the hash rule (the two halves' bytes, xor-ed):
// S^0 M^0 I^1 T^2 and S^0 M^0 I^1 U^3 give the same bytes, and SMIT, SMIU
// sort alike. ABCDEFGH and BACDFEGH have one hash too, but their first four
// characters sort differently, so phase 4 tells them apart. AAAAAAAA has
// hash 0 and AAAAAAA\xC1 the most negative hash; the generator uses only
// the seed's low 31 bits, which are all ones for both.
const char kRoster[] =
    "SMIT0012\nabc\nSMIU0013\nABCDEFGH\nBACDFEGH\nAAAAAAAA\nAAAAAAA\xC1\n";

TEST(Collisions, ListsTheRosterIdsThatShareAPuzzle) {
  const TempFolder folder;
  const auto outcome =
      run(kKey, {"--roster", folder.file("roster", kRoster), "--collisions"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "Roster IDs that share a puzzle (one answer file passes for "
            "each; give all but one a new ID):\n"
            "  SMIT0012, SMIU0013\n"
            "  AAAAAAAA, AAAAAAA\\xC1\n");
  EXPECT_EQ(outcome.err, "");

  // One ID written twice is no collision; an ID the program would refuse
  // is named and meets no puzzle.
  const auto none =
      run(kKey, {"--collisions", "abc", "ABC", "abc_", "toolong123"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "No two roster IDs share a puzzle.\n");
  EXPECT_EQ(none.err,
            "quizmaze-key: 'toolong123': longer than 8 characters: the "
            "program refuses it\n");
}

// The program's own verdict on each pair: one ID's key, played under the
// other ID, passes everything when they share a puzzle; the pair that only
// shares a hash fails at phase 4 (5 + 5 + 7 points).
TEST(Collisions, TheProgramAgreesWithEachPair) {
  struct Pair {
    std::string key_of;
    std::string played_as;
    std::string results;
  };
  const std::vector<Pair> pairs = {
      {"SMIT0012", "SMIU0013", "RESULTS: 60 / 40 points\n"},
      {"SMIU0013", "SMIT0012", "RESULTS: 60 / 40 points\n"},
      {"AAAAAAAA", "AAAAAAA\xC1", "RESULTS: 60 / 40 points\n"},
      {"AAAAAAA\xC1", "AAAAAAAA", "RESULTS: 60 / 40 points\n"},
      {"ABCDEFGH", "BACDFEGH", "RESULTS: 17 / 40 points\n"},
  };
  const TempFolder folder;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.key_of + " as " + pair.played_as);
    const auto key = run(kKey, {"--", pair.key_of});
    ASSERT_EQ(key.status, 0);
    const std::string answers =
        pair.played_as + key.out.substr(key.out.find('\n'));
    const auto played =
        run(testing_support::program_path(), {folder.file("a", answers)});
    EXPECT_EQ(results_line(played.out), pair.results);
  }
}

// --- Explain ----------------------------------------------------------------

// abc's trail starts at 19 and its chain values are 2 14 0 22 5 16 (the
// transcript tests' facts); the steps follow by hand.
TEST(Explain, LaysOutTheTrailAndTheChainStepByStep) {
  const auto outcome = run(kKey, {"--explain", "abc"});
  const std::string trail =
      "phase 5      start 19: bits 1000101 (bit 6 down to bit 0, 1 for each "
      "odd value)\n"
      "               bit  0  value  19 odd  needs 1, then 3v + 1 = 58\n"
      "               bit  1  value  58 even needs 0, then v / 2 = 29\n"
      "               bit  2  value  29 odd  needs 1, then 3v + 1 = 88\n"
      "               bit  3  value  88 even needs 0, then v / 2 = 44\n"
      "               bit  4  value  44 even needs 0, then v / 2 = 22\n"
      "               bit  5  value  22 even needs 0, then v / 2 = 11\n"
      "               bit  6  value  11 odd  needs 1: the third odd value "
      "ends the trail\n"
      "phase 6 ";
  const std::string chain =
      "phase 7      chain order 2 0 4 1 5 3 (start 2)\n"
      "               node 2 (value  0) -> node 0 (value  2)\n"
      "               node 0 (value  2) -> node 4 (value  5)\n"
      "               node 4 (value  5) -> node 1 (value 14)\n"
      "               node 1 (value 14) -> node 5 (value 16)\n"
      "               node 5 (value 16) -> node 3 (value 22)\n"
      "               node 3 (value 22) -> node 3 (itself: the last node "
      "links to one not below it)\n"
      "secret ";
  EXPECT_NE(outcome.out.find(trail), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(chain), std::string::npos) << outcome.out;
}

// --- Diagnose ---------------------------------------------------------------

TEST(Diagnose, ExplainsTheFailingCheckWithoutTheAnswer) {
  const TempFolder folder;
  const std::string path = folder.file("p2.txt", file_of(abc_with(2, "30 40")));
  const auto outcome = run(kKey, {"--diagnose", path});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(
      outcome.out,
      "File         " + path +
          "\n"
          "User ID      \"ABC_____\" (hash 1842462), from the file's first "
          "word \"abc\"\n"
          "Result       phase 2 failed after 1 passed: 5 / 40 points\n"
          "Message      You're 'bound' to solve this eventually\n"
          "\n"
          "Phase 2      Two numbers on one line, first and second. The second "
          "must be\n"
          "             bigger than the first, half of it (rounded toward "
          "zero) must be\n"
          "             below the first, and a bound drawn for the ID (10 to "
          "73) must lie\n"
          "             above that half and at or below the first: half < "
          "bound <= first <\n"
          "             second.\n"
          "Your answer  \"30 40\"\n"
          "Read as      first 30, second 40, half 20\n"
          "Passed       second > first: 40 > 30\n"
          "Passed       half < first: 20 < 30\n"
          "Failed       bound <= first: the bound drawn for this ID is above "
          "30\n"
          "In gdb       gdb --args quizmaze " +
          path +
          "\n"
          "             break phase02\n"
          "             run\n"
          "             break qm_rand, then finish: $eax holds the draw the "
          "bound comes\n"
          "             from (drawn once the first two checks pass)\n"
          "             x/s (char *)&inputs + 2 * 128: your phase-2 line\n"
          "             print (int) score: the points so far\n"
          "             (registers as on x86-64: $rdi, $rsi and $eax are $x0, "
          "$x1 and $w0\n"
          "             on AArch64, $a0, $a1 and $a0 on RISC-V)\n"
          "\n"
          "(--answer also shows what the phase expects.)\n");

  const auto with_answer = run(kKey, {"--diagnose", path, "--answer"});
  EXPECT_NE(with_answer.out.find("Expected     \"39 40\"\n"
                                 "phase 2      bound 39: half of second < 39 "
                                 "<= first < second\n"),
            std::string::npos)
      << with_answer.out;
}

// One wrong answer per check, each with what the rule made of it. The
// expected lines are worked out by hand from abc's puzzle: bound 39, a walk
// 3 6 53 50 100 711, characters ABC_, a trail 19 58 29 ..., shift 6, chain
// values 2 14 0 22 5 16.
TEST(Diagnose, SaysWhichCheckFailedAndWhy) {
  struct Case {
    std::size_t line;
    std::string answer;
    std::string message;
    std::vector<std::string> says;
    std::string answer_key;  // what the phase expects: shown only on request
  };
  const std::vector<Case> cases = {
      {1,
       "Time is an illusion.",
       "This is not the quote",
       {"Failed       the start of the quotation, but it stops after 20 "
        "characters\n"},
       "Lunchtime doubly so"},
      {1,
       kAbcAnswers[1] + " \t",
       "This is not the quote",
       {"the quotation with \" \\t\" after it: blanks at the end of the "
        "line\n             count\n"},
       "Expected     \"Time is"},
      {1,
       kAbcAnswers[1] + std::string(100, 'x'),
       "This is not the quote",
       {"Note         the line fills a whole slot (127 characters)"},
       "Expected     \"Time is"},
      {1,
       "Time is an illusion. Lunchtime doubly so. Core dumps DOUBLY.",
       "This is not the quote",
       {"it differs at character 54, \"D\" (code 68)\n"},
       "Expected     \"Time is"},
      {2,
       "10 20",
       "Big but not that big...",
       {"Passed       second > first: 20 > 10\n",
        "Failed       half < first: 20 / 2 = 10 is not below 10"},
       "bound 39"},
      {2,
       "40 30",
       "The second should be bigger!",
       {"Failed       second > first: 30 is not above 40\n"},
       "bound 39"},
      {2,
       "30 80",
       "Big but not that big...",
       {"Failed       half < first: 80 / 2 = 40 is not below 30"},
       "bound 39"},
      {2,
       "79 80",
       "You're 'bound'",
       {"Failed       half < bound: the bound drawn for this ID is at or "
        "below 40\n"},
       "bound 39"},
      {2,
       "forty",
       "Feed me",
       {"Failed       two numbers must start the line; it reads 0 (Feed "
        "me)\n"},
       "bound 39"},
      {3,
       "53",
       "Jump around",
       {"Failed       the walk ends elsewhere than 53: that is its value "
        "after step 2 of\n             the five\n"},
       "Expected     \"711\""},
      {4,
       "1 0 2 3",
       "Take a minute to sort yourself out",
       {"the row then reads 66 \"B\", 65 \"A\", 67 \"C\", 95 \"_\"\n",
        "Failed       place 0 (66) is above place 1 (65)\n"},
       "Expected     \"0 1 2 3\""},
      {4,
       "0 0 2 3",
       "Take a minute to sort yourself out",
       {"place 1 gets no character and keeps its start value\n",
        "Failed       place 1 (121) is above place 2 (67)\n"},
       "Expected     \"0 1 2 3\""},
      {4,
       "0 1 2 -1",
       "There are limits to the ints",
       {"Failed       place -1 for character 3 is outside 0 to 3\n"},
       "Expected     \"0 1 2 3\""},
      {5,
       "65",
       "Oddly enough, that's not right",
       {"Passed       bits 0 to 1 follow the trail\n",
        "Failed       bit 2 is 0, but the trail's value there, 29, is odd "
        "and needs a 1\n"},
       "Expected     \"69\""},
      {5,
       "71",
       "Even though it's wrong, keep trying",
       {"Failed       bit 1 is 1, but the trail's value there, 58, is even "
        "and needs a 0\n"},
       "Expected     \"69\""},
      {6,
       "AAAAAAAA",
       "'GGGGGGGG'?? We're looking for a win",
       {"Read as      the first eight characters map to \"GGGGGGGG\"; the "
        "target is\n             \"Triumph!\"\n",
        "Failed       character 1, \"A\", maps to \"G\" where the target has "
        "\"T\"\n"},
       "Nf]iad"},
      {6,
       "Nf]iad",
       "Please sir, can I have some more?",
       {"Failed       the line has 6 characters; the word needs 8\n"},
       "Nf]iad\\\\r"},
      {6,
       "Nf]i d\\r",
       "In some cases, making it bigger",
       {"Failed       character 5, \" \" (code 32), is below 65\n"},
       "Nf]iad\\\\r"},
      // The last code turned away: "@" is 64, "A" (above) 65.
      {6,
       "Nf]i@d\\r",
       "In some cases, making it bigger",
       {"Failed       character 5, \"@\" (code 64), is below 65\n"},
       "Nf]iad\\\\r"},
      {7,
       "4 5 0 3 1 2",
       "Order in the list!",
       {"Walk         the walk goes 2 -> 0 -> 4 -> 1 -> 5 -> 2\n",
        "Failed       node 5 (value 16) links to node 2 (value 0): the "
        "values fall\n"},
       "4 5 0 3 1 3 2"},
      // Tokens over several lines, read as the program reads them.
      {7,
       "4 5\n\n  0 3\t1\n2",
       "Order in the list!",
       {"Your answer  \"4 5 0 3 1 2 2\"\n",
        "Failed       node 5 (value 16) links to node 2 (value 0)"},
       "4 5 0 3 1 3 2"},
      {7,
       "4 5 0 3 4 3",
       "Something's missing among the links",
       {"Walk         the walk goes 2 -> 0 -> 4 -> 4, a node it has seen\n",
        "Failed       the walk reaches 3 of the six nodes; it never reaches "
        "node(s) 1,\n             3, 5\n"},
       "4 5 0 3 1 3 2"},
      {7,
       "4 5 0 3 1 6",
       "That link leads right out of the list",
       {"Failed       the successor of node 5, 6, is not a node (0 to 5)\n"},
       "4 5 0 3 1 3 2"},
      {8,
       "9",
       "That link leads right out of the list",
       {"Failed       the start, 9, is not a node (0 to 5)\n"},
       "4 5 0 3 1 3 2"},
      {9,
       "1",
       "",
       {"Result       all seven phases pass, the secret phase fails: 50 / 40 "
        "points\n",
        "Failed       the bits of 1 read as a float are 1.40129846e-45, not "
        "1.0\n"},
       "Expected     \"1065353216\""},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.answer);
    const std::string path =
        folder.file("answers.txt", file_of(abc_with(c.line, c.answer)));
    const auto outcome = run(kKey, {"--diagnose", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    if (!c.message.empty()) {
      EXPECT_NE(outcome.out.find("Message      " + c.message),
                std::string::npos)
          << outcome.out;
    }
    for (const std::string& text : c.says) {
      EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n"
                                                           << outcome.out;
    }
    EXPECT_EQ(outcome.out.find(c.answer_key), std::string::npos) << outcome.out;
    const auto shown = run(kKey, {"--diagnose", path, "--answer"});
    EXPECT_NE(shown.out.find(c.answer_key), std::string::npos) << shown.out;
  }
}

TEST(Diagnose, FilesThatPassRefuseOrEndEarly) {
  const TempFolder folder;
  const std::string pass = folder.file("pass.txt", file_of(kAbcAnswers));
  const std::string plain =
      folder.file("plain.txt", file_of(abc_with(2, "39 40 up_the_steep_go")));
  const std::string long_id =
      folder.file("long.txt", file_of(abc_with(0, "toolong123")));
  const std::string empty = folder.file("empty.txt", "");
  EXPECT_EQ(run(kKey, {"--diagnose", pass}).out,
            "File         " + pass +
                "\n"
                "User ID      \"ABC_____\" (hash 1842462), from the file's "
                "first word \"abc\"\n"
                "Result       every phase passes, the secret phase too: 60 / "
                "40 points\n");
  const auto unlocked = run(kKey, {"--diagnose", plain, "--answer"});
  EXPECT_NE(unlocked.out.find("Result       all seven phases pass; the "
                              "secret phase was not unlocked: 50 / 40\n"
                              "             points\n"
                              "Note         the phase-2 line carries "
                              "\"up_the_steep_go\" after its numbers,\n"
                              "             which does not unlock it\n"
                              "Expected     the phrase Up_the_steep_go after "
                              "the two phase-2 numbers\n"),
            std::string::npos)
      << unlocked.out;
  EXPECT_EQ(run(kKey, {"--diagnose", long_id}).out,
            "File         " + long_id +
                "\n"
                "Result       the program refused the file, before phase 1\n"
                "Message      'toolong123' is a userID and must be max 8 "
                "characters\n"
                "Rule         the first word of the file is the user ID, at "
                "most 8 characters\n");
  // The debugger line can be pasted into a shell as it is.
  const std::string odd_name =
      folder.file("it's here.txt", file_of(abc_with(3, "53")));
  const auto quoted = run(kKey, {"--diagnose", odd_name});
  EXPECT_NE(quoted.out.find("In gdb       gdb --args quizmaze '" +
                            odd_name.substr(0, odd_name.find('\'')) +
                            "'\\''s here.txt'\n"),
            std::string::npos)
      << quoted.out;
  const auto nothing = run(kKey, {"--diagnose", empty});
  EXPECT_NE(nothing.out.find("User ID      \"________\" (hash 0), from the "
                             "file's first word \"\"\n"),
            std::string::npos)
      << nothing.out;
  // A file that ends early is said to, at the phase it ends before.
  const struct {
    std::string name;
    std::string text;
    std::string failed;
  } partial[] = {
      {"empty", "",
       "Failed       the file ends before phase 1: the program warned \"No "
       "more input\"\n"},
      {"four phases", file_of(abc_first(5)),
       "Failed       the file ends before phase 5: the program warned \"No "
       "more input\"\n"},
      {"two links", file_of(abc_first(7)) + "4 5\n",
       "Failed       the file ends after 2 of phase 7's seven numbers: the "
       "program\n             warned \"No more input\" for the rest\n"},
      {"no secret answer", file_of(abc_first(9)),
       "Failed       the file ends before the secret phase: the program "
       "warned \"No more\n"},
  };
  for (const auto& c : partial) {
    const auto outcome =
        run(kKey, {"--diagnose", folder.file(c.name + ".txt", c.text)});
    EXPECT_NE(outcome.out.find(c.failed), std::string::npos) << c.name << "\n"
                                                             << outcome.out;
  }
}

// `lines` with CR LF endings.
std::string crlf_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

// A file whose form breaks it: named, and the mended copy's run says
// whether the form is what fails it.
TEST(Diagnose, NamesAFailureThatComesFromTheFilesForm) {
  const std::string passes = "seven phases: what fails it is the form\n";
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"crlf",
       crlf_of(kAbcAnswers),
       {"Form         lines end in CR LF (Windows): the carriage return "
        "stays part of\n"
        "             each line's answer; save it with Unix (LF) line "
        "endings\n"
        "Mended       with the form fixed the file scores 60 / 40 points, "
        "passing all\n             " +
            passes,
        "Failed       the quotation with \"\\r\" after it: a carriage return, "
        "so the file\n             has Windows (CRLF) line endings\n"}},
      // The quotation is abc's own, but the mark made the ID another.
      {"bom",
       "\xEF\xBB\xBF" + file_of(kAbcAnswers),
       {"Form         the file starts with a byte-order mark (EF BB BF)",
        "from the file's first word\n             \"\\xEF\\xBB\\xBFabc\"\n",
        "Failed       that is quotation 22 of the table: the draw for this "
        "ID picks\n",
        passes}},
      // With an ID of eight characters the mark makes it too long.
      {"zorb",
       "\xEF\xBB\xBF" + run(kKey, {"zorb0042"}).out,
       {passes +
        "Result       the program refused the file, before phase 1\n"
        "Message      '\\xEF\\xBB\\xBFzorb0042' is a userID and must be max 8 "
        "characters\n"}},
      // The file does not end early: a NUL ends the answer at once.
      {"utf16",
       testing_support::utf16le(file_of(kAbcAnswers)),
       {"Form         the file is UTF-16 text: every other byte is a NUL, "
        "which ends\n             each answer; save it as plain text\n"
        "Mended       with the form fixed the file scores 60 / 40 points, "
        "passing all\n",
        "Your answer  \"\"\n"
        "Failed       the answer is empty: its line starts with a NUL byte, "
        "and a NUL\n             ends an answer (the file did not end "
        "there)\n"}},
      {"blanks",
       file_of(abc_with(1, kAbcAnswers[1] + "  ")),
       {"Form         the quotation line ends in blanks, and they count\n",
        passes}},
      {"wrong",
       crlf_of(abc_with(3, "53")),
       {"Mended       with the form fixed the file scores 10 / 40 points, "
        "failing phase\n             3: the form stops it first\n"}},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome =
        run(kKey, {"--diagnose", folder.file(c.name + ".txt", c.text)});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    for (const std::string& text : c.says) {
      EXPECT_NE(outcome.out.find(text), std::string::npos) << text << "\n"
                                                           << outcome.out;
    }
  }
  const auto clean =
      run(kKey, {"--diagnose", folder.file("ok.txt", file_of(kAbcAnswers))});
  EXPECT_EQ(clean.out.find("Form"), std::string::npos) << clean.out;
  const auto wide =
      run(kKey, {"--diagnose", folder.file("w.txt", cases[3].text)});
  EXPECT_EQ(wide.out.find("No more input"), std::string::npos) << wide.out;
}

// What plainly is no answer file is said to be one, and not run.
TEST(Diagnose, RecognisesWhatIsNoAnswerFile) {
  const TempFolder folder;
  const struct {
    std::string name;
    std::string bytes;
    std::string what;
  } cases[] = {
      {"answers.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "PDF document"},
      {"answers.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "office document"},
      {"answers.docx",
       std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml",
       "office document"},
      {"answers.zip", std::string("PK\x03\x04\x0A\0\0\0", 8) + "a.txt",
       "zip archive"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.file(c.name, c.bytes);
    const auto outcome = run(kKey, {"--diagnose", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "File         " + path +
                               "\nResult       not an answer file: a " +
                               c.what +
                               "; the program was not run. An\n"
                               "             answer file is plain text: the "
                               "user ID, then the answers, one a\n"
                               "             line\n")
        << c.name;
  }
}

// A file set aside unrun is named escaped too: its name is a student's.
TEST(Diagnose, NamesAFileSetAsideEscaped) {
  const TempFolder folder;
  const std::string pdf = folder.file("\x1b[2J.pdf", "%PDF-1.7\n");
  const auto outcome = run(kKey, {"--diagnose", pdf});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')),
            "File         " + folder.path() + "/\\x1B[2J.pdf");
}

// With the class's roster: a file that passes further under a classmate's
// ID says whose, and an honest one says it does not.
TEST(Diagnose, PassesUnderAnotherRosterId) {
  const TempFolder folder;
  const std::string roster = folder.file("class.txt", "abc\nbob\ncy\n");
  // bob's key with abc's ID on top: all seven of bob's answers.
  std::string bob = key_of("bob");
  bob.replace(0, bob.find('\n'), "abc");
  const struct {
    std::string name;
    std::string text;
    std::string says;
  } cases[] = {
      {"copied.txt", bob,
       "Roster       passes 7 of 7 phases under roster ID bob (0 under its "
       "own ID).\n"},
      {"own.txt", file_of(abc_with(3, "53")),
       "Roster       passes no further under any other of the roster's 2 "
       "IDs\n"},
  };
  for (const auto& c : cases) {
    const auto outcome = run(
        kKey, {"--roster", roster, "--diagnose", folder.file(c.name, c.text)});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << outcome.out;
  }
}

// One notation in both modes: abc's phase-6 word holds a backslash and an
// r, which neither may show as a carriage return's \r.
TEST(Explain, ShowsTextInTheNotationOfDiagnose) {
  const auto explained = run(kKey, {"--explain", "abc"});
  EXPECT_NE(explained.out.find("             6: Nf]iad\\\\r\n"),
            std::string::npos)
      << explained.out;
  EXPECT_NE(explained.out.find("note         \\\\ stands for a backslash"),
            std::string::npos)
      << explained.out;
  const TempFolder folder;
  const auto diagnosed =
      run(kKey, {"--diagnose", folder.file("p6.txt", file_of(abc_with(6, "x"))),
                 "--answer"});
  EXPECT_NE(diagnosed.out.find("Expected     \"Nf]iad\\\\r\"\n"),
            std::string::npos)
      << diagnosed.out;
  EXPECT_NE(diagnosed.out.find(" Nf]iad\\\\r maps to Triumph!\n"),
            std::string::npos)
      << diagnosed.out;
}

// Runs whose ending is no verdict on the answers, or one the tool cannot
// follow: stand-in programs that hang, are killed, report a caught signal,
// turn down a right answer or cannot read the file.
TEST(Diagnose, RunsWithoutAVerdictOnTheAnswers) {
  const TempFolder folder;
  const std::string answers = folder.file("abc.txt", file_of(kAbcAnswers));
  const std::string report =
      "printf 'UserID '\\''ABC_____'\\'' accepted: hash value = 1842462\\n"
      "PHASE 1: x\\n\\nFailure: Fatal signal 2 (SIGINT) received\\n\\n"
      "RESULTS: 0 / 40 points\\n'";
  // A program with other rules than the tool's turns down a right answer.
  const std::string other_rules =
      "printf 'UserID '\\''ABC_____'\\'' accepted: hash value = 1842462\\n"
      "PHASE 1: x\\nPHASE 2: x\\nPHASE 3: x\\n\\nFailure: Jump around\\n\\n"
      "RESULTS: 10 / 40 points\\n'";
  struct Case {
    std::string script;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"exec sleep 10",
       "Result       no result within 0.3 s: the program was stopped\n"},
      {"kill -9 $$",
       "Result       the program was killed by signal 9 (Killed) before its "
       "results\n"},
      {report,
       "Result       a signal ended the run during phase 1: 0 / 40 points\n"
       "Message      Fatal signal 2 (SIGINT) received\n"
       "Note         a caught signal is no verdict on the answers"},
      {other_rules,
       "Failed       this tool reads the answer otherwise than the program "
       "did (Jump\n             around): is the program the one this tool "
       "was built with?\n"},
      {"echo 'quizmaze: cannot read the answer file: Input/output error' "
       ">&2; exit 2",
       "Result       the program could not read the file or write its "
       "results\n"
       "Message      quizmaze: cannot read the answer file: Input/output "
       "error\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].script);
    const std::string program =
        folder.program("program" + std::to_string(i), cases[i].script);
    const auto outcome = run(kKey, {"--diagnose", answers, "--program", program,
                                    "--timeout", "0.3"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(cases[i].says), std::string::npos)
        << outcome.out;
  }
}

// The options in any order, the file among them: each shows the answer
// phase 3 expects.
TEST(Diagnose, OptionsInAnyOrder) {
  const TempFolder folder;
  const std::string file = folder.file("p3.txt", file_of(abc_with(3, "53")));
  const std::vector<std::string> orders[] = {
      {"--diagnose", file, "--answer"},
      {"--diagnose", "--answer", file},
      {"--answer", "--diagnose", file},
      {file, "--answer", "--diagnose"},
      {"--diagnose", "--timeout", "5", "--answer", "--", file},
  };
  for (const auto& args : orders) {
    const auto outcome = run(kKey, args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Expected     \"711\"\n"), std::string::npos)
        << args[0] << " " << args[1] << "\n"
        << outcome.out;
  }
}

TEST(Diagnose, CommandLine) {
  const TempFolder folder;
  const std::string answers = folder.file("abc.txt", file_of(kAbcAnswers));
  expect_command_lines(
      kKey,
      {
          {{"--diagnose", answers, "abc"},
           2,
           "",
           "quizmaze-key: --diagnose takes one file and no IDs\n"},
          {{"--answer", "abc"},
           2,
           "",
           "quizmaze-key: --answer, --program, --timeout and --emulator go "
           "with --diagnose\n"},
          {{"--timeout", "5", "abc"},
           2,
           "",
           "quizmaze-key: --answer, --program, --timeout and --emulator go "
           "with --diagnose\n"},
          {{"--emulator", "qemu-aarch64", "abc"},
           2,
           "",
           "quizmaze-key: --answer, --program, --timeout and --emulator go "
           "with --diagnose\n"},
          {{"--diagnose"},
           2,
           "",
           "quizmaze-key: --diagnose takes one file and no IDs\n"},
          {{"--diagnose", answers, "--timeout", "0"},
           2,
           "",
           "quizmaze-key: --timeout wants seconds"},
          {{"--diagnose", "/nonexistent"},
           1,
           "",
           "quizmaze-key: /nonexistent: No such file or directory\n"},
          {{"--diagnose", "/tmp"},
           1,
           "",
           "quizmaze-key: /tmp: not a regular file"},
          {{"--diagnose", answers, "--program", "/nonexistent"},
           1,
           "",
           "quizmaze-key: cannot run /nonexistent: No such file"},
      });
}

// The data the hints name prints in the debugger, on the built program.
TEST(Diagnose, DebuggerHintsWork) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string output = testing_support::debugger_output(
      "-ex 'break phase07' -ex run -ex 'x/24dw &intlist_nodes' "
      "-ex 'x/s *(char **)&userID' -ex 'print (int) score' "
      "-ex 'x/s (char *)&inputs + 2 * 128' -ex 'x/s (char *)&letters'",
      file_of(kAbcAnswers));
  EXPECT_EQ(output.find("No symbol"), std::string::npos) << output;
  // Node 0: value 2, not visited.
  EXPECT_NE(output.find(":\t2\t0\t"), std::string::npos) << output;
  EXPECT_NE(output.find("\"ABC_____\""), std::string::npos) << output;
  EXPECT_NE(output.find("= 40"), std::string::npos) << output;
  EXPECT_NE(output.find("\"39 40 Up_the_steep_go\""), std::string::npos)
      << output;
  // The C library's debug information has a letters table of its own,
  // which gdb takes first in a shared-library build without the program's
  // debug information. The hand-out is static, and a build with debug
  // information names the program's own.
  const std::string program = testing_support::program_path();
  const bool own_letters =
      testing_support::command_output("readelf -S -W " + program)
              .find(".debug_info") != std::string::npos ||
      testing_support::command_output("readelf -d " + program)
              .find("(NEEDED)") == std::string::npos;
  if (own_letters) {
    EXPECT_NE(output.find("\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"),
              std::string::npos)
        << output;
  }
}

}  // namespace
