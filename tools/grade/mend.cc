#include "grade/mend.h"

#include <cstring>

#include "common/io.h"
#include "common/mend.h"

namespace grade {

std::uint64_t form_digest(const staff::Mended& mended) {
  if (mended.text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    return 0;
  }
  std::uint64_t digest = 14695981039346656037ULL;
  for (const char c : mended.text) {
    digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return digest == 0 ? 1 : digest;
}

void note_mended_score(const std::string& program,
                       std::chrono::milliseconds limit, int stop_fd,
                       const FileBytes& bytes, const staff::Mended& mended,
                       Row& row, const std::vector<std::string>& launcher) {
  const bool missed =
      row.outcome == Outcome::kRefused || row.outcome == Outcome::kFailed ||
      (row.outcome == Outcome::kCompleted && row.secret != Secret::kYes);
  if (!missed || !bytes.error.empty() || !bytes.regular ||
      bytes.head.size() < bytes.size) {
    return;
  }
  if (mended.fixes.empty()) {
    return;
  }
  Row again;
  const RunOutput run =
      staff::run_on_copy(program, mended.text, limit, stop_fd, launcher);
  if (run.spawn_error != 0) {
    // Said, not passed over: the file may well score higher mended.
    row.notes.push_back(std::string("form not checked: no mended copy run (") +
                        std::strerror(run.spawn_error) + ")");
    row.unchecked = true;
    return;
  }
  read_run(run, 0, again);
  if (again.outcome == Outcome::kTimeout || again.score <= row.score) {
    return;
  }
  row.mended_score = again.score;
  row.notes.push_back("would score " + std::to_string(again.score) +
                      " with its form fixed (" +
                      staff::join(mended.fixes, ", ") + ")");
}

}  // namespace grade
