#include <signal.h>

#include "driver/signals.h"

static_assert(SIGKILL == 9 && SIGSTOP == 19, "Linux signal numbers");

void setup_signal_handlers() {
  // Waits for input let signals in with the mask the run started with.
  driver::remember_wait_mask();
  struct sigaction action = {};
  action.sa_sigaction = handle_signals;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int number = 1; number <= driver::kLastSignal; ++number) {
    if (number == SIGKILL || number == SIGSTOP) {
      continue;
    }
    // The C library refuses its own two (32 and 33); they keep their
    // disposition, like any number the platform refuses.
    sigaction(number, &action, nullptr);
  }
}
