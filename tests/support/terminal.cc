#include "support/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "common/emulator.h"

namespace testing_support {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(what);
  }
}

[[noreturn]] void end_as(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    signal(WTERMSIG(wait_status), SIG_DFL);
    raise(WTERMSIG(wait_status));
  }
  _exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 125);
}

// In the forked child: only calls that are safe after fork() in a process
// with threads. `pid_fd` gets the program's process ID.
[[noreturn]] void start_in_session(const char* slave, int out_fd, int err_fd,
                                   int pid_fd, bool background,
                                   char* const argv[]) {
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
  dup2(err_fd < 0 ? terminal : err_fd, STDERR_FILENO);
  pid_t program = getpid();
  if (background) {
    // This process stays in the foreground, as a shell does, and the
    // program runs as its job in a group of its own. Its parent in the
    // same session keeps the group from being orphaned, so the terminal
    // stops it with SIGTTIN and SIGTTOU rather than failing its reads.
    program = fork();
    if (program == 0) {
      setpgid(0, 0);
      execv(argv[0], argv);
      _exit(127);
    }
    setpgid(program, program);
  }
  if (write(pid_fd, &program, sizeof program) != sizeof program) {
    _exit(126);
  }
  if (background) {
    int wait_status = 0;
    while (waitpid(program, &wait_status, 0) < 0 && errno == EINTR) {
    }
    end_as(wait_status);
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
  int pid_pipe[2] = {-1, -1};
  check(pipe2(pid_pipe, O_CLOEXEC) == 0, "pipe failed");
  if (!options.output_on_terminal) {
    check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe failed");
  }
  if (!options.error_on_terminal) {
    check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe failed");
  }
  std::vector<std::string> words =
      options.program ? launch_words(argv.at(0), argv) : argv;
  const std::vector<char*> args = staff::argv_of(words);
  const pid_t pid = fork();
  if (pid == 0) {
    start_in_session(slave, out_pipe[1], err_pipe[1], pid_pipe[1],
                     options.background, args.data());
  }
  if (err_pipe[1] >= 0) {
    close(err_pipe[1]);
  }
  close(pid_pipe[1]);
  if (pid > 0 &&
      read(pid_pipe[0], &program_, sizeof program_) != sizeof program_) {
    program_ = -1;
  }
  close(pid_pipe[0]);
  if (out_pipe[1] >= 0) {
    close(out_pipe[1]);
  }
  const int out_fd = options.output_on_terminal
                         ? fcntl(master_, F_DUPFD_CLOEXEC, 0)
                         : out_pipe[0];
  child_ = std::make_unique<Child>(pid, out_fd, err_pipe[0]);
  check(pid > 0 && program_ > 0, "the program did not start");
}

Terminal::~Terminal() {
  if (child_->pid() > 0 && program_ > 0 && program_ != child_->pid()) {
    kill(program_, SIGKILL);  // a job still running; its parent reaps it
  }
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
