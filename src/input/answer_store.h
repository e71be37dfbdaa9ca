#ifndef QUIZMAZE_INPUT_ANSWER_STORE_H_
#define QUIZMAZE_INPUT_ANSWER_STORE_H_

#include <cstdint>
#include <cstdio>

#include "driver/debuggable.h"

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

namespace input {

// Closes any open answer file and empties the store (harnesses).
void reset_store();

}  // namespace input

#endif  // QUIZMAZE_INPUT_ANSWER_STORE_H_
