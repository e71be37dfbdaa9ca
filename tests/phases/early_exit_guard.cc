// Fails the unit tests when a test ends the process part-way with exit():
// a run's failure report leaves with status 0, which would pass for a test
// that passed. Runs end by a throw in this binary; this catches any exit()
// that does not go through that ending.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The test under way, or null between tests.
const testing::TestInfo* running = nullptr;

void refuse_early_exit() {
  // A death test's child is meant to end mid-test.
  if (running != nullptr && !testing::internal::InDeathTestChild()) {
    std::fprintf(stderr, "%s.%s ended the process before it finished\n",
                 running->test_suite_name(), running->name());
    std::fflush(stdout);
    std::_Exit(1);
  }
}

class EarlyExitGuard : public testing::EmptyTestEventListener {
  // Registered once the tests start, so that the check runs before any
  // static object of the framework is destroyed.
  void OnTestProgramStart(const testing::UnitTest& /*unit_test*/) override {
    std::atexit(refuse_early_exit);
  }
  void OnTestStart(const testing::TestInfo& test) override { running = &test; }
  void OnTestEnd(const testing::TestInfo& /*test*/) override {
    running = nullptr;
  }
};

[[maybe_unused]] const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new EarlyExitGuard);
  return true;
}();

}  // namespace
