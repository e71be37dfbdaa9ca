#ifndef QUIZMAZE_TESTS_E2E_TRANSCRIPT_H_
#define QUIZMAZE_TESTS_E2E_TRANSCRIPT_H_

#include <string>
#include <vector>

// Pieces of the transcripts the program prints, written out from the
// texts it promises, so that a test compares whole runs byte for byte.
namespace transcript {

inline const std::string kStartup =
    "========================================\n"
    "PROBLEM 2: Quizmaze (release Mon 11-Mar-2024)\n";

inline const char* const kBanners[7] = {
    "PHASE 1: I've got a bad feeling about this...\n",
    "PHASE 2: That's no moon.\n",
    "PHASE 3: This is fine. I'm okay with the events that are unfolding currently.\n",
    "PHASE 4: Kirk or Picard? False: Sisko.\n",
    "PHASE 5: You're doing well. But can you break through this secret technique of darkness?\n",
    "PHASE 6: You seem like a calm and reasonable person. Are you... a calm and reasonable person?\n",
    "PHASE 7: Your lucky phase: one more and it's all over...\n",
};

inline const std::string kCompleted =
    "***Achievement Unlocked***\nASM Assimilated\n";
inline const std::string kSecretOpening =
    "SECRET PHASE: A glutton for punishment, eh? Chew on this then.\n";
inline const std::string kSecretFailure =
    "FAILURE: There's only 1.0 way through this.\n";

// The start of a game for `normalised_id`, up to the banner of phase
// `phases_started`.
inline std::string game(const std::string& normalised_id, int hash,
                        int phases_started) {
  std::string text = kStartup + "UserID '" + normalised_id +
                     "' accepted: hash value = " + std::to_string(hash) + "\n";
  for (int i = 0; i < phases_started; ++i) {
    text += kBanners[i];
  }
  return text;
}

// The points of each phase, 1 to 7 (entry 0 unused), as the exercise
// awards them.
inline constexpr int kPoints[8] = {0, 5, 5, 7, 8, 7, 8, 10};

inline std::string results(int score) {
  return "\nRESULTS: " + std::to_string(score) + " / 40 points\n";
}

// The failure report for `message`.
inline std::string report(const std::string& message) {
  return "\nAh ah ah, you didn't say the magic word...\nFailure: " + message +
         "\n";
}

// The failure report for `message`, then the results line.
inline std::string failed(const std::string& message, int score) {
  return report(message) + results(score);
}

// Written on standard error when the answer file is a terminal.
inline const std::string kTerminalHint =
    "(type your user ID, then one answer per line; Ctrl-D ends)\n";

inline std::string no_more_input(int slot) {
  return "!! No more input: assuming \"\" for input " + std::to_string(slot) +
         "\n";
}

inline std::string signal_message(int number, const std::string& name) {
  return "Fatal signal " + std::to_string(number) + " (" + name + ") received";
}

// The 30 signal numbers the program catches (1 to 34 less 9, 19 and the C
// library's 32 and 33), each with the text of the exercise's own table,
// which does not follow this platform's names.
struct CaughtSignal {
  int number;
  const char* text;
};
inline const CaughtSignal kCaughtSignals[30] = {
    {1, "SIGHUP"},   {2, "SIGINT"},
    {3, "SIGQUIT"},  {4, "SIGILL"},
    {5, "SIGTRAP"},  {6, "SIGABRT"},
    {7, "SIGEMT"},   {8, "SIGFPE (usually divide by 0)"},
    {10, "SIGBUS"},  {11, "SIGSEGV (out of bounds memory)"},
    {12, "SIGSYS"},  {13, "SIGPIPE"},
    {14, "SIGALRM"}, {15, "SIGTERM"},
    {16, "SIGUSR1"}, {17, "SIGUSR2"},
    {18, "SIGCHLD"}, {20, "SIGWINCH"},
    {21, "SIGURG"},  {22, "SIGPOLL"},
    {23, "SIGSTOP"}, {24, "SIGTSTP"},
    {25, "SIGCONT"}, {26, "SIGTTIN"},
    {27, "SIGTTOU"}, {28, "SIGVTALRM"},
    {29, "SIGPROF"}, {30, "SIGXCPU"},
    {31, "SIGXFSZ"}, {34, "SIGAIO"},
};

// Joins `lines` into an answer file, each line ended by a newline.
inline std::string file_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// The answers that pass every phase for the ID abc (hash 1842462; bound 39,
// trail start odd, shift 6; chain values 2 14 0 22 5 16).
inline const std::vector<std::string> kAbcAnswers = {
    "abc",
    "Time is an illusion. Lunchtime doubly so. Core dumps triply.",
    "39 40 Up_the_steep_go",
    "711",
    "0 1 2 3",
    "69",
    "Nf]iad\\r",
    "4 5 0 3 1 3",
    "2",
    "1065353216",
};
inline const std::string kAbcId = "ABC_____";
inline constexpr int kAbcHash = 1842462;

// The abc answers with line `index` replaced by `answer`.
inline std::vector<std::string> abc_with(std::size_t index,
                                         const std::string& answer) {
  std::vector<std::string> lines = kAbcAnswers;
  lines[index] = answer;
  return lines;
}

// The first `count` lines of the abc answers.
inline std::vector<std::string> abc_first(std::size_t count) {
  return {kAbcAnswers.begin(), kAbcAnswers.begin() + static_cast<long>(count)};
}

inline std::string abc_game(int phases_started) {
  return game(kAbcId, kAbcHash, phases_started);
}

}  // namespace transcript

#endif  // QUIZMAZE_TESTS_E2E_TRANSCRIPT_H_
