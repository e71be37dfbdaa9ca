#ifndef QUIZMAZE_TOOLS_GRADE_RUNNER_H_
#define QUIZMAZE_TOOLS_GRADE_RUNNER_H_

// The runner is shared with the key writer; the grader keeps its names.
#include "common/runner.h"

namespace grade {

using staff::run_program;
using staff::RunOutput;

}  // namespace grade

#endif  // QUIZMAZE_TOOLS_GRADE_RUNNER_H_
