#ifndef QUIZMAZE_DRIVER_RUN_END_H_
#define QUIZMAZE_DRIVER_RUN_END_H_

// The run's ending; score, points, failure and end_now are declared with
// the player's interface.
#include "interface/player.h"

namespace driver {

// Writes `text` and a newline to standard output, then reports a signal
// that arrived while it was written.
void line_out(const char* text);

// Keeps the reason of the first failed write to standard output; called
// right after each output call, while errno still holds it.
void note_output();

// Ends the run with status 2 if a write to standard output has failed.
void check_output();

// Flushes standard output; ends the run with status 2 if that fails.
void flush_output();

// Ends the process with `status`, or with status 2 if standard output
// could not be written: every ending of a run goes through here.
[[noreturn]] void finish(int status);

// Ends the process with `status`: the one way out of a run, kept in a file
// of its own so that a harness playing many runs in one process can swap it.
[[noreturn]] void end_process(int status);

// Resets the score and the signal state to those of a new run.
void reset_run_end();

}  // namespace driver

#endif  // QUIZMAZE_DRIVER_RUN_END_H_
