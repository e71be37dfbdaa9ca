#include "common/roster.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

#include "common/cli.h"
#include "common/io.h"
#include "common/puzzle.h"
#include "identity/setup.h"

namespace staff {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// The whole file, refused past kRosterMaxBytes without reading further.
bool read_whole_roster(const std::string& path, std::string& text,
                       std::string& error) {
  const int fd =
      path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  if (const int failed = staff::read_all(fd, text, kRosterMaxBytes + 1)) {
    error = path + ": " + std::strerror(failed);
    ok = false;
  } else if (text.size() > kRosterMaxBytes) {
    error = path + ": larger than " + std::to_string(kRosterMaxBytes >> 20) +
            " MiB: not a roster (one ID a line, or a CSV export)";
    ok = false;
  }
  if (fd != STDIN_FILENO) {
    close(fd);
  }
  return ok;
}

// One line or CSV record, split into cells.
struct Record {
  std::size_t line = 0;  // where it starts, from 1
  std::vector<std::string> cells;
};

// Splits a CSV as RFC 4180 has it: cells between `delimiter`s, a quoted
// cell may hold delimiters, newlines and doubled quotes.
bool split_csv(std::string_view text, char delimiter,
               std::vector<Record>& records, std::size_t& bad_line) {
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    Record record{line, {std::string()}};
    bool quoted = false;
    bool cell_start = true;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '\n') {
        ++line;
      }
      if (quoted) {
        if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          record.cells.back() += '"';
          ++at;
        } else if (c == '"') {
          quoted = false;
        } else {
          record.cells.back() += c;
        }
      } else if (c == '\n') {
        ++at;
        break;
      } else if (c == delimiter) {
        record.cells.emplace_back();
        cell_start = true;
        continue;
      } else if (c == '"' && cell_start) {
        quoted = true;
      } else {
        record.cells.back() += c;
      }
      cell_start =
          cell_start && kBlanks.find(c) != std::string_view::npos && !quoted;
    }
    if (quoted) {
      bad_line = record.line;
      return false;
    }
    records.push_back(std::move(record));
  }
  return true;
}

bool skipped(const Record& record) {
  const std::string_view first = trimmed(record.cells[0]);
  if (!first.empty() && first[0] == '#') {
    return true;
  }
  for (const std::string& cell : record.cells) {
    if (!trimmed(cell).empty()) {
      return false;
    }
  }
  return true;
}

// The first line that is not blank or a comment.
std::string_view first_line(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const std::string_view content = trimmed(line);
    if (!content.empty() && content[0] != '#') {
      return line;
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return {};
}

}  // namespace

bool read_roster(const std::string& path, const std::string& column,
                 Roster& roster, std::string& error) {
  std::string bytes;
  if (!read_whole_roster(path, bytes, error)) {
    return false;
  }
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  } else if (text.substr(0, 2) == "\xFF\xFE" ||
             text.substr(0, 2) == "\xFE\xFF") {
    error = path + ": UTF-16 text: save the roster as UTF-8 or plain text";
    return false;
  }
  if (text.find('\0') != std::string_view::npos) {
    error = path + ": holds NUL bytes: not a text file";
    return false;
  }

  const std::string_view header = first_line(text);
  // The first comma, semicolon or tab of the header row outside quotes.
  char delimiter = '\0';
  bool in_quotes = false;
  for (const char c : header) {
    in_quotes = in_quotes != (c == '"');
    if (!in_quotes && (c == ',' || c == ';' || c == '\t')) {
      delimiter = c;
      break;
    }
  }
  // A list is a CSV of one column without a header: quoted IDs are read
  // as a spreadsheet writes them. No delimiter matches, as no NUL is left.
  const bool csv = !column.empty() || delimiter != '\0';
  std::vector<Record> records;
  std::size_t bad_line = 0;
  if (!split_csv(text, delimiter == '\0' && csv ? ',' : delimiter, records,
                 bad_line)) {
    error = path + " line " + std::to_string(bad_line) +
            ": a quoted cell is not closed";
    return false;
  }

  std::size_t index = 0;  // of the ID column
  std::string column_name;
  bool header_seen = !csv;
  std::vector<std::size_t> lines;
  for (const Record& record : records) {
    if (skipped(record)) {
      continue;
    }
    if (!header_seen) {
      header_seen = true;
      index = record.cells.size();
      for (std::size_t i = 0; i < record.cells.size(); ++i) {
        if (column.empty() ? i == 0
                           : same_name(trimmed(record.cells[i]), column)) {
          index = i;
          break;
        }
      }
      if (index == record.cells.size()) {
        std::string names;
        for (const std::string& cell : record.cells) {
          names += (names.empty() ? "" : ", ") + std::string(trimmed(cell));
        }
        error = path + ": no column '" + column + "' in the header row (" +
                names + ")";
        return false;
      }
      column_name = trimmed(record.cells[index]);
      for (const std::string& cell : record.cells) {
        roster.header.emplace_back(trimmed(cell));
      }
      roster.warnings.push_back(
          path + ": a CSV with a header row: IDs from column " +
          std::to_string(index + 1) + " (" + column_name + ")");
      continue;
    }
    const std::string_view id =
        index < record.cells.size() ? trimmed(record.cells[index]) : "";
    if (id.empty()) {
      roster.warnings.push_back(path + " line " + std::to_string(record.line) +
                                ": no ID in column " + column_name);
      continue;
    }
    if (roster.ids.size() == kRosterMaxIds) {
      error = path + ": more than " + std::to_string(kRosterMaxIds) +
              " IDs: not a roster";
      return false;
    }
    roster.ids.emplace_back(id);
    lines.push_back(record.line);
    roster.lines.push_back({std::string(id), record.line, {}});
    if (csv) {
      std::vector<std::string>& cells = roster.records.emplace_back();
      for (const std::string& cell : record.cells) {
        cells.emplace_back(trimmed(cell));
      }
      roster.lines.back().cells = cells;
    }
  }

  // IDs that the program takes for one: only the first stays.
  std::map<std::string, std::size_t> seen;  // normalised ID, index in ids
  std::vector<std::string> kept;
  std::vector<std::vector<std::string>> kept_records;
  for (std::size_t i = 0; i < roster.ids.size(); ++i) {
    const std::string& id = roster.ids[i];
    if (id_problem(id) == nullptr) {
      char normalised[identity::kIdLength + 1] = {};
      id.copy(normalised, identity::kIdLength);
      identity::normalise_id(normalised);
      const auto [it, fresh] = seen.emplace(normalised, i);
      if (!fresh) {
        roster.warnings.push_back(path + " line " + std::to_string(lines[i]) +
                                  ": '" + id + "' is the same ID as '" +
                                  roster.ids[it->second] + "' on line " +
                                  std::to_string(lines[it->second]) + " (" +
                                  normalised + "): it is left out");
        continue;
      }
    }
    kept.push_back(id);
    if (csv) {
      kept_records.push_back(std::move(roster.records[i]));
    }
  }
  roster.ids = std::move(kept);
  roster.records = std::move(kept_records);
  return true;
}

Roster roster_for_tool(const std::string& path, const std::string& column) {
  Roster roster;
  std::string error;
  if (!read_roster(path, column, roster, error)) {
    environment_error(error);
  }
  for (const std::string& warning : roster.warnings) {
    say(warning);
  }
  return roster;
}

}  // namespace staff
