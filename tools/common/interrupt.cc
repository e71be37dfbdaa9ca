#include "common/interrupt.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "common/student_run.h"

namespace staff {
namespace {

volatile std::sig_atomic_t g_interrupt = 0;
int g_stop_fd = -1;

void on_interrupt(int signal_number) {
  const int saved = errno;  // the interrupted thread may be about to read it
  g_interrupt = signal_number;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto wrote = write(g_stop_fd, &one, sizeof one);
  errno = saved;
}

// Whether the tool was started with `signal_number` ignored (or has set
// it so since).
bool ignored(int signal_number) {
  struct sigaction current = {};
  return sigaction(signal_number, nullptr, &current) == 0 &&
         current.sa_handler == SIG_IGN;
}

}  // namespace

void catch_interrupts() {
  g_stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // One the caller ignores stays ignored: nohup's SIGHUP, a background
    // job's SIGINT, must not end a long run.
    if (!ignored(signal_number)) {
      sigaction(signal_number, &action, nullptr);
    }
  }
  remember_signal_actions();
}

void release_interrupts() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    if (!ignored(signal_number)) {
      std::signal(signal_number, SIG_DFL);
    }
  }
}

int interruption() {
  return g_interrupt;
}

int interrupt_fd() {
  return g_stop_fd;
}

void end_by(int signal_number) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace staff
