#ifndef QUIZMAZE_IN_PROCESS_IN_PROCESS_H_
#define QUIZMAZE_IN_PROCESS_IN_PROCESS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Whole games played in this process with the program's own code, for the
// fuzz target and the staff tools. Ending the process becomes a throw and
// no signal handlers are installed; nothing else differs from a run.

// Thrown where the program would end the process, so that the harness gets
// control back with the exit status.
struct RunEnded {
  int status;
};

// The program's main(), renamed for the harness.
int quizmaze_main(int argc, char** argv);

namespace in_process {

// Plays the answer file holding `answers` from a fresh start, the game's
// standard output and standard error going to `out` and `err`, and returns
// its exit status (-1 if the file could not be made). The answer store
// keeps what the game read until the next game. One game at a time:
// the game's state is global, and while it plays no other thread may use
// stdout or stderr.
int run_game(std::string_view answers, std::FILE* out, std::FILE* err);

struct Play {
  int status = -1;  // the exit status: 0 for a run that reached its results
  std::int32_t score = 0;
  int phases_passed = 0;  // 0 to 7
};

// Plays `answers` as run_game() does, its output thrown away.
Play play(std::string_view answers);

// Each answer of `answers` as the program's readers store it, read in the
// order a game that passes every phase reads them: [0] the user ID as read
// (not yet normalised), [1] to [6] the lines of phases 1 to 6, [7] the
// seven tokens of phase 7. Each is written so that reading it back the
// same way fills the slots as they were: a slot per line, and a lone NUL
// for an empty slot. The store is left as read, as after a game.
std::vector<std::string> answers_as_read(std::string_view answers);

// `answers` with its first token, the user ID as the program reads it,
// replaced by `id`.
std::string with_id(std::string_view answers, std::string_view id);

}  // namespace in_process

#endif  // QUIZMAZE_IN_PROCESS_IN_PROCESS_H_
