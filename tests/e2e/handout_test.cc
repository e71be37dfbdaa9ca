// The program as staff hand it out: one static file, debuggable by the
// names the player types, giving away neither build paths nor staff tools.
// Only built in the hand-out configuration.

#include <dirent.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/full_pass.h"
#include "e2e/transcript.h"
#include "support/answer_file.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/symbols.h"
#include "support/terminal.h"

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

// The symbol table names the player's interface as written, the C
// library's own names, and the rest of ours by neutral names: no source
// files, no helpers that tell the rules, no C library private names that
// shadow the interface's (`state`).
TEST(Handout, SymbolTableGivesNoRuleAway) {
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
  std::istringstream table(
      command_output("'" QUIZMAZE_READELF "' -sW " + program));
  std::string line;
  while (std::getline(table, line)) {
    EXPECT_EQ(line.find(" FILE "), std::string::npos) << line;
  }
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

// A function or datum of ours in the program as linked: where it starts
// and how many bytes it takes (0 for a literal, whose length the symbol
// table does not give).
struct Ours {
  std::uint64_t size = 0;
  std::string name;
};

// Ours by address, read from the symbol table of the program as linked:
// our globals, and the locals that follow the FILE symbol of one of our
// sources (ours are the only C++ sources), literals (.LC) included.
std::map<std::uint64_t, Ours> our_code_and_data(const std::string& linked) {
  const auto globals = testing_support::our_globals();
  std::istringstream table(
      command_output("'" QUIZMAZE_READELF "' -sW '" + linked + "'"));
  static const std::regex kLiteral("\\.LC[0-9]+");
  std::map<std::uint64_t, Ours> ours;
  std::string line;
  bool in_our_file = false;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string number, value, size, type, bind, visibility, index, name;
    if (!(fields >> number >> value >> size >> type >> bind >> visibility >>
          index) ||
        number.back() != ':') {
      continue;
    }
    fields >> name;
    if (type == "FILE") {
      in_our_file = name.size() > 3 && name.ends_with(".cc");
      continue;
    }
    const bool literal = std::regex_match(name, kLiteral);
    if (index == "UND" || index == "ABS" ||
        (type != "FUNC" && type != "OBJECT" && !literal)) {
      continue;
    }
    const bool our_local = bind == "LOCAL" && in_our_file;
    if (our_local || (bind != "LOCAL" && globals.count(name) != 0)) {
      ours[std::stoull(value, nullptr, 16)] = {std::stoull(size, nullptr, 0),
                                               name};
    }
  }
  return ours;
}

// Every address the disassembly labels, "<name>" or "<name+0x10>", that
// lies in code or data of ours is labelled by the name the program gives
// that function or datum at its start, with the right offset, or by a
// symbol at that very address: no call, jump or load of ours shows as an
// offset of some other symbol.
TEST(Handout, DisassemblyNamesEveryCallJumpAndDatumOfOurs) {
  const auto ours = our_code_and_data(program_path() + ".uncut");
  ASSERT_GT(ours.size(), testing_support::player_names().size());
  std::map<std::uint64_t, std::set<std::string>> names;
  std::istringstream listing(command_output(
      "'" QUIZMAZE_NM "' --defined-only --format=posix " + program_path()));
  std::string line;
  while (std::getline(listing, line)) {
    std::istringstream fields(line);
    std::string name, kind, value;
    if (fields >> name >> kind >> value) {
      names[std::stoull(value, nullptr, 16)].insert(name);
    }
  }
  // Hand-worked: the step of phase 3's walk is a function of its own,
  // called from phase03 by its own name.
  const std::string code =
      command_output("'" QUIZMAZE_OBJDUMP "' -d " + program_path());
  EXPECT_NE(code.find(" <phase03_2>\n"), std::string::npos);
  const std::regex label("([0-9a-f]+) <([^>+]+)(\\+0x([0-9a-f]+))?>");
  std::istringstream disassembly(code);
  int checked = 0;
  while (std::getline(disassembly, line)) {
    if (line.find(":\t") == std::string::npos ||
        line.find('<') == std::string::npos) {
      continue;  // a function's heading, or no address labelled
    }
    for (std::sregex_iterator it(line.begin(), line.end(), label), end;
         it != end; ++it) {
      const std::uint64_t address = std::stoull((*it)[1], nullptr, 16);
      auto thing = ours.upper_bound(address);
      if (thing == ours.begin()) {
        continue;
      }
      --thing;
      const std::uint64_t start = thing->first;
      if (address != start && address >= start + thing->second.size) {
        continue;
      }
      ++checked;
      const std::uint64_t offset =
          (*it)[4].matched ? std::stoull((*it)[4], nullptr, 16) : 0;
      // A symbol at that very address is a name of its own (RISC-V's
      // __global_pointer$ points into our data).
      const bool own = offset == 0 && names[address].count((*it)[2]) != 0;
      EXPECT_TRUE(own || (names[start].count((*it)[2]) != 0 &&
                          offset == address - start))
          << line << "\n  lies in " << thing->second.name;
    }
  }
  EXPECT_GT(checked, 100);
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

// The guide's recipe for typing the answers to a hand-out of another
// machine: the program in the emulator in a terminal of its own, in the
// foreground, and gdb in another; what is typed in the first reaches the
// program that gdb stops.
TEST(Handout, AnswersTypedBesideTheDebuggerReachTheProgram) {
  if (testing_support::emulator().empty()) {
    GTEST_SKIP() << "the two terminals are for a hand-out under the emulator";
  }
  if (!testing_support::have_gdb()) {
    GTEST_SKIP() << "gdb is not installed";
  }
  const std::string port = std::to_string(testing_support::free_port());
  std::vector<std::string> words = testing_support::emulator();
  words.insert(words.end(), {"-g", port, program_path(), "/dev/stdin"});
  testing_support::Terminal::Options screen;
  screen.output_on_terminal = true;
  screen.error_on_terminal = true;
  screen.program = false;
  testing_support::Terminal first(words, screen);
  std::string gdb = command_output("command -v " QUIZMAZE_GDB);
  gdb.erase(gdb.find_last_not_of('\n') + 1);
  testing_support::Child second(
      gdb,
      {gdb, "-nx", "-batch", "-ex", "target remote 127.0.0.1:" + port, "-ex",
       "break phase01", "-ex", "continue", "-ex", "x/s *(char **)&userID",
       "-ex", "kill", program_path()},
      -1, false);
  ASSERT_TRUE(first.child().wait_for_output("(type your user ID",
                                            std::chrono::seconds(30)))
      << first.child().finish(std::chrono::seconds(1)).out;
  first.type("zorb0042\nhello\n");
  const testing_support::Outcome session =
      second.finish(std::chrono::seconds(60));
  EXPECT_NE(session.out.find("Breakpoint 1, "), std::string::npos)
      << session.out << session.err;
  EXPECT_NE(session.out.find("in phase01 ()"), std::string::npos);
  EXPECT_NE(session.out.find("\"ZORB0042\""), std::string::npos);
  first.child().finish(std::chrono::seconds(5));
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

TEST(Handout, InstalledAloneItPassesFromAnEmptyFolder) {
  char directory[] = "/tmp/quizmaze-handout-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string prefix = directory;
  const std::string install_log =
      command_output("'" CMAKE_COMMAND "' --install '" QUIZMAZE_BINARY_DIR
                     "' --component program --prefix '" +
                     prefix + "' 2>&1");
  // The program and its manual page, nothing else: no staff tools.
  const std::string program_file = "bin/" QUIZMAZE_PROGRAM_NAME;
  EXPECT_EQ(
      files_under(prefix),
      (std::set<std::string>{"bin", program_file, "share", "share/man",
                             "share/man/man6", "share/man/man6/quizmaze.6"}))
      << install_log;
  const std::string program = prefix + "/" + program_file;
  for (const transcript::FullPass& pass : transcript::full_passes()) {
    SCOPED_TRACE(pass.normalised_id);
    const std::string answers = testing_support::write_temp_file(pass.file);
    transcript::expect_full_pass(testing_support::run(program, {answers}),
                                 pass);
    unlink(answers.c_str());
  }
  testing_support::remove_tree(prefix);
}

}  // namespace
