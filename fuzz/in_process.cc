// The two effects on the whole process, replaced for a harness that plays
// many games in one process.

#include "fuzz/in_process.h"

#include "driver/run_end.h"
#include "driver/signals.h"

void driver::end_process(int status) {
  throw RunEnded{status};
}

// No handlers: a fault must reach the sanitizers and the fuzzer, not turn
// into a failure report.
void setup_signal_handlers() {}
