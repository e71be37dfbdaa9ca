#ifndef QUIZMAZE_DRIVER_SIGNALS_H_
#define QUIZMAZE_DRIVER_SIGNALS_H_

#include <csignal>

// The signal capture; signal_names, setup_signal_handlers and
// handle_signals are declared with the player's interface.
#include "interface/player.h"

namespace driver {

// The highest signal number the handler is installed for.
inline constexpr int kLastSignal = 34;

// The handler itself: holds a signal back, drops it, or reports it.
void on_signal(int number, siginfo_t* info, void* context);

// Output and stdio must never be cut by a report, so once the handlers are
// installed, a signal that arrives while the program works is held back and
// reported at the next safe point. Waits for input (opening or reading the
// answer file) are safe points for their whole length.

// Reports a held-back signal now, if there is one.
void let_signals_in();

// Brackets a wait that a signal may cut short with its report.
void open_gate();
void shut_gate();

// Once a report or the results line has begun, later signals are dropped.
void close_signals();

// Whether a signal was dropped: a wait for input then gives up.
bool signal_dropped();

// Restores the state from before the handlers were installed (harnesses).
void reset_signals();

}  // namespace driver

#endif  // QUIZMAZE_DRIVER_SIGNALS_H_
