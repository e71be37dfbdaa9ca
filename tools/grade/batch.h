#ifndef QUIZMAZE_TOOLS_GRADE_BATCH_H_
#define QUIZMAZE_TOOLS_GRADE_BATCH_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "grade/report.h"
#include "grade/walk.h"

namespace grade {

struct Batch {
  std::string program;
  std::vector<std::string> launcher;  // words before the program, if any
  unsigned jobs = 1;
  double timeout_seconds = 10;
  int stop_fd = -1;  // polls readable once the batch is to stop
  // Why a file is set aside unrun as no answer file, or null; may be empty.
  std::function<const char*(const std::string& path, const FileBytes&)>
      set_aside;
  // Adds to a graded row what the tool finds beside the run; may be empty.
  std::function<void(const FileBytes&, Row&)> check;
  // Called now and then from the calling thread; may be empty.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// The row of each path found, in the same order. A file whose run cannot
// start for want of descriptors, processes or memory is tried again after
// a pause, then recorded as not run. A run that times out is tried once
// more with twice the limit and no other run beside it. Stops early once
// `stop_fd` polls readable, or when the tool itself fails; `graded` is then the
// number of files graded.
struct BatchResult {
  std::vector<Row> rows;
  std::size_t graded = 0;
  std::size_t to_grade = 0;
  bool stopped = false;
  unsigned jobs_started = 0;
  std::string jobs_error;  // why fewer jobs than asked for started
  std::string failure;     // why the batch stopped, if not for `stop_fd`
};
BatchResult grade_all(const std::vector<Found>& found, const Batch& batch);

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_BATCH_H_
