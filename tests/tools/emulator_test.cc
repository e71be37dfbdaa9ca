// Which hand-outs the tools run through an emulator, and that they then
// run them through the one their file names.

#include "common/emulator.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "common/puzzle.h"
#include "support/run_program.h"
#include "tools/tool_paths.h"

namespace {

using namespace tools_test;

// The first bytes of an executable for `machine`.
std::string elf_header(unsigned machine, unsigned char word = ELFCLASS64,
                       unsigned char order = ELFDATA2LSB) {
  Elf64_Ehdr header = {};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = word;
  header.e_ident[EI_DATA] = order;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = static_cast<Elf64_Half>(machine);
  std::string bytes(sizeof header, '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

TEST(Emulator, MachineFromTheElfHeader) {
  struct Case {
    const char* name;
    std::string head;
    unsigned machine;
  };
  const Case cases[] = {
      {"x86-64", elf_header(EM_X86_64), EM_X86_64},
      {"AArch64", elf_header(EM_AARCH64), EM_AARCH64},
      {"RISC-V", elf_header(EM_RISCV), EM_RISCV},
      {"two-byte number", elf_header(0x1234), 0x1234},
      {"32-bit", elf_header(EM_386, ELFCLASS32), 0},
      {"big-endian", elf_header(EM_AARCH64, ELFCLASS64, ELFDATA2MSB), 0},
      {"cut short", elf_header(EM_AARCH64).substr(0, 20), 0},
      {"script", "#!/bin/sh\nexec sleep 30\n" + std::string(64, ' '), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(staff::elf_machine(c.head), c.machine) << c.name;
  }
}

TEST(Emulator, OneForEachHandOutOfAnotherMachine) {
  struct Case {
    unsigned machine;
    unsigned native;
    const char* emulator;
  };
  const Case cases[] = {
      {EM_AARCH64, EM_X86_64, "qemu-aarch64"},
      {EM_RISCV, EM_X86_64, "qemu-riscv64"},
      {EM_X86_64, EM_AARCH64, "qemu-x86_64"},
      {EM_RISCV, EM_AARCH64, "qemu-riscv64"},
      {EM_X86_64, EM_X86_64, ""},
      {EM_AARCH64, EM_AARCH64, ""},
      {0, EM_X86_64, ""},  // not an ELF file: the kernel decides
      {EM_S390, EM_X86_64, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(staff::emulator_for(c.machine, c.native), c.emulator)
        << c.machine << " on " << c.native;
  }
}

// A hand-out "built for another machine" (its header says so) beside an
// "emulator" that records its arguments and runs the real program: each
// tool that runs the program, the grader and --diagnose, must pick the
// emulator by the header and pass it the program and the answer file, by
// descriptor.
struct ToolCase {
  const char* name;
  const std::string* tool;
  std::vector<std::string> args;  // before --program and the emulator's
  const char* passed;             // what its output says of a full pass
  int refused_status;             // when the program cannot be run
  int runs;  // of the program: the grader checks it on a key first
};

void PrintTo(const ToolCase& tool_case, std::ostream* out) {
  *out << tool_case.name;
}

class RunThroughEmulator : public testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    // On a machine of another kind the foreign machine is x86-64.
    foreign_ = staff::native_machine() == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    foreign_program_ = dir_ + "/quizmaze-foreign";
    write_file(foreign_program_, elf_header(foreign_));
    chmod(foreign_program_.c_str(), 0755);
    write_file(dir_ + "/abc.txt",
               staff::answer_file(staff::derive_puzzle("abc"), true));
  }
  void TearDown() override { remove_tree(dir_); }

  // An emulator script called `name` in the test's folder.
  std::string add_emulator(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    write_file(path, "#!/bin/sh\necho \"$@\" >> '" + dir_ +
                         "/calls'\nfor last; do :; done\nexec '" +
                         testing_support::program_path() + "' \"$last\"\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  testing_support::Outcome run_tool(const std::vector<std::string>& more) {
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
      arg = arg == "FILE" ? dir_ + "/abc.txt" : arg;
    }
    args.insert(args.end(), {"--program", foreign_program_});
    args.insert(args.end(), more.begin(), more.end());
    return testing_support::run(*GetParam().tool, args);
  }

  // What the emulator is called with for the tool's runs, each `call`.
  std::string calls(const std::string& call) {
    std::string all;
    for (int i = 0; i < GetParam().runs; ++i) {
      all += call;
    }
    return all;
  }

  std::string dir_;
  unsigned foreign_ = 0;
  std::string foreign_program_;
};

TEST_P(RunThroughEmulator, PicksTheEmulatorByTheHeader) {
  add_emulator(staff::emulator_for(foreign_, staff::native_machine()));
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  setenv("PATH", (dir_ + ":" + saved).c_str(), 1);
  const auto outcome = run_tool({});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(GetParam().passed), std::string::npos)
      << outcome.out;
  EXPECT_EQ(read_file(dir_ + "/calls"),
            calls(foreign_program_ + " /dev/fd/3\n"));
}

TEST_P(RunThroughEmulator, TheEmulatorGivenWinsWithItsOptions) {
  const std::string mine = add_emulator("my-emulator");
  const auto outcome = run_tool({"--emulator", mine + " -cpu max"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(GetParam().passed), std::string::npos)
      << outcome.out;
  EXPECT_EQ(read_file(dir_ + "/calls"),
            calls("-cpu max " + foreign_program_ + " /dev/fd/3\n"));
}

TEST_P(RunThroughEmulator, RefusedWithoutAnEmulator) {
  const std::string tool = GetParam().tool == &kKey ? "key" : "grade";
  write_file(foreign_program_, elf_header(EM_S390));
  auto outcome = run_tool({});
  EXPECT_EQ(outcome.status, GetParam().refused_status);
  EXPECT_EQ(outcome.err, "quizmaze-" + tool + ": cannot run " +
                             foreign_program_ +
                             ": it is built for another machine (ELF machine "
                             "22); name an emulator with --emulator\n");
  outcome = run_tool({"--emulator", "no-such-emulator"});
  EXPECT_EQ(outcome.status, GetParam().refused_status);
  EXPECT_EQ(outcome.err, "quizmaze-" + tool + ": cannot run " +
                             foreign_program_ +
                             ": its emulator no-such-emulator is not "
                             "installed\n");
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    BothTools, RunThroughEmulator,
    testing::Values(ToolCase{"Grade",
                             &kGrade,
                             {"FILE"},
                             ",ABC_____,60,7,yes,,,0,0,completed,",
                             2,
                             2},
                    ToolCase{
                        "Diagnose",
                        &kKey,
                        {"--diagnose", "FILE"},
                        "Result       every phase passes, the secret phase too",
                        1,
                        1}),
    [](const testing::TestParamInfo<ToolCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
