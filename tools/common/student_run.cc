#include "common/student_run.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>

extern char** environ;

namespace staff {
namespace {

struct Start {
  const char* path;
  char* const* argv;
  int out_fd;
  int err_fd;
  int answer_fd;
  int null_fd;
  pid_t parent;
  std::uint64_t own_actions;  // bit n - 1: signal n has an action set
  int error = 0;              // set by the child if it cannot exec
};

// Which signals have an action other than the default, read here rather
// than in every child: asking the kernel about each of 64 signals took a
// few percent of a batch of short runs.
static_assert(NSIG - 1 <= 64, "every signal has a bit of own_actions");

std::uint64_t read_own_actions() {
  std::uint64_t own = 0;
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction old = {};
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler != SIG_DFL) {
      own |= std::uint64_t{1} << (number - 1);
    }
  }
  return own;
}

std::atomic<std::uint64_t>& own_actions() {
  static std::atomic<std::uint64_t> actions{read_own_actions()};
  return actions;
}

// Standard input of every run, opened once; -1 (errno set) if it cannot
// be yet, to be tried again at the next run.
int null_input() {
  static std::atomic<int> kept{-1};
  int fd = kept.load(std::memory_order_acquire);
  if (fd >= 0) {
    return fd;
  }
  fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  int none = -1;
  if (!kept.compare_exchange_strong(none, fd, std::memory_order_acq_rel)) {
    close(fd);  // another thread's came first
    return none;
  }
  return fd;
}

// The child, on its own stack but this process's memory until it execs
// (as posix_spawn's is), with every signal blocked. posix_spawn cannot ask
// for the parent-death signal, hence this. Only system calls here: nothing
// that takes a lock or touches the heap.
__attribute__((no_sanitize_address)) int start_child(void* argument) {
  Start& start = *static_cast<Start*>(argument);
  // A handler of the tool's must never run here, on memory it shares, and
  // an action the tool was started with must not reach the run.
  for (int number = 1; number < NSIG; ++number) {
    if ((start.own_actions >> (number - 1) & 1) != 0) {
      struct sigaction fresh = {};
      fresh.sa_handler = SIG_DFL;
      sigaction(number, &fresh, nullptr);
    }
  }
  // Killed if the thread that started it ends; the check after catches a
  // tool that ended before the request was made.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    start.error = errno;
    _exit(127);
  }
  if (getppid() != start.parent) {
    start.error = ESRCH;
    _exit(127);
  }
  // A group of its own, so that whatever the run starts can be ended with
  // it, and a terminal's Ctrl-C reaches the caller alone.
  if (setpgid(0, 0) != 0 || dup2(start.null_fd, STDIN_FILENO) < 0 ||
      dup2(start.out_fd, STDOUT_FILENO) < 0 ||
      dup2(start.err_fd, STDERR_FILENO) < 0) {
    start.error = errno;
    _exit(127);
  }
  if (start.answer_fd >= 0 &&
      (start.answer_fd == kAnswerFd ? fcntl(kAnswerFd, F_SETFD, 0)
                                    : dup2(start.answer_fd, kAnswerFd)) < 0) {
    start.error = errno;
    _exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(start.path, start.argv, environ);
  start.error = errno;
  _exit(127);
}

// The stack the children of one thread start on, kept for the thread's
// life: the child is done with it once it has exec'd, and mapping a fresh
// one for each run costs page faults and, unmapped, other cores' time.
class ChildStack {
 public:
  // Enough for the few calls the child makes, sanitizers' wrappers too.
  static constexpr std::size_t kSize = 256 << 10;

  ChildStack() = default;
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  ~ChildStack() {
    if (base_ != nullptr) {
      munmap(base_, kSize);
    }
  }
  // Its top, or null (errno set) if it cannot be mapped.
  char* top() {
    if (base_ == nullptr) {
      void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (mapped == MAP_FAILED) {
        return nullptr;
      }
      base_ = mapped;
    }
    return static_cast<char*>(base_) + kSize;
  }

 private:
  void* base_ = nullptr;
};

}  // namespace

int spawn_student_run(const char* path, char* const argv[], int out_fd,
                      int err_fd, int answer_fd, pid_t& pid) {
  thread_local ChildStack stack;
  char* const top = stack.top();
  if (top == nullptr) {
    return errno;
  }
  const int null_fd = null_input();
  if (null_fd < 0) {
    return errno;
  }
  Start start{path,      argv,
              out_fd,    err_fd,
              answer_fd, null_fd,
              getpid(),  own_actions().load(std::memory_order_relaxed)};
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  // CLONE_VFORK: this thread waits until the child has exec'd or ended,
  // so `start` and the stack are the child's until then. Nothing of this
  // process is copied, which keeps a batch of short runs cheap.
  pid = clone(start_child, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int error = pid < 0 ? errno : start.error;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid > 0 && error != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return error;
}

void keep_run_statuses() {
  struct sigaction fresh = {};
  fresh.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &fresh, nullptr);
}

void remember_signal_actions() {
  own_actions().store(read_own_actions(), std::memory_order_relaxed);
}

std::string program_to_run(const std::string& given, std::string& error) {
  if (!given.empty()) {
    return given;
  }
  std::error_code failure;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) {
    error =
        "cannot find the program beside this tool (its own path is unknown "
        "without /proc); name it with --program PATH";
    return "";
  }
  return (self.parent_path() / "quizmaze").string();
}

}  // namespace staff
