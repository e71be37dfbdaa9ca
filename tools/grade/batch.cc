#include "grade/batch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "common/runner.h"

namespace grade {
namespace {

// Pauses between tries of a run that could not start: 10 ms doubling,
// about a third of a second in all.
constexpr int kTries = 6;
constexpr int kFirstPauseMs = 10;

// `value` seconds as the time-out note has them.
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", value);
  return text;
}

// Waits `ms`, or less if the batch is to stop; true if it is.
bool pause_or_stop(int stop_fd, int ms) {
  pollfd polled = {stop_fd, POLLIN, 0};
  return poll(&polled, stop_fd < 0 ? 0 : 1, ms) > 0;
}

enum class Attempt { kDone, kRetry, kStopped };

// A run that timed out is tried again with this many times the limit, with
// no other run beside it: a busy machine, not the file, may have slowed it.
constexpr int kAloneFactor = 2;

// Lets runs go side by side, or one alone. Those waiting to run alone go
// first, so that a steady stream of runs cannot keep them waiting.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !alone_ && waiting_alone_ == 0; });
    ++running_;
  }
  void leave() {
    const std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }
  void enter_alone() {
    std::unique_lock lock(mutex_);
    ++waiting_alone_;
    changed_.wait(lock, [this] { return !alone_ && running_ == 0; });
    --waiting_alone_;
    alone_ = true;
  }
  void leave_alone() {
    const std::lock_guard lock(mutex_);
    alone_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  int waiting_alone_ = 0;
  bool alone_ = false;
};

// Passage through a gate for as long as it lives, alone or not.
class Pass {
 public:
  Pass(Gate& gate, bool alone) : gate_(gate), alone_(alone) {
    alone ? gate.enter_alone() : gate.enter();
  }
  ~Pass() { alone_ ? gate_.leave_alone() : gate_.leave(); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

 private:
  Gate& gate_;
  bool alone_;
};

class Grader {
 public:
  Grader(const std::vector<Found>& found, const Batch& batch,
         BatchResult& result, int finished_fd)
      : found_(found),
        batch_(batch),
        result_(result),
        finished_fd_(finished_fd) {
    limit_ = std::chrono::milliseconds(
        static_cast<long>(std::ceil(batch.timeout_seconds * 1000)));
  }

  // Takes paths until none is left or the batch is to stop. A failure
  // beyond one file's (no memory even for its row) stops the batch.
  void work() {
    try {
      staff::OpenFolder folder;  // this worker's, for the files in it
      for (std::size_t i = next_++; i < found_.size() && !stopped_;
           i = next_++) {
        if (!grade_path(found_[i], result_.rows[i], folder)) {
          stopped_ = true;
        }
      }
    } catch (const std::exception& error) {
      const std::lock_guard<std::mutex> lock(failure_lock_);
      if (result_.failure.empty()) {
        result_.failure = dynamic_cast<const std::bad_alloc*>(&error)
                              ? "out of memory"
                              : error.what();
      }
      stopped_ = true;
    }
    ++finished_;
    if (finished_fd_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written =
          write(finished_fd_, &one, sizeof one);
    }
  }

  std::atomic<std::size_t> graded_{0};
  std::atomic<unsigned> finished_{0};
  std::atomic<bool> stopped_{false};

 private:
  // False if the batch is to stop before the path was graded.
  bool grade_path(const Found& entry, Row& row, staff::OpenFolder& folder) {
    row.path = entry.path;
    row.folder = entry.folder;
    if (entry.kind != Found::Kind::kGrade) {
      row.outcome = entry.kind == Found::Kind::kSkipped ? Outcome::kSkipped
                                                        : Outcome::kUnreadable;
      row.notes.push_back(entry.note);
      return true;
    }
    std::string reason;
    for (int pause = kFirstPauseMs, tries = 1;; pause *= 2, ++tries) {
      Row attempt;
      attempt.path = entry.path;
      Attempt how = Attempt::kRetry;
      try {
        how = grade_file(entry, attempt, reason, folder);
      } catch (const std::bad_alloc&) {
        reason = "out of memory";
      } catch (const std::exception& error) {
        reason = error.what();
      }
      if (how == Attempt::kStopped) {
        return false;
      }
      if (how == Attempt::kDone) {
        row = std::move(attempt);
        break;
      }
      if (tries == kTries) {
        row.outcome = Outcome::kNotRun;
        row.notes.push_back(reason);
        break;
      }
      if (pause_or_stop(batch_.stop_fd, pause)) {
        return false;
      }
    }
    ++graded_;
    return true;
  }

  Attempt grade_file(const Found& entry, Row& row, std::string& reason,
                     staff::OpenFolder& folder) {
    // Opened once, checked to be the file the walk found; the program
    // gets this descriptor, so nothing is looked up by name again.
    struct stat status = {};
    const int fd = staff::open_place(entry.place, &status, &folder);
    if (fd < 0) {
      const int error = errno;
      if (staff::worth_retrying(error)) {
        reason = std::string("cannot be read now: ") + std::strerror(error);
        return Attempt::kRetry;
      }
      row.outcome = error == ELOOP ? Outcome::kSkipped : Outcome::kUnreadable;
      row.notes.push_back(staff::place_error(error));
      return Attempt::kDone;
    }
    const Attempt how = grade_open_file(fd, status, entry, row, reason);
    close(fd);
    return how;
  }

  Attempt grade_open_file(int fd, const struct stat& status, const Found& entry,
                          Row& row, std::string& reason) {
    row.place = entry.place;
    row.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
        status.st_mtim.tv_nsec;
    const FileBytes bytes = read_bytes(fd, status);
    if (!bytes.error.empty()) {
      if (staff::worth_retrying(bytes.error_number)) {
        reason = "cannot be read now: " + bytes.error;
        return Attempt::kRetry;
      }
      row.outcome = Outcome::kUnreadable;
      row.notes.push_back(bytes.error);
      return Attempt::kDone;
    }
    if (const char* why =
            batch_.set_aside ? batch_.set_aside(row.path, bytes) : nullptr) {
      row.outcome = Outcome::kNotAnswerFile;
      row.notes.push_back(why);
      return Attempt::kDone;
    }
    RunOutput run;
    {
      const Pass pass(gate_, false);
      run = staff::run_program(batch_.program, fd, limit_, batch_.stop_fd,
                               batch_.launcher);
    }
    double limit_seconds = batch_.timeout_seconds;
    if (run.timed_out) {
      const Pass pass(gate_, true);
      run = staff::run_program(batch_.program, fd, limit_ * kAloneFactor,
                               batch_.stop_fd, batch_.launcher);
      limit_seconds *= kAloneFactor;
    }
    if (run.interrupted) {
      return Attempt::kStopped;
    }
    if (run.spawn_error != 0) {
      reason = std::string("cannot start the program: ") +
               std::strerror(run.spawn_error);
      if (staff::worth_retrying(run.spawn_error)) {
        return Attempt::kRetry;
      }
      row.outcome = Outcome::kNotRun;
      row.notes.push_back(reason);
      return Attempt::kDone;
    }
    read_run(run, limit_seconds, row);
    if (run.timed_out) {
      row.notes.back() += " run alone (none within " +
                          seconds(batch_.timeout_seconds) + " beside others)";
    }
    note_bytes(bytes, row);
    if (batch_.check) {
      const Pass pass(gate_, false);  // its runs load the machine too
      batch_.check(bytes, row);
    }
    return Attempt::kDone;
  }

  const std::vector<Found>& found_;
  const Batch& batch_;
  BatchResult& result_;
  const int finished_fd_;
  std::chrono::milliseconds limit_{0};
  std::atomic<std::size_t> next_{0};
  std::mutex failure_lock_;
  Gate gate_;
};

}  // namespace

BatchResult grade_all(const std::vector<Found>& found, const Batch& batch) {
  BatchResult result;
  result.rows.resize(found.size());
  for (const Found& entry : found) {
    result.to_grade += entry.kind == Found::Kind::kGrade ? 1 : 0;
  }
  // Counts the workers that have finished, so that the wait below ends
  // with the last of them rather than at its next look at the progress
  // (up to 100 ms later: most of a small batch's time). Without it (no
  // descriptor left) the wait looks every 100 ms.
  const int finished_fd = eventfd(0, EFD_CLOEXEC);
  Grader grader(found, batch, result, finished_fd);
  // Each worker starts, waits for and reads its own runs, so starting the
  // program never waits on one thread.
  std::vector<std::thread> workers;
  const std::size_t wanted =
      std::min<std::size_t>(batch.jobs, std::max<std::size_t>(found.size(), 1));
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      workers.emplace_back([&grader] { grader.work(); });
    } catch (const std::exception& error) {
      // std::system_error when the system has no thread left to give.
      result.jobs_error = error.what();
      break;
    }
  }
  result.jobs_started = static_cast<unsigned>(workers.size());
  if (workers.empty()) {
    grader.work();  // no thread could start: this one does the work
  }
  while (grader.finished_ < workers.size()) {
    if (batch.progress) {
      batch.progress(grader.graded_, result.to_grade);
    }
    // Once stopping, only the workers' ends are waited for (poll passes
    // over a negative descriptor).
    pollfd polled[2] = {{grader.stopped_ ? -1 : batch.stop_fd, POLLIN, 0},
                        {finished_fd, POLLIN, 0}};
    if (poll(polled, 2, finished_fd < 0 && grader.stopped_ ? 5 : 100) > 0) {
      if (polled[0].revents != 0) {
        grader.stopped_ = true;
      }
      std::uint64_t count = 0;  // reset, so the next poll waits again
      if (polled[1].revents != 0) {
        [[maybe_unused]] const ssize_t got =
            read(finished_fd, &count, sizeof count);
      }
    }
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  if (finished_fd >= 0) {
    close(finished_fd);
  }
  if (batch.progress) {
    batch.progress(grader.graded_, result.to_grade);
  }
  result.graded = grader.graded_;
  result.stopped = grader.stopped_;
  return result;
}

}  // namespace grade
