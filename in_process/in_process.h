#ifndef QUIZMAZE_IN_PROCESS_IN_PROCESS_H_
#define QUIZMAZE_IN_PROCESS_IN_PROCESS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// Plays `answers` as run_game() does, its output thrown away. A game that
// could not be played has status -1, no score and no phase passed.
Play play(std::string_view answers);

// `answers` with its first token, the user ID as the program reads it,
// replaced by `id`.
std::string with_id(std::string_view answers, std::string_view id);

// Slot `slot` of the answer store as a line or token that, read back the
// same way, fills the slot with the same bytes: through its last byte that
// is not NUL (one NUL if all are).
std::string slot_text(int slot);

// An answer file that the program reads as it reads `answers`, however
// long that is: the user ID, the six phase lines and the seven phase-7
// tokens as the program stores them, a line each, up to the first read
// that finds no more input (`answers` itself if it cannot be read). A game
// on it passes what a game on `answers` passes, under any ID (with_id()),
// but reads a few hundred bytes.
std::string as_read(std::string_view answers);

}  // namespace in_process

#endif  // QUIZMAZE_IN_PROCESS_IN_PROCESS_H_
