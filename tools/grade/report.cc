#include "grade/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/io.h"
#include "driver/run_end.h"

namespace grade {
void note_bytes(const FileBytes& bytes, Row& row) {
  if (!bytes.error.empty()) {
    row.notes.push_back("cannot be read: " + bytes.error);
    return;
  }
  if (!bytes.regular) {
    row.notes.push_back("not a regular file");
    return;
  }
  if (bytes.size == 0) {
    row.notes.push_back("empty file");
    return;
  }
  const std::string_view head = bytes.head;
  std::size_t controls = 0;
  const std::string_view sample = head.substr(0, 4096);
  for (const char c : sample) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || (byte < 0x20 && std::strchr("\t\n\v\f\r", c) == nullptr)) {
      ++controls;
    }
  }
  const bool binary = head.find('\0') != std::string_view::npos ||
                      controls * 10 > sample.size();
  if (binary) {
    row.notes.push_back(kBinaryNote);
  }
  if (bytes.size > kReadCap) {
    row.notes.push_back("very large file (" + std::to_string(bytes.size) +
                        " bytes)");
  }
  if (binary) {
    return;
  }
  if (head.starts_with("\xEF\xBB\xBF")) {
    row.notes.push_back("UTF-8 byte-order mark before the ID");
  }
  if (head.find("\r\n") != std::string_view::npos) {
    row.notes.push_back("CRLF line endings");
  } else if (head.find('\r') != std::string_view::npos) {
    row.notes.push_back("carriage returns in the answers");
  }
  if (bytes.last != '\n') {
    row.notes.push_back("no final newline");
  }
}

std::string csv_header() {
  return std::string(kCsvSignature) +
         "secret,failed_phase,failure_message,no_more_input_warnings,"
         "exit_status,outcome,notes\r\n";
}

std::string csv_line(const Row& row) {
  // A file that never ran has no grade: its numbers are left empty, so
  // that no spreadsheet counts them as scores of 0.
  const bool ran = was_run(row.outcome);
  const auto number = [ran](std::int64_t value) {
    return ran ? std::to_string(value) : std::string();
  };
  return staff::csv_row({
      csv_field(row.path),
      csv_field(row.user_id),
      number(row.score),
      number(row.phases_passed),
      ran ? staff::kSecretNames[static_cast<std::size_t>(row.secret)] : "",
      row.failed_phase == 0 ? "" : std::to_string(row.failed_phase),
      csv_field(row.failure_message),
      number(row.warnings),
      row.exit_status < 0 ? "" : std::to_string(row.exit_status),
      kOutcomeNames[static_cast<std::size_t>(row.outcome)],
      csv_field(staff::join(row.notes, "; ")),
  });
}

}  // namespace grade
