#include "common/submission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace staff {
namespace {

FileBytes failed(int error, std::string reason) {
  FileBytes bytes;
  bytes.error_number = error;
  bytes.error = std::move(reason);
  return bytes;
}

}  // namespace

FileBytes read_bytes(int fd, std::size_t cap) {
  struct stat status = {};
  if (fstat(fd, &status) != 0) {
    return failed(errno, std::strerror(errno));
  }
  return read_bytes(fd, status, cap);
}

FileBytes read_bytes(int fd, const struct stat& status, std::size_t cap) {
  FileBytes bytes;
  // Reading a pipe or a device would take what the program is to read.
  bytes.regular = S_ISREG(status.st_mode);
  bytes.size = static_cast<std::uint64_t>(status.st_size);
  if (bytes.regular) {
    bytes.head.resize(std::min<std::uint64_t>(bytes.size, cap));
    std::size_t done = 0;
    while (done < bytes.head.size()) {
      // pread: the descriptor may be the one a run is given.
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
    if (done == bytes.size && done > 0) {
      bytes.last = bytes.head.back();  // read whole
    } else if (bytes.size > 0 &&
               pread(fd, &bytes.last, 1, static_cast<off_t>(bytes.size - 1)) !=
                   1) {
      bytes.last = '\0';
    }
  }
  return bytes;
}

FileBytes read_bytes(const std::string& path, std::size_t cap) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return failed(errno, std::strerror(errno));
  }
  FileBytes bytes = read_bytes(fd, cap);
  close(fd);
  return bytes;
}

FileBytes read_bytes(const Place& place, std::size_t cap) {
  const int fd = open_place(place);
  if (fd < 0) {
    return failed(errno, place_error(errno));
  }
  FileBytes bytes = read_bytes(fd, cap);
  close(fd);
  return bytes;
}

namespace {

struct Magic {
  std::string_view bytes;
  const char* what;
};

// Formats a student may hand in by mistake, and the files the grader
// writes (left among the submissions by an earlier run), by the bytes they
// start with.
constexpr std::array<Magic, 9> kMagics{{
    {"%PDF-", "PDF document"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "office document"},  // OLE2: .doc
    {"{\\rtf", "RTF document"},
    {"<!DOCTYPE html", "web page"},
    {"<html", "web page"},
    {"path,user_id,score,phases_passed,", "grades CSV"},
    {"roster_id,user_id,grade,percent,", "gradebook"},
    {"kind,students,files,evidence,choice", "review list"},
    {"{\n  \"score\": ", "autograder results"},
}};

// OOXML (.docx) and OpenDocument (.odt) files are zip archives that name
// their kind in their first entry.
bool office_zip(std::string_view head) {
  const std::string_view start = head.substr(0, 4096);
  return start.find("[Content_Types].xml") != std::string_view::npos ||
         start.find("word/") != std::string_view::npos ||
         start.find("application/vnd.oasis.opendocument") !=
             std::string_view::npos;
}

}  // namespace

const char* not_an_answer_format(std::string_view head) {
  for (const Magic& magic : kMagics) {
    if (head.starts_with(magic.bytes)) {
      return magic.what;
    }
  }
  // The note an LMS writes beside each attempt's files: who, which
  // assignment, when.
  if (head.starts_with("Name: ") &&
      head.substr(0, 4096).find("\nAssignment: ") != std::string_view::npos) {
    return kMetadataNote;
  }
  if (head.starts_with("PK\x03\x04")) {
    return office_zip(head) ? "office document" : "zip archive";
  }
  return nullptr;
}

}  // namespace staff
