#include "common/mend.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/escape.h"
#include "common/place.h"
#include "common/runner.h"

namespace staff {
namespace {

bool is_space(char c) {
  return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr;
}

// 0 for not UTF-16, 1 for little-endian, 2 for big-endian. Without a mark,
// text of the ASCII range shows as every other byte zero.
int utf16_order(std::string_view file) {
  if (file.size() < 2 || file.size() % 2 != 0) {
    return 0;
  }
  if (file.substr(0, 2) == "\xFF\xFE") {
    return 1;
  }
  if (file.substr(0, 2) == "\xFE\xFF") {
    return 2;
  }
  const std::string_view sample = file.substr(0, 64);
  bool low_zero = true;   // every even byte zero: big-endian
  bool high_zero = true;  // every odd byte zero: little-endian
  for (std::size_t i = 0; i + 1 < sample.size(); i += 2) {
    low_zero = low_zero && sample[i] == '\0' && sample[i + 1] != '\0';
    high_zero = high_zero && sample[i + 1] == '\0' && sample[i] != '\0';
  }
  return high_zero ? 1 : (low_zero ? 2 : 0);
}

// The UTF-8 form of UTF-16 `file`, false if it holds a stray surrogate.
bool from_utf16(std::string_view file, int order, std::string& out) {
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(file[i]);
    const auto b = static_cast<unsigned char>(file[i + 1]);
    return static_cast<std::uint32_t>(order == 1 ? a | (b << 8) : (a << 8) | b);
  };
  std::size_t i =
      file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF" ? 2
                                                                         : 0;
  for (; i + 1 < file.size(); i += 2) {
    std::uint32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < file.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      return false;
    }
    append_utf8(code, out);
  }
  return true;
}

// Where the quotation line starts and ends: the program reads the ID token,
// skips whitespace, then reads to the end of the line.
void quotation_line(const std::string& text, std::size_t& start,
                    std::size_t& end) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) {
    ++at;
  }
  while (at < text.size() && !is_space(text[at])) {
    ++at;
  }
  while (at < text.size() && is_space(text[at])) {
    ++at;
  }
  start = at;
  end = text.find('\n', at);
  if (end == std::string::npos) {
    end = text.size();
  }
}

}  // namespace

Mended mend(std::string_view file) {
  Mended mended;
  std::string& text = mended.text;
  if (const int order = utf16_order(file);
      order != 0 && from_utf16(file, order, text)) {
    mended.fixes.push_back(kUtf16Fix);
  } else {
    text = std::string(file);
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.erase(0, 3);
    mended.fixes.push_back(kMarkFix);
  }
  // Each CR before an LF goes; a file without one is left as it is.
  if (std::size_t at = text.find("\r\n"); at != std::string::npos) {
    std::size_t kept = at;
    for (; at < text.size(); ++at) {
      if (text[at] != '\r' || at + 1 >= text.size() || text[at + 1] != '\n') {
        text[kept++] = text[at];
      }
    }
    text.resize(kept);
    mended.fixes.push_back("CRLF line endings");
  }
  std::size_t start = 0;
  std::size_t end = 0;
  quotation_line(text, start, end);
  const std::size_t tab = text.find('\t', start);
  std::size_t kept = end;
  while (kept > start && (text[kept - 1] == ' ' || text[kept - 1] == '\t')) {
    --kept;
  }
  if (tab < kept) {
    for (std::size_t i = tab; i < kept; ++i) {
      text[i] = text[i] == '\t' ? ' ' : text[i];
    }
    mended.fixes.push_back("a tab on the quotation line");
  }
  if (kept < end) {
    text.erase(kept, end - kept);
    mended.fixes.push_back("trailing blanks on the quotation line");
  }
  return mended;
}

RunOutput run_on_copy(const std::string& program, std::string_view text,
                      std::chrono::milliseconds limit, int stop_fd,
                      const std::vector<std::string>& launcher) {
  const int fd = unnamed_file(text);
  if (fd < 0) {
    RunOutput run;
    run.spawn_error = errno;
    return run;
  }
  RunOutput run = run_program(program, fd, limit, stop_fd, launcher);
  close(fd);
  return run;
}

}  // namespace staff
