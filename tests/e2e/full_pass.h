#ifndef QUIZMAZE_TESTS_E2E_FULL_PASS_H_
#define QUIZMAZE_TESTS_E2E_FULL_PASS_H_

#include <string>
#include <vector>

#include "support/run_program.h"

namespace transcript {

// An answer file that passes every phase, the secret one included.
struct FullPass {
  std::string file;
  std::string normalised_id;
  int hash;
};

// The abc answers and the shipped example answer file.
std::vector<FullPass> full_passes();

// Expects `outcome` to be the whole transcript of `pass`: every phase, the
// secret phase with its reward banner, 60 points, nothing on standard
// error, exit status 0.
void expect_full_pass(const testing_support::Outcome& outcome,
                      const FullPass& pass);

}  // namespace transcript

#endif  // QUIZMAZE_TESTS_E2E_FULL_PASS_H_
