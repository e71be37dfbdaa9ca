#include "support/symbols.h"

#include <fstream>
#include <sstream>

#include "support/run_program.h"

namespace testing_support {

std::vector<std::string> player_names() {
  std::ifstream list(QUIZMAZE_SOURCE_DIR "/src/interface/names.txt");
  std::vector<std::string> names;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    std::string name;
    std::string label;
    // "file label" lines give the neutral names of the rest.
    if (words >> name && name[0] != '#' && !(words >> label)) {
      names.push_back(name);
    }
  }
  return names;
}

std::map<std::string, char> defined_globals(const std::string& path) {
  std::istringstream listing(command_output(
      "'" QUIZMAZE_NM "' --defined-only --extern-only --format=posix '" + path +
      "'"));
  std::map<std::string, char> symbols;
  std::string line;
  while (std::getline(listing, line)) {
    // "name kind value size"; an archive's member headers end with ':'.
    std::istringstream fields(line);
    std::string name;
    std::string kind;
    if (fields >> name >> kind && kind.size() == 1 && name.back() != ':') {
      symbols[name] = kind[0];
    }
  }
  return symbols;
}

std::map<std::string, char> our_globals() {
  std::ifstream list(QUIZMAZE_OUR_CODE);
  std::map<std::string, char> symbols;
  std::string path;
  while (std::getline(list, path)) {
    if (!path.empty()) {
      symbols.merge(defined_globals(path));
    }
  }
  return symbols;
}

std::set<std::string> cloned_names(const std::string& program) {
  std::istringstream listing(
      command_output("'" QUIZMAZE_NM "' --format=posix '" + program + "'"));
  std::set<std::string> clones;
  std::string line;
  while (std::getline(listing, line)) {
    const std::string name = line.substr(0, line.find(' '));
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos && dot > 0) {
      clones.insert(name.substr(0, dot));
    }
  }
  return clones;
}

}  // namespace testing_support
