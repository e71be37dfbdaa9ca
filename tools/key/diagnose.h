#ifndef QUIZMAZE_TOOLS_KEY_DIAGNOSE_H_
#define QUIZMAZE_TOOLS_KEY_DIAGNOSE_H_

#include <cstdio>
#include <string>
#include <vector>

#include "common/cli.h"

namespace key {

struct DiagnoseOptions {
  std::string path;  // the student's answer file
  staff::RunSettings run;
  bool show_answer = false;  // print what the failing phase expects
  // The class's IDs: the file is played under each to tell whether it
  // passes further under a classmate's.
  std::vector<std::string> roster;
};

// Runs the student's file through the program, as the student would, and
// writes for a person where it fails and why: the phase's rule, the
// student's answer beside what the rule made of it, and where to look in
// the debugger. Returns 0 once it has said so, 1 if the file could not be
// read or the program not run (the reason on standard error).
int diagnose(DiagnoseOptions options, std::FILE* out);

}  // namespace key

#endif  // QUIZMAZE_TOOLS_KEY_DIAGNOSE_H_
