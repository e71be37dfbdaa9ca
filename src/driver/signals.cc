#include "driver/signals.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "driver/run_end.h"

// Numbered as the exercise's own table, not as this platform numbers them.
const char* const signal_names[35] = {
    "",        "SIGHUP",    "SIGINT",
    "SIGQUIT", "SIGILL",    "SIGTRAP",
    "SIGABRT", "SIGEMT",    "SIGFPE (usually divide by 0)",
    "SIGKILL", "SIGBUS",    "SIGSEGV (out of bounds memory)",
    "SIGSYS",  "SIGPIPE",   "SIGALRM",
    "SIGTERM", "SIGUSR1",   "SIGUSR2",
    "SIGCHLD", "SIGPWR",    "SIGWINCH",
    "SIGURG",  "SIGPOLL",   "SIGSTOP",
    "SIGTSTP", "SIGCONT",   "SIGTTIN",
    "SIGTTOU", "SIGVTALRM", "SIGPROF",
    "SIGXCPU", "SIGXFSZ",   "SIGWAITING",
    "SIGLWP",  "SIGAIO",
};

namespace driver {
namespace {

// Each flag is written by the handler and read by the main flow (or the
// reverse), so each is a volatile sig_atomic_t.
volatile std::sig_atomic_t held = 0;      // 1: hold signals back
volatile std::sig_atomic_t deferred = 0;  // the first signal held back
volatile std::sig_atomic_t closed = 0;    // 1: drop further signals
volatile std::sig_atomic_t dropped = 0;   // 1: a signal was dropped

void compiler_barrier() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// A fault raised by the processor re-executes the faulting instruction if
// the handler returns, so it cannot be held back. The same numbers sent by
// another process (si_code of zero or less) can.
bool raised_by_processor(int number, const siginfo_t* info) {
  switch (number) {
    case SIGILL:
    case SIGTRAP:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGSYS:
      return info->si_code > 0;
    default:
      return false;
  }
}

// Keeps `number` blocked once the handler returns. A held-back signal must
// not come again at once: the kernel re-sends SIGTTOU and SIGTTIN each time
// it restarts the interrupted write or read.
void keep_blocked(void* context, int number) {
  sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, number);
}

}  // namespace

void on_signal(int number, siginfo_t* info, void* context) {
  const bool fault = raised_by_processor(number, info);
  if (closed != 0) {
    if (fault) {
      // Nothing more can be reported: let the default action end it.
      std::signal(number, SIG_DFL);
      return;
    }
    dropped = 1;
    keep_blocked(context, number);
    return;
  }
  if (held != 0 && !fault) {
    if (deferred == 0) {
      deferred = number;
    }
    keep_blocked(context, number);
    return;
  }
  handle_signals(number);
}

void let_signals_in() {
  compiler_barrier();
  if (deferred != 0 && closed == 0) {
    handle_signals(deferred);
  }
}

void open_gate() {
  compiler_barrier();
  held = 0;
  let_signals_in();
}

void shut_gate() {
  compiler_barrier();
  held = 1;
  compiler_barrier();
}

void close_signals() {
  closed = 1;
  compiler_barrier();
}

bool signal_dropped() {
  compiler_barrier();
  return dropped != 0;
}

void reset_signals() {
  held = 0;
  deferred = 0;
  closed = 0;
  dropped = 0;
}

}  // namespace driver

void handle_signals(int number) {
  const char* name = signal_names[0];
  if (number >= 0 && number <= driver::kLastSignal) {
    name = signal_names[number];
  }
  char message[128];
  std::snprintf(message, sizeof message, "Fatal signal %d (%s) received",
                number, name);
  failure(message);
}
