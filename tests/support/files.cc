#include "support/files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

std::string make_temp_dir() {
  char path[] = "/tmp/quizmaze-test-XXXXXX";
  if (mkdtemp(path) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return path;
}

void remove_tree(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string write_file_in(const std::string& dir, const std::string& name,
                          const std::string& text) {
  const std::string path = dir + "/" + name;
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  write_file(path, text);
  return path;
}

std::string TempFolder::file(const std::string& name,
                             const std::string& text) const {
  return write_file_in(path_, name, text);
}

std::string TempFolder::program(const std::string& name,
                                const std::string& script) const {
  const std::string path = file(name, "#!/bin/sh\n" + script + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::string utf16le(std::string_view text, bool mark) {
  std::string wide = mark ? "\xFF\xFE" : "";
  for (const char c : text) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

std::string crlf(std::string_view text) {
  std::string windows;
  for (const char c : text) {
    windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return windows;
}

}  // namespace testing_support
