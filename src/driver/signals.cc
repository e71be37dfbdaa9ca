#include "driver/signals.h"

#include <poll.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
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

// Each flag is written by the handler and read by the main flow, so each
// is a volatile sig_atomic_t.
volatile std::sig_atomic_t held = 0;        // the first signal not reported
volatile std::sig_atomic_t held_score = 0;  // the score when it came
volatile std::sig_atomic_t closed = 0;      // 1: drop further signals
volatile std::sig_atomic_t dropped = 0;     // 1: a signal was dropped
volatile std::sig_atomic_t own_error = 0;   // EPIPE or EFBIG of our write
// The first SIGPIPE or SIGXFSZ our own write raised, with the score then.
volatile std::sig_atomic_t own_number = 0;
volatile std::sig_atomic_t own_score = 0;
// The numbers the handler keeps blocked; changed by the handler only.
sigset_t kept;
// The mask a wait for input lets signals in with.
sigset_t wait_mask;
bool wait_mask_known = false;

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

// A write to a pipe without a reader, or past the file size limit, raises
// SIGPIPE or SIGXFSZ from the kernel on behalf of this very process: that
// is the write failing, not a signal ending the attempt. Sent by another
// process, or by a debugger, the sender is another.
bool raised_by_own_write(int number, const siginfo_t* info) {
  return (number == SIGPIPE || number == SIGXFSZ) && info->si_code == SI_USER &&
         info->si_pid == getpid();
}

// Keeps `number` blocked once the handler returns. A noted signal must not
// come again at once: the kernel re-sends SIGTTOU and SIGTTIN each time it
// restarts the interrupted write or read.
void keep_blocked(void* context, int number) {
  sigaddset(&kept, number);
  sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, number);
}

// The score as the handler sees it: the main flow changes it only through
// add_points(), atomically, so a handler may read it.
std::int32_t score_now() {
  return std::atomic_ref<std::int32_t>(score).load(std::memory_order_relaxed);
}

void set_score(std::int32_t value) {
  std::atomic_ref<std::int32_t>(score).store(value, std::memory_order_relaxed);
}

// A write of ours that raised SIGPIPE or SIGXFSZ while standard output
// still works was one to standard error: the signal is then a caught
// signal like any other, noted as of its moment.
void take_own_write_signal() {
  compiler_barrier();
  if (own_number == 0 || std::ferror(stdout) != 0) {
    return;
  }
  const int number = own_number;
  own_number = 0;
  if (closed == 0 && held == 0) {
    held_score = own_score;
    held = number;
  }
}

// Reports signal `number` as the failure of the run.
[[noreturn]] void report_signal(int number) {
  const char* name = signal_names[0];
  if (number >= 0 && number <= kLastSignal) {
    name = signal_names[number];
  }
  char message[128];
  std::snprintf(message, sizeof message, "Fatal signal %d (%s) received",
                number, name);
  failure(message);
}

}  // namespace
}  // namespace driver

void handle_signals(int number, siginfo_t* info, void* context) {
  using namespace driver;
  const int saved_errno = errno;
  if (raised_by_own_write(number, info)) {
    if (own_error == 0) {
      own_error = number == SIGPIPE ? EPIPE : EFBIG;
      own_score = score_now();
      own_number = number;
    }
    errno = saved_errno;
    return;
  }
  if (raised_by_processor(number, info)) {
    if (closed != 0) {
      // Nothing more can be reported: let the default action end it.
      struct sigaction fallback = {};
      fallback.sa_handler = SIG_DFL;
      sigaction(number, &fallback, nullptr);
      errno = saved_errno;
      return;
    }
    close_signals();
    report_signal(number);
  }
  if (closed != 0) {
    dropped = 1;
  } else if (held == 0) {
    // The score first: once `held` is set, the main flow may report it.
    held_score = score_now();
    held = number;
  }
  keep_blocked(context, number);
  errno = saved_errno;
}

namespace driver {

void remember_wait_mask() {
  sigprocmask(SIG_SETMASK, nullptr, &wait_mask);
  wait_mask_known = true;
}

void let_signals_in() {
  check_output();
  take_own_write_signal();
  compiler_barrier();
  if (closed == 0 && held != 0) {
    close_signals();
  }
}

bool signal_held() {
  take_own_write_signal();
  compiler_barrier();
  return closed == 0 && held != 0;
}

void close_signals() {
  compiler_barrier();
  if (closed != 0) {
    return;
  }
  take_own_write_signal();
  // Closed first: a signal from here on is dropped, one before is held.
  closed = 1;
  compiler_barrier();
  const int number = held;
  if (number != 0) {
    // Points earned after the signal came do not count.
    set_score(held_score);
    report_signal(number);
  }
}

void add_points(std::int32_t value) {
  set_score(score + value);
}

int own_write_error() {
  compiler_barrier();
  return own_error;
}

bool wait_readable(int fd) {
  // Blocked from the check to the wait, so that a signal cannot slip in
  // between and leave the wait to sleep on.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  const sigset_t during = wait_mask_known ? wait_mask : before;
  pollfd ready = {fd, POLLIN, 0};
  bool broken = false;
  for (;;) {
    compiler_barrier();
    broken = signal_held() || dropped != 0;
    if (broken || ppoll(&ready, 1, nullptr, &during) >= 0 || errno != EINTR) {
      break;  // an error of poll is left to the read to report
    }
  }
  sigset_t after = before;
  for (int number = 1; number <= kLastSignal; ++number) {
    if (sigismember(&kept, number) == 1) {
      sigaddset(&after, number);
    }
  }
  sigprocmask(SIG_SETMASK, &after, nullptr);
  return !broken;
}

void reset_signals() {
  held = 0;
  held_score = 0;
  closed = 0;
  dropped = 0;
  own_error = 0;
  own_number = 0;
  own_score = 0;
  sigemptyset(&kept);
}

}  // namespace driver
