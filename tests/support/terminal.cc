#include "support/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(what);
  }
}

// In the forked child: only calls that are safe after fork() in a process
// with threads.
[[noreturn]] void start_in_session(const char* slave, int out_fd, int err_fd,
                                   bool background, char* const argv[]) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    sigaction(number, &fallback, nullptr);
  }
  setsid();
  const int terminal = open(slave, O_RDWR);  // becomes the controlling one
  if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
    _exit(126);
  }
  dup2(terminal, STDIN_FILENO);
  dup2(out_fd < 0 ? terminal : out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  if (background) {
    // A process of the session in a group of its own holds the foreground
    // until the program, the session leader, ends and the kernel hangs the
    // terminal up on it.
    const pid_t holder = fork();
    if (holder == 0) {
      setpgid(0, 0);
      close_range(0, ~0u, 0);
      for (;;) {
        pause();
      }
    }
    setpgid(holder, holder);
    if (holder < 0 || tcsetpgrp(STDIN_FILENO, holder) != 0) {
      _exit(126);
    }
  }
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

Terminal::Terminal(const std::vector<std::string>& argv, Options options) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0,
        "no pseudo-terminal");
  char slave[128];
  check(ptsname_r(master_, slave, sizeof slave) == 0, "ptsname_r failed");
  // Line mode and signal keys as a player has them; no echo and no output
  // processing, so that what the program writes arrives as it wrote it.
  termios modes = {};
  check(tcgetattr(master_, &modes) == 0, "tcgetattr failed");
  modes.c_lflag |= ICANON | ISIG;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL | TOSTOP);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  check(tcsetattr(master_, TCSANOW, &modes) == 0, "tcsetattr failed");

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe failed");
  if (!options.output_on_terminal) {
    check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe failed");
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    start_in_session(slave, out_pipe[1], err_pipe[1], options.background,
                     args.data());
  }
  close(err_pipe[1]);
  if (out_pipe[1] >= 0) {
    close(out_pipe[1]);
  }
  const int out_fd = options.output_on_terminal
                         ? fcntl(master_, F_DUPFD_CLOEXEC, 0)
                         : out_pipe[0];
  child_ = std::make_unique<Child>(pid, out_fd, err_pipe[0]);
  check(pid > 0, "fork failed");
}

Terminal::~Terminal() {
  child_.reset();
  close(master_);
}

void Terminal::type(const std::string& text) {
  check(write(master_, text.data(), text.size()) ==
            static_cast<ssize_t>(text.size()),
        "typing failed");
}

void Terminal::resize(unsigned short rows, unsigned short columns) {
  winsize size = {};
  size.ws_row = rows;
  size.ws_col = columns;
  check(ioctl(master_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ failed");
}

void Terminal::tostop() {
  termios modes = {};
  check(tcgetattr(master_, &modes) == 0, "tcgetattr failed");
  modes.c_lflag |= TOSTOP;
  check(tcsetattr(master_, TCSANOW, &modes) == 0, "tcsetattr failed");
}

}  // namespace testing_support
