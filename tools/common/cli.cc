#include "common/cli.h"

#include <cerrno>
#include <cstdio>

#include "common/escape.h"

namespace staff {
namespace {

// Set by read_command_line(), for the messages of the tool.
const char* g_tool = "quizmaze";

const Option* find(const Command& command, std::string_view name) {
  for (const Option& option : command.options) {
    if (option.name == name && !name.empty()) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::string help_text(const Command& command) {
  std::string text(command.head);
  for (const Option& option : command.options) {
    if (option.name.empty() || option.help.empty()) {
      text += option.name.empty() ? option.help : "";
      continue;
    }
    // Appended: g++ 12 at -O3 warns (-Wrestrict, falsely) of the insert
    // that "  " + name makes.
    std::string lead = "  ";
    lead += option.name;
    if (!option.value.empty()) {
      lead += ' ';
      lead += option.value;
    }
    lead += lead.size() < command.help_column
                ? std::string(command.help_column - lead.size(), ' ')
                : "  ";
    for (std::string_view rest = option.help; !rest.empty();) {
      const auto end = rest.find('\n');
      text += lead + std::string(rest.substr(0, end)) + "\n";
      lead.assign(command.help_column, ' ');
      rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
  }
  return text + std::string(command.tail);
}

std::set<std::string_view> read_command_line(
    const Command& command, int argc, char** argv,
    std::vector<std::string>& operands) {
  g_tool = command.tool;
  std::set<std::string_view> given;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help") {
      std::fputs(help_text(command).c_str(), stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("%s %s\n", command.tool, QUIZMAZE_VERSION);
      std::exit(0);
    }
    const Option* option = find(command, arg);
    if (option == nullptr || !option->take) {
      usage_error("unknown option " + arg);
    }
    std::string value;
    if (!option->value.empty()) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        usage_error(arg + " needs a value");
      }
      value = argv[++i];
      if (!option->repeatable && given.count(option->name) != 0) {
        usage_error(arg + " given twice");
      }
    }
    if (const std::string wrong = option->take(value); !wrong.empty()) {
      usage_error(arg + " " + wrong);
    }
    given.insert(option->name);
  }
  return given;
}

std::function<std::string(const std::string&)> set_flag(bool& flag,
                                                        bool value) {
  return [&flag, value](const std::string&) {
    flag = value;
    return std::string();
  };
}

std::function<std::string(const std::string&)> set_text(std::string& text) {
  return [&text](const std::string& value) {
    text = value;
    return std::string();
  };
}

std::function<std::string(const std::string&)> add_text(
    std::vector<std::string>& texts) {
  return [&texts](const std::string& value) {
    texts.push_back(value);
    return std::string();
  };
}

std::function<std::string(const std::string&)> set_seconds(double& seconds) {
  return [&seconds](const std::string& value) {
    char* end = nullptr;
    const double read = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !(read > 0 && read <= 86400)) {
      return std::string("wants seconds, more than 0");
    }
    seconds = read;
    return std::string();
  };
}

std::string read_whole(const std::string& value, long low, long high,
                       long& number) {
  char* end = nullptr;
  errno = 0;
  const long read = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || *end != '\0' || errno != 0 || read < low ||
      read > high) {
    return "wants a whole number from " + std::to_string(low) + " to " +
           std::to_string(high);
  }
  number = read;
  return "";
}

std::vector<Option> run_options(RunSettings& settings) {
  return {
      {"--program", "PATH", set_text(settings.program),
       "the program to run (default: the quizmaze beside\nthis tool)"},
      {"--timeout", "SECONDS", set_seconds(settings.timeout_seconds),
       "time limit of each run (default 10)"},
      {"--emulator", "CMD", set_text(settings.emulator),
       "run the program through CMD (default: qemu-user\nfor a program "
       "built for another machine)"},
  };
}

std::vector<Option> options_of(
    std::initializer_list<std::vector<Option>> groups) {
  std::vector<Option> all;
  for (const std::vector<Option>& group : groups) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

void say(std::string_view message) {
  std::fprintf(stderr, "%s: %s\n", g_tool, visible(message).c_str());
}

void usage_error(std::string_view message) {
  say(message);
  std::fprintf(stderr, "Try '%s --help'.\n", g_tool);
  std::exit(kUsageStatus);
}

void environment_error(std::string_view message) {
  say(message);
  std::exit(kEnvironmentStatus);
}

}  // namespace staff
