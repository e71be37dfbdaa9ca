#include "common/emulator.h"

#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace staff {
namespace {

struct Machine {
  unsigned number;
  const char* qemu;
};

// The machines a hand-out is built for.
constexpr Machine kMachines[] = {
    {EM_X86_64, "qemu-x86_64"},
    {EM_AARCH64, "qemu-aarch64"},
    {EM_RISCV, "qemu-riscv64"},
};

// `name` if it holds a slash, else where PATH finds it; empty if nowhere.
// An empty or relative entry of PATH is passed over: it would name the
// current folder, which may be a student's.
std::string on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return access(name.c_str(), X_OK) == 0 ? name : "";
  }
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty() || folder[0] != '/') {
      continue;
    }
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

}  // namespace

unsigned elf_machine(const std::string& head) {
  if (head.size() < sizeof(Elf64_Ehdr) ||
      std::memcmp(head.data(), ELFMAG, SELFMAG) != 0 ||
      head[EI_CLASS] != ELFCLASS64 || head[EI_DATA] != ELFDATA2LSB) {
    return 0;
  }
  const auto byte = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(head[at]));
  };
  const std::size_t at = offsetof(Elf64_Ehdr, e_machine);
  return byte(at) | byte(at + 1) << 8;
}

unsigned native_machine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
  return EM_RISCV;
#else
  return 0;
#endif
}

std::string emulator_for(unsigned machine, unsigned native) {
  if (machine == 0 || machine == native) {
    return "";
  }
  for (const Machine& known : kMachines) {
    if (known.number == machine) {
      return known.qemu;
    }
  }
  return "?";
}

bool launcher_for(const std::string& program, const std::string& command,
                  std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::istringstream given(command);
  for (std::string word; given >> word;) {
    words.push_back(word);
  }
  if (words.empty()) {
    char head[sizeof(Elf64_Ehdr)] = {};
    std::ifstream file(program, std::ios::binary);
    file.read(head, sizeof head);
    const unsigned machine =
        elf_machine(std::string(head, static_cast<std::size_t>(file.gcount())));
    const std::string emulator = emulator_for(machine, native_machine());
    if (emulator == "?") {
      error = "it is built for another machine (ELF machine " +
              std::to_string(machine) + "); name an emulator with --emulator";
      return false;
    }
    if (!emulator.empty()) {
      words.push_back(emulator);
    }
  }
  if (words.empty()) {
    return true;
  }
  const std::string found = on_path(words[0]);
  if (found.empty()) {
    error = "its emulator " + words[0] + " is not installed";
    return false;
  }
  words[0] = found;
  return true;
}

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace staff
