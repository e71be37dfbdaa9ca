#include "support/run_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/emulator.h"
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
             int out_fd, bool emulate) {
  int out_pipe[2] = {-1, out_fd};
  int err_pipe[2];
  if ((out_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const bool emulated = emulate && !emulator().empty();
  std::vector<std::string> words = emulated ? launch_words(path, argv) : argv;
  const std::vector<char*> args = staff::argv_of(words);
  // The child starts with default dispositions and nothing blocked, whatever
  // the test runner had.
  const int error =
      staff::spawn_student_run(emulated ? args[0] : path.c_str(), args.data(),
                               out_pipe[1], err_pipe[1], -1, pid_);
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
  // The emulator catches every signal itself from its start, so the mask
  // says nothing of the program's handlers. It sleeps only in a system call
  // the program made, though, and asleep for a while it is blocked there:
  // the program opens or reads its answers only after setting up its
  // handlers.
  const bool emulated = !emulator().empty();
  int asleep_in_a_row = 0;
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
    asleep_in_a_row = sleeping ? asleep_in_a_row + 1 : 0;
    if (emulated ? asleep_in_a_row >= 10 : sleeping && catching) {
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

std::vector<std::string> emulator() {
  std::vector<std::string> words;
#ifdef QUIZMAZE_EMULATOR
  std::istringstream command(QUIZMAZE_EMULATOR);
  for (std::string word; command >> word;) {
    words.push_back(word);
  }
#endif
  return words;
}

bool delivered_as_sent(int number) {
  const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
  return emulator().empty() ||
         (number < SIGRTMIN && std::find(std::begin(faults), std::end(faults),
                                         number) == std::end(faults));
}

std::string program_command() {
  std::string command;
  for (const std::string& word : emulator()) {
    command += word + " ";
  }
  return command + program_path();
}

std::vector<std::string> launch_words(const std::string& path,
                                      const std::vector<std::string>& argv) {
  std::vector<std::string> words = emulator();
  if (words.empty()) {
    return argv;
  }
  words.insert(words.end(), {"-0", argv.empty() ? "" : argv[0], path});
  if (!argv.empty()) {
    words.insert(words.end(), argv.begin() + 1, argv.end());
  }
  return words;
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
  return !command_output("command -v " QUIZMAZE_GDB).empty();
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool ok =
      fd >= 0 &&
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) {
    close(fd);
  }
  if (!ok) {
    throw std::runtime_error("no free port");
  }
  return ntohs(address.sin_port);
}

namespace {

// `program_file` on the answer file `path` in the emulator's gdb server, which
// holds it before its first instruction, and gdb in batch mode attached to
// it with `commands` ("-ex continue" starts it). Returns gdb's output;
// `program` gets what the program wrote and how the emulator ended.
std::string remote_session(const std::string& program_file,
                           const std::string& commands, const std::string& path,
                           Outcome& program) {
  std::string output;
  // Another process may take the port between the look and the emulator's
  // bind: then try another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string port = std::to_string(free_port());
    std::vector<std::string> words = emulator();
    words.insert(words.end(), {"-g", port, program_file, path});
    Child server(words[0], words, -1, false);
    output = command_output(QUIZMAZE_GDB
                            " -nx -batch -ex 'target remote "
                            "127.0.0.1:" +
                            port + "' " + commands + " -ex kill " +
                            program_file + " 2>&1 </dev/null");
    program = server.finish(std::chrono::seconds(5));
    if (program.err.find("gdbserver") == std::string::npos) {
      break;
    }
  }
  return output;
}

// `commands` with each "-ex run" a continue, for a program that the
// emulator's gdb server holds at its first instruction.
std::string run_as_continue(std::string commands) {
  for (std::size_t at = 0;
       (at = commands.find("-ex run", at)) != std::string::npos;) {
    commands.replace(at, 7, "-ex continue");
  }
  return commands;
}

}  // namespace

std::string debugger_output(const std::string& commands,
                            const std::string& answers) {
  const std::string path = write_temp_file(answers);
  std::string output;
  if (emulator().empty()) {
    output = command_output(QUIZMAZE_GDB " -nx -batch " + commands +
                            " -ex kill --args " + program_path() + " " + path +
                            " 2>&1 </dev/null");
  } else {
    Outcome program;
    output = remote_session(program_path(), run_as_continue(commands), path,
                            program);
    output += program.out + program.err;
  }
  unlink(path.c_str());
  return output;
}

Outcome debugged_run(const std::string& before, const std::string& after,
                     const std::string& answers, std::string* log) {
  const std::string path = write_temp_file(answers);
  Outcome outcome;
  std::string output;
  if (emulator().empty()) {
    const std::string out = write_temp_file("");
    const std::string err = write_temp_file("");
    output = command_output(
        traced(QUIZMAZE_GDB " -nx -batch " + before + " -ex 'run " + path +
               " >" + out + " 2>" + err + "' " + after + " -ex kill " +
               program_with_all_names() + " 2>&1 </dev/null"));
    outcome.out = read_file(out);
    outcome.err = read_file(err);
    unlink(out.c_str());
    unlink(err.c_str());
  } else {
    Outcome program;
    output = remote_session(program_with_all_names(),
                            before + " -ex continue " + after, path, program);
    outcome.out = program.out;
    outcome.err = program.err;
  }
  unlink(path.c_str());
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
