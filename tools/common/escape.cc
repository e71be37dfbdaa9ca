#include "common/escape.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/io.h"

namespace staff {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 if none.
std::size_t sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;   // the second byte's range, which rules out
  unsigned char high = 0xBF;  // overlong forms, surrogates and > U+10FFFF
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

// A spreadsheet runs a cell that begins with one of =+-@, tab or CR as a
// formula. Cells that begin with quotes before one of these are guarded
// as well, so that no two texts give the same cell.
bool looks_like_formula(std::string_view cell) {
  const auto start = cell.find_first_not_of('\'');
  return start != std::string_view::npos &&
         std::string_view("=+-@\t\r").find(cell[start]) !=
             std::string_view::npos;
}

}  // namespace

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

std::string printable(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  while (!text.empty()) {
    // Most text is plain ASCII that stays as it is: take such a run whole
    // (this runs for every field of every row of a class).
    std::size_t plain = 0;
    while (plain < text.size()) {
      const auto byte = static_cast<unsigned char>(text[plain]);
      if ((byte < 0x20 && byte != '\t') || byte >= 0x7F || byte == '\\') {
        break;
      }
      ++plain;
    }
    clean.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) {
      break;
    }
    const std::size_t length = sequence_length(text);
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte == '\\') {
      clean += "\\\\";
      text.remove_prefix(1);
    } else if (length == 0 || (byte < 0x20 && byte != '\t') || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      clean += escaped;
      text.remove_prefix(1);
    } else {
      clean += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return clean;
}

std::string csv_field(std::string_view text) {
  // Most fields are plain ASCII with nothing to escape, guard or quote:
  // taken as they are (this runs for every field of every row).
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F && c != '\\' && c != ',' && c != '"';
  });
  if (plain && !looks_like_formula(text)) {
    return std::string(text);
  }
  std::string clean = printable(text);
  const bool guard = looks_like_formula(clean);
  if (guard) {
    clean.insert(0, 1, '\'');
  }
  if (!guard && clean.find_first_of(",\"\r\n") == std::string::npos) {
    return clean;
  }
  std::string quoted = "\"";
  for (const char c : clean) {
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  return quoted + "\"";
}

std::string csv_row(const std::vector<std::string>& cells) {
  return join(cells, ",") + "\r\n";
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  for (const char c : printable(text)) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  // Line breaks are the text's own; every other control byte was the file's
  // and stays visible as printable() writes it.
  for (bool more = true; more;) {
    const auto end = text.find('\n');
    more = end != std::string_view::npos;
    for (const char c : printable(text.substr(0, end))) {
      if (c == '"' || c == '\\') {
        quoted += '\\';
        quoted += c;
      } else if (c == '\t') {
        quoted += "\\t";
      } else {
        quoted += c;
      }
    }
    if (more) {
      quoted += "\\n";
      text.remove_prefix(end + 1);
    }
  }
  return quoted + "\"";
}

void append_utf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace staff
