#include "common/roster.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace staff {

bool read_roster(const std::string& path, std::vector<std::string>& ids,
                 std::string& error) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    in = &file;
  }
  constexpr const char* kBlanks = " \t\r\v\f";
  std::string line;
  while (std::getline(*in, line)) {
    const auto first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    const auto last = line.find_last_not_of(kBlanks);
    ids.push_back(line.substr(first, last - first + 1));
  }
  if (in->bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace staff
