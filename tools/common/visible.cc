#include "common/visible.h"

#include <cstdio>

namespace staff {

std::string visible(std::string_view text) {
  std::string seen;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      seen += "\\r";
    } else if (c == '\t') {
      seen += "\\t";
    } else if (c == '\\') {
      seen += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      seen += escape;
    } else {
      seen += c;
    }
  }
  return seen;
}

}  // namespace staff
