#include "grade/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/run_end.h"

namespace grade {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
  }
  return lines;
}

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

// Why a refused run was refused: its own message.
std::string refusal(const RunOutput& run) {
  for (const auto line : lines_of(run.out)) {
    if (line.find("' is a userID and must be max 8 characters") !=
        std::string_view::npos) {
      return std::string(line);
    }
  }
  for (const auto line : lines_of(run.err)) {
    if (!starts_with(line, "!! ")) {
      return std::string(line);
    }
  }
  return "";
}

constexpr const char* kSecretNames[] = {"no", "yes", "failed"};

}  // namespace

void read_run(const RunOutput& run, double limit_seconds, Row& row) {
  int last_phase = 0;
  bool completed = false;
  bool has_results = false;
  bool failed = false;
  bool secret_failed = false;
  for (const auto line : lines_of(run.out)) {
    int number = 0;
    int denominator = 0;
    if (starts_with(line, "UserID '") && line.size() >= 16 &&
        starts_with(line.substr(16), "' accepted: hash value = ")) {
      row.user_id = std::string(line.substr(8, 8));
    } else if (starts_with(line, "PHASE ") && line.size() > 7 &&
               line[6] >= '1' && line[6] <= '7' && line[7] == ':') {
      last_phase = line[6] - '0';
    } else if (line == "ASM Assimilated") {
      completed = true;
    } else if (starts_with(line, "Failure: ") && !failed) {
      failed = true;
      row.failure_message = std::string(line.substr(9));
    } else if (starts_with(line, "FAILURE: ")) {
      // The secret phase's own wrong-answer line; a signal report before
      // or after it is the message that counts.
      secret_failed = true;
      if (!failed) {
        row.failure_message = std::string(line.substr(9));
      }
    } else if (starts_with(line, "RESULTS: ") &&
               std::sscanf(std::string(line).c_str(), "RESULTS: %d / %d",
                           &number, &denominator) == 2) {
      has_results = true;
      row.score = number;
    }
  }
  std::string io_error;
  for (const auto line : lines_of(run.err)) {
    if (starts_with(line, "!! No more input")) {
      ++row.warnings;
    } else if (starts_with(line, "quizmaze: cannot ") && io_error.empty()) {
      io_error = line;
    }
  }
  row.exit_status = run.status;
  row.phases_passed = completed ? 7 : (last_phase > 0 ? last_phase - 1 : 0);
  std::int32_t phase_points = 0;
  for (int phase = 1; phase <= row.phases_passed; ++phase) {
    phase_points += points[phase];
  }
  if (has_results && row.score - phase_points == 10) {
    row.secret = Secret::kYes;
  } else if (secret_failed) {
    row.secret = Secret::kFailed;
  }
  if (failed && !completed && last_phase > 0) {
    row.failed_phase = last_phase;
  }
  if (run.timed_out) {
    row.outcome = Outcome::kTimeout;
    char note[64];
    std::snprintf(note, sizeof note, "no result within %g s", limit_seconds);
    row.notes.push_back(note);
  } else if (run.term_signal != 0) {
    row.outcome = Outcome::kCrashed;
    const char* name = sigabbrev_np(run.term_signal);
    row.notes.push_back("killed by signal " + std::to_string(run.term_signal) +
                        " (SIG" + (name == nullptr ? "?" : name) + ")");
  } else if (run.status == 1) {
    row.outcome = Outcome::kRefused;
    row.failure_message = refusal(run);
  } else if (run.status == 2) {
    // The program could not read the answers or write the results: the
    // run says nothing of the student's work.
    row.outcome = Outcome::kIoError;
    row.notes.push_back(io_error.empty() ? "exit status 2" : io_error);
  } else if (run.status != 0) {
    row.outcome = Outcome::kCrashed;
    row.notes.push_back("unexpected exit status");
  } else {
    row.outcome = completed ? Outcome::kCompleted : Outcome::kFailed;
    if (!has_results) {
      row.notes.push_back("no results line");
    }
  }
}

FileBytes read_bytes(const staff::Place& place) {
  const int fd = staff::open_place(place);
  if (fd < 0) {
    FileBytes bytes;
    bytes.error_number = errno;
    bytes.error = staff::place_error(errno);
    return bytes;
  }
  FileBytes bytes = read_bytes(fd);
  close(fd);
  return bytes;
}

FileBytes read_bytes(int fd) {
  FileBytes bytes;
  struct stat status = {};
  if (fstat(fd, &status) != 0) {
    bytes.error_number = errno;
    bytes.error = std::strerror(errno);
    return bytes;
  }
  // Reading a pipe or a device would take what the program is to read.
  bytes.regular = S_ISREG(status.st_mode);
  bytes.size = static_cast<std::uint64_t>(status.st_size);
  if (bytes.regular) {
    bytes.head.resize(std::min<std::uint64_t>(bytes.size, kReadCap));
    std::size_t done = 0;
    while (done < bytes.head.size()) {
      const ssize_t got =
          pread(fd, bytes.head.data() + done, bytes.head.size() - done,
                static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        if (got < 0) {
          bytes.error_number = errno;
          bytes.error = std::strerror(errno);
        }
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    bytes.head.resize(done);
    if (bytes.size > 0 &&
        pread(fd, &bytes.last, 1, static_cast<off_t>(bytes.size - 1)) != 1) {
      bytes.last = '\0';
    }
  }
  return bytes;
}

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
    row.notes.push_back("binary file");
  }
  if (bytes.size > kReadCap) {
    row.notes.push_back("very large file (" + std::to_string(bytes.size) +
                        " bytes)");
  }
  if (binary) {
    return;
  }
  if (starts_with(head, "\xEF\xBB\xBF")) {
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

std::string printable(std::string_view text) {
  std::string clean;
  while (!text.empty()) {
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

std::string csv_header() {
  return "path,user_id,score,phases_passed,secret,failed_phase,"
         "failure_message,no_more_input_warnings,exit_status,outcome,notes\r\n";
}

std::string csv_line(const Row& row) {
  std::string notes;
  for (const std::string& note : row.notes) {
    notes += (notes.empty() ? "" : "; ") + note;
  }
  // A file that never ran has no grade: its numbers are left empty, so
  // that no spreadsheet counts them as scores of 0.
  const bool ran = was_run(row.outcome);
  const auto number = [ran](std::int64_t value) {
    return ran ? std::to_string(value) : std::string();
  };
  const std::string fields[] = {
      csv_field(row.path),
      csv_field(row.user_id),
      number(row.score),
      number(row.phases_passed),
      ran ? kSecretNames[static_cast<std::size_t>(row.secret)] : "",
      row.failed_phase == 0 ? "" : std::to_string(row.failed_phase),
      csv_field(row.failure_message),
      number(row.warnings),
      row.exit_status < 0 ? "" : std::to_string(row.exit_status),
      kOutcomeNames[static_cast<std::size_t>(row.outcome)],
      csv_field(notes),
  };
  std::string line = fields[0];
  for (std::size_t i = 1; i < std::size(fields); ++i) {
    line += "," + fields[i];
  }
  return line + "\r\n";
}

}  // namespace grade
