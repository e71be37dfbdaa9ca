#ifndef QUIZMAZE_DRIVER_DEBUGGABLE_H_
#define QUIZMAZE_DRIVER_DEBUGGABLE_H_

// Marks a function the player stops at by name. It must stay one whole,
// out-of-line function: at -O2 g++ would otherwise clone or split it
// (.constprop, .isra, .part) and callers would jump past the breakpoint.
#if defined(__clang__)
#define QM_DEBUGGABLE [[gnu::noinline]]
#else
#define QM_DEBUGGABLE [[gnu::noipa]]
#endif

#endif  // QUIZMAZE_DRIVER_DEBUGGABLE_H_
