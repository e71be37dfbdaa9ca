#ifndef QUIZMAZE_FUZZ_IN_PROCESS_H_
#define QUIZMAZE_FUZZ_IN_PROCESS_H_

// Thrown where the program would end the process, so that the harness gets
// control back with the exit status.
struct RunEnded {
  int status;
};

// The program's main(), renamed for the harness.
int quizmaze_main(int argc, char** argv);

#endif  // QUIZMAZE_FUZZ_IN_PROCESS_H_
