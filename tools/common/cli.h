#ifndef QUIZMAZE_TOOLS_COMMON_CLI_H_
#define QUIZMAZE_TOOLS_COMMON_CLI_H_

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The tools' command lines, read one way from a table of options, and
// their one way of saying what went wrong.
namespace staff {

// The statuses both tools end with when they cannot do what was asked:
// a command line they do not take, and a fault of the machine or its
// files (a folder that takes no file, a roster that cannot be read).
inline constexpr int kUsageStatus = 2;
inline constexpr int kEnvironmentStatus = 2;

// One option. `take` stores its value (a flag's is empty) and returns
// what is wrong with it, said after the option's name ("wants seconds,
// more than 0"), or nothing. An entry without `take` is a line of the help
// alone: the text between groups of options, or --help and --version,
// which the reader answers itself.
struct Option {
  std::string_view name;   // "--csv"; empty for text of the help
  std::string_view value;  // the value's name in the help; empty for a flag
  std::function<std::string(const std::string& value)> take;
  std::string help;  // its lines in the help, '\n' between; empty
                     // for one the usage lines name enough
  // Whether its values add up; any other option with a value, given
  // twice, would keep only its last (one section's CSV lost).
  bool repeatable = false;
};

struct Command {
  const char* tool;  // "quizmaze-grade"
  std::string_view head;
  std::size_t help_column;  // where each option's help starts
  std::vector<Option> options;
  std::string_view tail;
};

// The --help text: the head, each option's name and value with its help
// from help_column on (after two blanks, if the name is longer), the text
// entries as they are, then the tail.
std::string help_text(const Command& command);

// Reads the command line in order: "--" ends the options, and "-" or a
// word that does not start with '-' is an operand, added to `operands` as
// it comes. Answers --help and --version, and ends with a usage error for
// an option that is not in the table, one without its value (an empty
// value would read as the option not given), a value it refuses or one
// given twice that is not repeatable.
// Returns the names of the options given.
std::set<std::string_view> read_command_line(
    const Command& command, int argc, char** argv,
    std::vector<std::string>& operands);

// Takers for the usual values.
std::function<std::string(const std::string&)> set_flag(bool& flag,
                                                        bool value = true);
std::function<std::string(const std::string&)> set_text(std::string& text);
std::function<std::string(const std::string&)> add_text(
    std::vector<std::string>& texts);
std::function<std::string(const std::string&)> set_seconds(double& seconds);
// Why `value` is not a whole number from `low` to `high`; empty if it is,
// and `number` then holds it.
std::string read_whole(const std::string& value, long low, long high,
                       long& number);
template <typename T>
std::function<std::string(const std::string&)> set_whole(T& number, long low,
                                                         long high) {
  return [&number, low, high](const std::string& value) {
    long read = 0;
    std::string wrong = read_whole(value, low, high, read);
    if (wrong.empty()) {
      number = static_cast<T>(read);
    }
    return wrong;
  };
}

// One of the named choices ("wants best or latest" otherwise).
template <typename T>
std::function<std::string(const std::string&)> set_choice(
    T& choice, std::vector<std::pair<std::string, T>> names) {
  return [&choice, names = std::move(names)](const std::string& value) {
    std::string wanted = "wants ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].first == value) {
        choice = names[i].second;
        return std::string();
      }
      wanted += (i == 0                  ? ""
                 : i + 1 == names.size() ? " or "
                                         : ", ") +
                names[i].first;
    }
    return wanted;
  };
}

// How both tools run the program.
struct RunSettings {
  std::string program;  // empty: the quizmaze beside this tool
  double timeout_seconds = 10;
  std::string emulator;  // empty: the one the program's file needs here
};

// --program, --timeout and --emulator, alike in both tools.
std::vector<Option> run_options(RunSettings& settings);

// The groups of a tool's table, one after the other.
std::vector<Option> options_of(
    std::initializer_list<std::vector<Option>> groups);

// Messages on standard error, after the tool's name, escaped for a
// terminal as visible() has it.
void say(std::string_view message);
// Ends with a usage error: the message and a pointer to --help.
[[noreturn]] void usage_error(std::string_view message);
// Ends with a fault of the machine or its files: the message alone.
[[noreturn]] void environment_error(std::string_view message);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_CLI_H_
