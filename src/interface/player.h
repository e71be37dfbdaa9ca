#ifndef QUIZMAZE_INTERFACE_PLAYER_H_
#define QUIZMAZE_INTERFACE_PLAYER_H_

// The player's interface: every function and datum the game names for the
// player to stop at and print. They have C linkage, so a debugger, nm and
// objdump show them as they are written here, and the hand-out keeps their
// names (and only theirs) in its symbol table: interface/names.txt lists
// them for the build and the tests. main, which the language gives that
// name itself, is the one more.

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Marks a function the player stops at by name. It must stay one whole,
// out-of-line function: at -O2 g++ would otherwise clone or split it
// (.constprop, .isra, .part) and callers would jump past the breakpoint.
#if defined(__clang__)
#define QM_DEBUGGABLE [[gnu::noinline]]
#else
#define QM_DEBUGGABLE [[gnu::noipa]]
#endif

// One node of the chain that phase 7 links.
struct intlist_node {
  std::int32_t value;  // 0 to 24, drawn at set-up
  std::int32_t visited;
  intlist_node* next;
};

extern "C" {

// --- The run: its start, its score and its ending.

// The running score: the points of every phase passed so far.
extern std::int32_t score;
// Points per phase; entry k belongs to phase k, entry 0 is unused.
extern const std::int32_t points[8];
// The denominator of the results line.
extern const std::int32_t max_score;

// Prints the failure report for `message`, then ends the run.
QM_DEBUGGABLE [[noreturn]] void failure(const char* message);

// Runs the secret phase when it is unlocked, prints the results line,
// closes the answer file and ends the process.
QM_DEBUGGABLE [[noreturn]] void end_now();

// The text reported for each signal number 0 to 34.
extern const char* const signal_names[35];

// Installs the handler for every catchable signal number from 1 to 34.
QM_DEBUGGABLE void setup_signal_handlers();

// The handler installed for each of them: a debugger stops here as the
// signal is delivered. It notes signal `number` with the score of the
// moment and returns; the run reports it as its failure before the next
// line of the transcript. A fault of the processor, which would come
// again on return, is reported from here.
QM_DEBUGGABLE void handle_signals(int number, siginfo_t* info, void* context);

// --- The answer file and the store of answers.

// The open answer file; null until setup_input succeeds.
extern std::FILE* input_fh;
// The answer store: one NUL-terminated answer per slot, filled in order.
extern char inputs[128][128];
// The most recently filled slot; -1 before the first read.
extern std::int32_t input_idx;

// Opens the answer file at `path`. Ends the process with status 1 if it
// cannot be opened or is a directory.
QM_DEBUGGABLE void setup_input(const char* path);

// Closes the answer file. Ends the process with status 1 if none is open.
QM_DEBUGGABLE void close_input();

// Reads the next whitespace-delimited token (at most 127 characters) into
// the next slot and returns that slot.
QM_DEBUGGABLE char* next_input();

// Reads the next non-blank line into the next slot and returns it, without
// leading whitespace or the newline.
QM_DEBUGGABLE char* next_line();

// Compares two strings byte by byte, like strcmp.
QM_DEBUGGABLE int strcmp_qm(const char* left, const char* right);

// Scans `text` by `format`, like sscanf.
QM_DEBUGGABLE [[gnu::format(scanf, 2, 3)]] int sscanf_qm(const char* text,
                                                         const char* format,
                                                         ...);

// --- The player's identity and the generator it seeds.

// The normalised user ID: slot 0 of the answer store, once set-up has read it.
extern char* userID;
// The hash of the normalised user ID.
extern std::int32_t hash;
// The six chain nodes.
extern intlist_node intlist_nodes[6];
// The generator's state. Set-up seeds it from the user ID's hash.
extern std::uint64_t state;

// Installs the signal capture, opens the answer file, reads, checks and
// normalises the user ID, prints it with its hash, seeds the generator and
// draws the chain. Ends the process on a refused file or ID.
QM_DEBUGGABLE void setup(const char* path);

// Appends `fill` to `text` until it is `length` characters long.
QM_DEBUGGABLE void padstring(char* text, std::size_t length, char fill);

// Draws the six chain node values.
QM_DEBUGGABLE void intlist_setup();

// Sets the generator's state to `seed`.
QM_DEBUGGABLE void qm_srand(std::uint64_t seed);

// Advances the state and returns its bits 16 to 30: 0 to 32767.
QM_DEBUGGABLE std::uint32_t qm_rand();

// --- The phases.

// The quotations of phase 1, ended by a null entry.
extern const char* const quotes[];
// The number of quotations before the null entry; counted at set-up.
extern std::uint32_t QUOTE_COUNT;
// The alphabet phase 6 maps through.
extern const char letters[];
// The secret phase's reward.
extern const char banner[];

// Each phase reads its own answer and returns only if it is right; a wrong
// answer ends the run through failure().
QM_DEBUGGABLE void phase01();
QM_DEBUGGABLE void phase02();
QM_DEBUGGABLE void phase03();
QM_DEBUGGABLE void phase04();
QM_DEBUGGABLE void phase05();
QM_DEBUGGABLE void phase06();
QM_DEBUGGABLE void phase07();
// The bonus phase: adds 10 to the score for the right answer. Always returns.
QM_DEBUGGABLE void secret_phase();

}  // extern "C"

#endif  // QUIZMAZE_INTERFACE_PLAYER_H_
