#include "common/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/emulator.h"
#include "common/student_run.h"

namespace staff {
namespace {

using Clock = std::chrono::steady_clock;

// More than the program ever writes; a runaway one is cut off here.
constexpr std::size_t kOutputCap = 1 << 20;
// How often to look for the child's exit while it has no pidfd: its
// output is still open, or the kernel has none.
constexpr int kExitCheckMs = 20;

int ms_until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      when - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// A descriptor that polls readable once the child has exited, so the wait
// keeps to the time limit; -1 where the kernel has none (or no descriptor
// is left), and the child's exit is then checked every kExitCheckMs.
int open_pidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Whether the child has exited, without reaping it: while it is unreaped,
// its ID cannot name another process group.
bool has_exited(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Reads what `fd` has into `text`; closes it at its end. False once
// nothing more is there.
bool take(int& fd, std::string& text) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    if (text.size() < kOutputCap) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    close_fd(fd);
  }
  return got < 0 && errno == EINTR;
}

}  // namespace

bool worth_retrying(int spawn_error) {
  return spawn_error == EMFILE || spawn_error == ENFILE ||
         spawn_error == EAGAIN || spawn_error == ENOMEM;
}

RunOutput run_program(const std::string& program, int answer_fd,
                      std::chrono::milliseconds limit, int stop_fd,
                      const std::vector<std::string>& launcher) {
  RunOutput result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.spawn_error = errno;
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.spawn_error = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  std::vector<std::string> words = launcher;
  words.push_back(program);
  words.emplace_back(kAnswerPath);
  const std::vector<char*> argv = argv_of(words);
  pid_t pid = -1;
  result.spawn_error = spawn_student_run(argv[0], argv.data(), out_pipe[1],
                                         err_pipe[1], answer_fd, pid);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int streams[2] = {out_pipe[0], err_pipe[0]};
  if (result.spawn_error != 0) {
    close_fd(streams[0]);
    close_fd(streams[1]);
    return result;
  }
  // The exit is watched on a pidfd only once both streams have closed and
  // the program has not exited yet: most runs have by then, and until then
  // a look every kExitCheckMs finds an exit that leaves them open.
  int pidfd = -1;
  bool tried_pidfd = false;
  std::string* texts[2] = {&result.out, &result.err};
  const auto deadline = Clock::now() + limit;
  bool exited = false;
  auto end_of_output = deadline;
  // Until both streams close, or the program has exited and the grace for
  // its output has passed, or the time is up.
  bool quiet = false;  // whether the last wait ended with nothing ready
  while (streams[0] >= 0 || streams[1] >= 0 || !exited) {
    const bool closed = streams[0] < 0 && streams[1] < 0;
    if (!exited && pidfd < 0 && (closed || quiet)) {
      if (has_exited(pid)) {
        exited = true;
        end_of_output = std::min(deadline, Clock::now() + kExitGrace);
        continue;
      }
      if (closed && !tried_pidfd) {
        tried_pidfd = true;
        pidfd = open_pidfd(pid);
      }
    }
    pollfd polled[4];
    int* owners[4];
    nfds_t count = 0;
    for (int& fd : streams) {
      if (fd >= 0) {
        owners[count] = &fd;
        polled[count++] = {fd, POLLIN, 0};
      }
    }
    if (pidfd >= 0) {
      owners[count] = &pidfd;
      polled[count++] = {pidfd, POLLIN, 0};
    }
    const nfds_t stop_at = count;
    if (stop_fd >= 0) {
      polled[count++] = {stop_fd, POLLIN, 0};
    }
    int wait_ms = ms_until(exited ? end_of_output : deadline);
    if (!exited && pidfd < 0) {
      wait_ms = std::min(wait_ms, kExitCheckMs);
    }
    const int ready = poll(polled, count, wait_ms);
    quiet = ready == 0;
    if (ready < 0) {
      // EINTR, or no memory for the moment: try again, within the limit.
      if (errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kExitCheckMs));
      }
    } else if (stop_fd >= 0 && polled[stop_at].revents != 0) {
      result.interrupted = true;
      break;
    }
    for (nfds_t k = 0; ready > 0 && k < stop_at; ++k) {
      if (polled[k].revents == 0) {
        continue;
      }
      if (owners[k] == &pidfd) {
        close_fd(pidfd);
        exited = true;
        end_of_output = std::min(deadline, Clock::now() + kExitGrace);
      } else {
        take(*owners[k], *texts[owners[k] - streams]);
      }
    }
    if (Clock::now() >= (exited ? end_of_output : deadline)) {
      result.timed_out = !exited;
      break;
    }
  }
  // The child is not reaped yet, so its group ID is still its own: this
  // ends whatever it left behind and nothing else.
  kill(-pid, SIGKILL);
  for (int i = 0; i < 2; ++i) {
    if (streams[i] >= 0) {
      // What the group wrote before it ended; the pipe may stay open if a
      // process left the group, so take only what is there now.
      fcntl(streams[i], F_SETFL, O_NONBLOCK);
      while (streams[i] >= 0 && take(streams[i], *texts[i])) {
      }
    }
    close_fd(streams[i]);
  }
  close_fd(pidfd);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.term_signal = WTERMSIG(wait_status);
  }
  return result;
}

}  // namespace staff
