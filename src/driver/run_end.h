#ifndef QUIZMAZE_DRIVER_RUN_END_H_
#define QUIZMAZE_DRIVER_RUN_END_H_

// The run's ending; score, points, failure and end_now are declared with
// the player's interface.
#include "interface/player.h"

namespace driver {

// The lines of the transcript after the start-up lines. Each reports a
// signal noted before its line begins in the line's place, and one noted
// while the line is written right after it. Out of line, so that a
// debugger finds them on the stack while a line is written.

// Writes `text` and a newline to standard output.
[[gnu::noinline]] void line_out(const char* text);

// Writes one line formatted by printf's rules; `format` ends with "\n".
[[gnu::noinline, gnu::format(printf, 1, 2)]] void format_line(
    const char* format, ...);

// Writes `text`, lines that each end with a newline, one line at a time.
[[gnu::noinline]] void lines_out(const char* text);

// Writes the results line; once it begins, signals change nothing.
[[gnu::noinline]] void results_line();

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
