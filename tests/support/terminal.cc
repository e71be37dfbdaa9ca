#include "support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

Terminal::Terminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  path_ = ptsname(master_);
  const winsize size = {24, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    throw std::runtime_error("cannot open " + path_);
  }
}

Terminal::~Terminal() {
  if (slave_ >= 0) {
    close(slave_);
  }
  close(master_);
}

void Terminal::type(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count =
        write(master_, text.data() + done, text.size() - done);
    if (count <= 0) {
      throw std::runtime_error("cannot type on " + path_);
    }
    done += static_cast<std::size_t>(count);
  }
}

Outcome Terminal::run_on(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // A session of its own, whose controlling terminal this one becomes.
    setsid();
    const int fd = open(path_.c_str(), O_RDWR);
    if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) {
      _exit(127);
    }
    setenv("TERM", "xterm", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Only the child holds the terminal now: reading its master side ends
  // with an error once the child and whatever it started have closed it.
  close(slave_);
  slave_ = -1;
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready = {master_, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) {
      break;
    }
    outcome.out.append(buffer, static_cast<std::size_t>(count));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.term_signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace testing_support
