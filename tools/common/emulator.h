#ifndef QUIZMAZE_TOOLS_COMMON_EMULATOR_H_
#define QUIZMAZE_TOOLS_COMMON_EMULATOR_H_

#include <string>
#include <vector>

namespace staff {

// The machine (ELF e_machine) named by a file's first bytes, or 0 if they
// are not a 64-bit little-endian ELF header (a script, a short file).
unsigned elf_machine(const std::string& head);

// The machine this tool is built for, and so runs on.
unsigned native_machine();

// The qemu-user program that runs files for `machine` on `native`: empty
// when `native` runs them itself (or they are not ELF files), "?" when
// none is known.
std::string emulator_for(unsigned machine, unsigned native);

// The words to start `program` with, before its own path: `command` split
// at blanks if not empty, else the emulator its file needs here, else
// none. The first word is looked up on PATH, in its absolute folders
// only. Returns false, with `error`
// set, if it needs an emulator that is not known or not found.
bool launcher_for(const std::string& program, const std::string& command,
                  std::vector<std::string>& words, std::string& error);

// `words` as an argument vector for spawning: pointers into them, ended
// by a null pointer.
std::vector<char*> argv_of(std::vector<std::string>& words);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_EMULATOR_H_
