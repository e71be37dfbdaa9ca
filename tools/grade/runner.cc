#include "grade/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/emulator.h"
#include "common/student_run.h"

namespace grade {
namespace {

using Clock = std::chrono::steady_clock;

// More than the program ever writes; a runaway one is cut off here.
constexpr std::size_t kOutputCap = 1 << 20;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// A descriptor that polls readable once the child has exited, so the wait
// keeps to the time limit; -1 where the kernel has none.
int open_pidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

RunOutput run_program(const std::string& program, const std::string& path,
                      std::chrono::milliseconds limit,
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
  words.push_back(path);
  const std::vector<char*> argv = staff::argv_of(words);
  pid_t pid = -1;
  result.spawn_error = staff::spawn_student_run(argv[0], argv.data(),
                                                out_pipe[1], err_pipe[1], pid);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int fds[3] = {out_pipe[0], err_pipe[0], -1};
  if (result.spawn_error != 0) {
    close_fd(fds[0]);
    close_fd(fds[1]);
    return result;
  }
  fds[2] = open_pidfd(pid);
  std::string* texts[2] = {&result.out, &result.err};
  const auto deadline = Clock::now() + limit;
  // Until both streams close and the child has exited (or, without a
  // pidfd, until the streams close).
  while (fds[0] >= 0 || fds[1] >= 0 || fds[2] >= 0) {
    pollfd polled[3];
    nfds_t count = 0;
    int which[3];
    for (int i = 0; i < 3; ++i) {
      if (fds[i] >= 0) {
        polled[count] = {fds[i], POLLIN, 0};
        which[count++] = i;
      }
    }
    const int ready = poll(polled, count, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (polled[k].revents == 0) {
        continue;
      }
      const int i = which[k];
      if (i == 2) {
        close_fd(fds[2]);
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(fds[i], buffer, sizeof buffer);
      if (got > 0 && texts[i]->size() < kOutputCap) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (got < 0 && errno != EINTR)) {
        close_fd(fds[i]);
      }
    }
  }
  for (int& fd : fds) {
    close_fd(fd);
  }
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

}  // namespace grade
