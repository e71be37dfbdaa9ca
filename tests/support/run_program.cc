#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/student_run.h"
#include "support/answer_file.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Child::Child(const std::string& path, const std::vector<std::string>& argv)
    : Child(path, argv, -1) {}

Child::Child(const std::string& path, const std::vector<std::string>& argv,
             int out_fd) {
  int out_pipe[2] = {-1, out_fd};
  int err_pipe[2];
  if ((out_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  // The child starts with default dispositions and nothing blocked, whatever
  // the test runner had.
  const int error = staff::spawn_student_run(path.c_str(), args.data(),
                                             out_pipe[1], err_pipe[1], pid_);
  if (out_fd < 0) {
    close(out_pipe[1]);
  }
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (error != 0) {
    throw std::runtime_error(std::string("posix_spawn failed: ") +
                             std::strerror(error));
  }
}

Child::Child(pid_t pid, int out_fd, int err_fd)
    : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) {
    close(out_fd_);
  }
  if (err_fd_ >= 0) {
    close(err_fd_);
  }
}

void Child::pump(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) {
    return;
  }
  int* fd_of[2] = {&out_fd_, &err_fd_};
  std::string* text_of[2] = {&outcome_.out, &outcome_.err};
  for (int i = 0; i < 2; ++i) {
    if (*fd_of[i] < 0 || fds[i].revents == 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t count = read(*fd_of[i], buffer, sizeof buffer);
    if (count > 0) {
      text_of[i]->append(buffer, static_cast<std::size_t>(count));
    } else {
      close(*fd_of[i]);
      *fd_of[i] = -1;
    }
  }
}

bool Child::wait_for_output(const std::string& text,
                            std::chrono::milliseconds limit) {
  return wait_for(text, outcome_.out, limit);
}

bool Child::wait_for_error(const std::string& text,
                           std::chrono::milliseconds limit) {
  return wait_for(text, outcome_.err, limit);
}

bool Child::wait_for(const std::string& text, const std::string& stream,
                     std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (stream.find(text) == std::string::npos) {
    if ((out_fd_ < 0 && err_fd_ < 0) || Clock::now() >= deadline) {
      return false;
    }
    pump(remaining_ms(deadline));
  }
  return true;
}

bool Child::wait_until_blocked(std::chrono::milliseconds limit) {
  return testing_support::wait_until_blocked(pid_, limit);
}

bool wait_until_blocked(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  while (Clock::now() < deadline) {
    // Asleep, and with its handlers in place (SIGINT among the caught), so
    // that it is waiting for input and not still starting.
    std::ifstream status(status_path);
    bool sleeping = false;
    bool catching = false;
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0) {
        sleeping = line.size() > 7 && line[7] == 'S';  // "State:\tS (sleeping)"
      } else if (line.rfind("SigCgt:", 0) == 0) {
        const unsigned long long caught =
            std::stoull(line.substr(7), nullptr, 16);
        catching = (caught >> (SIGINT - 1)) & 1u;
      }
    }
    if (sleeping && catching) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

Outcome Child::finish(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      break;
    }
    pump(remaining_ms(deadline));
  }
  int wait_status = 0;
  waitpid(pid_, &wait_status, 0);
  pid_ = -1;
  if (WIFEXITED(wait_status)) {
    outcome_.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    outcome_.term_signal = WTERMSIG(wait_status);
  }
  return outcome_;
}

Outcome run(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child(path, argv);
  return child.finish();
}

Outcome run_with_output(const std::string& path,
                        const std::vector<std::string>& args, int out_fd) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child(path, argv, out_fd);
  return child.finish();
}

std::string program_path() {
  return QUIZMAZE_PROGRAM;
}

std::string program_with_all_names() {
  const std::string linked = program_path() + ".uncut";
  return access(linked.c_str(), F_OK) == 0 ? linked : program_path();
}

std::string command_output(const std::string& command) {
  std::string text;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return text;
  }
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    text.append(buffer, count);
  }
  pclose(pipe);
  return text;
}

std::string traced(const std::string& command) {
  return "ASAN_OPTIONS=detect_leaks=0 " + command;
}

bool have_gdb() {
  return !command_output("command -v gdb").empty();
}

std::string debugger_output(const std::string& commands,
                            const std::string& answers) {
  const std::string path = write_temp_file(answers);
  const std::string output =
      command_output("gdb -nx -batch " + commands + " -ex kill --args " +
                     program_path() + " " + path + " 2>&1 </dev/null");
  unlink(path.c_str());
  return output;
}

Outcome debugged_run(const std::string& before, const std::string& after,
                     const std::string& answers, std::string* log) {
  const std::string path = write_temp_file(answers);
  const std::string out = write_temp_file("");
  const std::string err = write_temp_file("");
  const std::string output = command_output(
      traced("gdb -nx -batch " + before + " -ex 'run " + path + " >" + out +
             " 2>" + err + "' " + after + " -ex kill " +
             program_with_all_names() + " 2>&1 </dev/null"));
  Outcome outcome;
  outcome.out = read_file(out);
  outcome.err = read_file(err);
  unlink(path.c_str());
  unlink(out.c_str());
  unlink(err.c_str());
  // "[Inferior 1 (process N) exited normally]", "... exited with code 01"
  // (in octal), "Program terminated with signal SIGSEGV, ...".
  if (output.find(") exited normally]") != std::string::npos) {
    outcome.status = 0;
  } else if (const auto at = output.find(") exited with code ");
             at != std::string::npos) {
    outcome.status = std::stoi(output.substr(at + 19), nullptr, 8);
  } else if (const auto end = output.find("terminated with signal SIG");
             end != std::string::npos) {
    const std::string name = output.substr(end + 26);
    for (int number = 1; number < NSIG; ++number) {
      const char* abbreviation = sigabbrev_np(number);
      if (abbreviation != nullptr &&
          name.compare(0, std::strlen(abbreviation), abbreviation) == 0 &&
          !std::isalnum(
              static_cast<unsigned char>(name[std::strlen(abbreviation)]))) {
        outcome.term_signal = number;
      }
    }
  }
  if (log != nullptr) {
    *log = output;
  }
  return outcome;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
