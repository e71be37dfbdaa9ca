#ifndef QUIZMAZE_DRIVER_SIGNALS_H_
#define QUIZMAZE_DRIVER_SIGNALS_H_

#include <csignal>
#include <cstdint>

// The signal capture; signal_names, setup_signal_handlers and
// handle_signals are declared with the player's interface.
#include "interface/player.h"

namespace driver {

// The highest signal number the handler is installed for.
inline constexpr int kLastSignal = 34;

// The handler, handle_signals, reports only a processor fault from inside
// it; any other signal is noted with the score of that moment, and the
// handler returns, so that no report ever runs inside the output or the
// read it interrupted. The main flow takes the noted signal at the next
// check: before and after each line of the transcript, before and after
// each read, before a phase's points are added, before the results line.
// The report shows the noted score, so points added after the signal came
// do not count however late the check.

// Keeps the signal mask of this moment as the one waits for input use.
void remember_wait_mask();

// Reports the signal noted since the last safe point, if there is one (and
// ends the run with status 2 if standard output has failed).
void let_signals_in();

// Adds `value` to the score; the one way the score grows.
void add_points(std::int32_t value);

// Whether a signal is noted and not yet reported.
bool signal_held();

// Once a report, a refusal or the results line begins, later signals are
// dropped. A signal noted before that is reported first, in its place.
void close_signals();

// The error of a write of the program's own that raised SIGPIPE or SIGXFSZ
// (EPIPE, EFBIG), or 0. Raised by a write to standard error while standard
// output works, the signal is reported like any caught signal.
int own_write_error();

// Waits until `fd` can be read without blocking. False if a caught signal
// broke the wait first.
bool wait_readable(int fd);

// Restores the state from before the handlers were installed (harnesses).
void reset_signals();

}  // namespace driver

#endif  // QUIZMAZE_DRIVER_SIGNALS_H_
