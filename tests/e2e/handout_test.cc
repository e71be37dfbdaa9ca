// The program as staff hand it out: one static file, debuggable by the
// names the player types, giving away neither build paths nor staff tools.
// Only built in the hand-out configuration.

#include <dirent.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/full_pass.h"
#include "e2e/transcript.h"
#include "support/answer_file.h"
#include "support/run_program.h"
#include "support/symbols.h"

namespace {

using testing_support::command_output;
using testing_support::program_path;
using testing_support::read_file;

// The program's ELF headers, read from its file.
class Elf {
 public:
  explicit Elf(const std::string& image) : image_(image) {}

  bool valid() const {
    return image_.size() >= sizeof(Elf64_Ehdr) &&
           std::memcmp(image_.data(), ELFMAG, SELFMAG) == 0 &&
           image_[EI_CLASS] == ELFCLASS64;
  }
  Elf64_Ehdr header() const { return at<Elf64_Ehdr>(0); }

  std::set<Elf64_Word> segment_types() const {
    std::set<Elf64_Word> types;
    const Elf64_Ehdr h = header();
    for (std::size_t i = 0; i < h.e_phnum; ++i) {
      types.insert(at<Elf64_Phdr>(h.e_phoff + i * h.e_phentsize).p_type);
    }
    return types;
  }

  std::set<std::string> section_names() const {
    std::set<std::string> names;
    for (const auto& [name, section] : sections()) {
      names.insert(name);
    }
    return names;
  }

  // What the program is when loaded: each allocated section's address,
  // size and bytes (none for .bss and the like), by name.
  std::map<std::string, std::string> loaded_sections() const {
    std::map<std::string, std::string> loaded;
    for (const auto& [name, section] : sections()) {
      if ((section.sh_flags & SHF_ALLOC) == 0) {
        continue;
      }
      std::string& text = loaded[name];
      text = std::to_string(section.sh_addr) + " " +
             std::to_string(section.sh_size) + " ";
      if (section.sh_type != SHT_NOBITS) {
        text += image_.substr(section.sh_offset, section.sh_size);
      }
    }
    return loaded;
  }

 private:
  std::vector<std::pair<std::string, Elf64_Shdr>> sections() const {
    std::vector<std::pair<std::string, Elf64_Shdr>> all;
    const Elf64_Ehdr h = header();
    const auto strings =
        at<Elf64_Shdr>(h.e_shoff + h.e_shstrndx * h.e_shentsize);
    for (std::size_t i = 0; i < h.e_shnum; ++i) {
      const auto section = at<Elf64_Shdr>(h.e_shoff + i * h.e_shentsize);
      all.emplace_back(image_.c_str() + strings.sh_offset + section.sh_name,
                       section);
    }
    return all;
  }

  template <typename T>
  T at(std::size_t offset) const {
    T value{};
    if (offset + sizeof value <= image_.size()) {
      std::memcpy(&value, image_.data() + offset, sizeof value);
    }
    return value;
  }

  const std::string& image_;
};

TEST(Handout, StaticWithoutDebugInformation) {
  const std::string image = read_file(program_path());
  const Elf elf(image);
  ASSERT_TRUE(elf.valid());
  // No program interpreter and no dynamic section: nothing is loaded at
  // start, so it runs whatever shared libraries the machine has.
  EXPECT_EQ(elf.header().e_type, ET_EXEC);
  const auto segments = elf.segment_types();
  EXPECT_EQ(segments.count(PT_LOAD), 1u);
  EXPECT_EQ(segments.count(PT_INTERP), 0u);
  EXPECT_EQ(segments.count(PT_DYNAMIC), 0u);
  const auto sections = elf.section_names();
  EXPECT_EQ(sections.count(".text"), 1u);
  EXPECT_EQ(sections.count(".symtab"), 1u) << "the player needs the names";
  for (const std::string& name : sections) {
    EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    EXPECT_NE(name.rfind(".zdebug", 0), 0u) << name;
    EXPECT_NE(name.rfind(".gnu_debug", 0), 0u) << name;
  }
}

TEST(Handout, GivesAwayNoPathsOrStaffTools) {
  const std::string image = read_file(program_path());
  ASSERT_NE(image.find("PROBLEM 2: Quizmaze"), std::string::npos);
  const char* const texts[] = {
      QUIZMAZE_SOURCE_DIR "/", QUIZMAZE_BINARY_DIR "/", "quizmaze-key",
      "quizmaze-grade",        "quizmaze_key",          "quizmaze_grade",
  };
  for (const char* text : texts) {
    EXPECT_EQ(image.find(text), std::string::npos) << text;
  }
}

// The symbol table names the player's interface and the C library's own
// globals, nothing else: no source files, no helpers that tell the rules,
// no C library private names that shadow the interface's (`state`).
TEST(Handout, SymbolTableHoldsTheInterfaceAndTheCLibraryOnly) {
  const std::string program = program_path();
  const std::string symbols = command_output("'" QUIZMAZE_NM "' -C " + program);
  ASSERT_NE(symbols.find(" T phase01\n"), std::string::npos) << symbols;
  const char* const given_away[] = {
      "bound_for",       "walk_start", "walk_step", "trail_start", "shift_for",
      "shifted_letter",  "is_one",     "kTrigger",  "kTargetWord", "kRowStart",
      "secret_unlocked", "claim_slot", "quote_for", "phases::",    "driver::",
      "identity::",      "input::",    "staff::",   ".cc",         "(",
  };
  for (const char* name : given_away) {
    EXPECT_EQ(symbols.find(name), std::string::npos) << name;
  }
  // No local symbol at all (the first entry is the null symbol).
  std::istringstream table(
      command_output("'" QUIZMAZE_READELF "' -sW " + program));
  std::string line;
  int locals = 0;
  while (std::getline(table, line)) {
    // The AArch64 and RISC-V linkers leave a symbol per section, named
    // after the section: they give nothing away.
    if (line.find(" SECTION LOCAL ") != std::string::npos) {
      continue;
    }
    if (line.find(" FILE ") != std::string::npos ||
        (line.find(" LOCAL ") != std::string::npos &&
         line.find(" 0: ") == std::string::npos)) {
      ADD_FAILURE() << line;
    }
    locals += line.find(" LOCAL ") != std::string::npos;
  }
  EXPECT_EQ(locals, 1);
  // Of our own globals, only the listed ones remain.
  const auto listed = testing_support::player_names();
  const std::set<std::string> names(listed.begin(), listed.end());
  const auto ours = testing_support::our_globals();
  ASSERT_NE(ours.count("_ZN6phases8kTriggerE"), 0u);
  for (const auto& [name, kind] : testing_support::defined_globals(program)) {
    if (ours.count(name) != 0) {
      EXPECT_EQ(names.count(name), 1u) << name;
    }
  }
  // The machine code names calls as the player types them.
  const std::string code =
      command_output("'" QUIZMAZE_OBJDUMP "' -d " + program);
  EXPECT_NE(code.find(" <next_line>\n"), std::string::npos);
  EXPECT_EQ(code.find("_Z"), std::string::npos);
  EXPECT_EQ(code.find("kTrigger"), std::string::npos);
}

// The cut takes names only: what is loaded, code and data, is what the
// linker wrote, kept beside it.
TEST(Handout, CutProgramIsTheLinkedOneLessNames) {
  const std::string cut = read_file(program_path());
  const std::string linked = read_file(program_path() + ".uncut");
  const Elf cut_elf(cut);
  const Elf linked_elf(linked);
  ASSERT_TRUE(cut_elf.valid());
  ASSERT_TRUE(linked_elf.valid());
  // The two differ: the one as linked still has every name.
  ASSERT_NE(testing_support::defined_globals(program_path() + ".uncut")
                .count("_ZN6phases9bound_forEj"),
            0u);
  EXPECT_EQ(cut_elf.header().e_entry, linked_elf.header().e_entry);
  const auto loaded = linked_elf.loaded_sections();
  ASSERT_NE(loaded.count(".text"), 0u);
  EXPECT_TRUE(cut_elf.loaded_sections() == loaded);
  // A copy of an interface function would be dropped with the locals, so
  // the clones are looked for before the cut.
  const auto clones = testing_support::cloned_names(program_path() + ".uncut");
  for (const std::string& name : testing_support::player_names()) {
    EXPECT_EQ(clones.count(name), 0u) << name;
  }
}

// The player's view: no types, so data is printed by bare name with a
// cast, as the exercise expects them to.
TEST(Handout, DebuggedByBareNames) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string output = testing_support::debugger_output(
      "-ex 'break phase04' -ex run -ex 'print (int)score' "
      "-ex 'x/s *(char**)&userID' -ex 'print ((int*)&intlist_nodes)[4]' "
      "-ex 'print ((char**)&signal_names)[7]'",
      transcript::file_of(transcript::kAbcAnswers));
  EXPECT_NE(output.find("Breakpoint 1, "), std::string::npos) << output;
  EXPECT_NE(output.find("in phase04 ()"), std::string::npos) << output;
  // Phases 1 to 3 have passed; the second chain node drew 14.
  EXPECT_NE(output.find("$1 = 17\n"), std::string::npos) << output;
  EXPECT_NE(output.find("\"ABC_____\""), std::string::npos) << output;
  EXPECT_NE(output.find("$2 = 14\n"), std::string::npos) << output;
  EXPECT_NE(output.find("\"SIGEMT\""), std::string::npos) << output;
}

// The player's guide's first session, on the machine's own gdb or, for a
// hand-out of another machine, gdb-multiarch on the emulator's gdb server.
TEST(Handout, PrimerSessionStopsInTheFirstPhase) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string output = testing_support::debugger_output(
      "-ex 'break phase01' -ex run -ex 'x/s *(char **)&userID' "
      "-ex 'print (int) score' -ex 'x/2i $pc'",
      "zorb0042\n");
  EXPECT_NE(output.find("Breakpoint 1, "), std::string::npos) << output;
  EXPECT_NE(output.find("in phase01 ("), std::string::npos) << output;
  EXPECT_NE(output.find("\"ZORB0042\""), std::string::npos) << output;
  EXPECT_NE(output.find("$1 = 0\n"), std::string::npos) << output;
  EXPECT_NE(output.find("=> 0x"), std::string::npos) << output;
  EXPECT_EQ(output.find("No symbol"), std::string::npos) << output;
}

// Names the C library also has (as private symbols) mean the interface's
// own: the datum `state` starts at 1, the C library's at 0, and
// `next_line` is one function.
TEST(Handout, SharedNamesAreTheInterfaces) {
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string output = command_output(
      QUIZMAZE_GDB
      " -nx -batch -ex 'print (int) state' -ex 'break next_line' " +
      program_path() + " 2>&1");
  EXPECT_NE(output.find("$1 = 1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Breakpoint 1 at 0x"), std::string::npos) << output;
  EXPECT_EQ(output.find("locations"), std::string::npos) << output;
}

// Every path under `directory`, relative to it, sorted.
std::set<std::string> files_under(const std::string& directory,
                                  const std::string& prefix = "") {
  std::set<std::string> files;
  DIR* dir = opendir((directory + "/" + prefix).c_str());
  if (dir == nullptr) {
    return files;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    files.insert(path);
    const auto inner = files_under(directory, path);
    files.insert(inner.begin(), inner.end());
  }
  closedir(dir);
  return files;
}

void remove_tree(const std::string& directory) {
  const auto files = files_under(directory);
  // Deepest first: a folder sorts before what it holds.
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    remove((directory + "/" + *it).c_str());
  }
  rmdir(directory.c_str());
}

TEST(Handout, InstalledAloneItPassesFromAnEmptyFolder) {
  char directory[] = "/tmp/quizmaze-handout-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string prefix = directory;
  const std::string install_log =
      command_output("'" CMAKE_COMMAND "' --install '" QUIZMAZE_BINARY_DIR
                     "' --component program --prefix '" +
                     prefix + "' 2>&1");
  // The program and nothing else, staff tools included.
  const std::string program_file = "bin/" QUIZMAZE_PROGRAM_NAME;
  EXPECT_EQ(files_under(prefix), (std::set<std::string>{"bin", program_file}))
      << install_log;
  const std::string program = prefix + "/" + program_file;
  for (const transcript::FullPass& pass : transcript::full_passes()) {
    SCOPED_TRACE(pass.normalised_id);
    const std::string answers = testing_support::write_temp_file(pass.file);
    transcript::expect_full_pass(testing_support::run(program, {answers}),
                                 pass);
    unlink(answers.c_str());
  }
  remove_tree(prefix);
}

}  // namespace
