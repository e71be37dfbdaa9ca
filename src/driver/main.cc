#include <cstdio>

#include "driver/run_end.h"
#include "driver/signals.h"
#include "identity/setup.h"
#include "phases/phases.h"

namespace {

struct Phase {
  const char* banner;
  void (*run)();
  int points_index;
};

const Phase sequence[] = {
    {"PHASE 1: I've got a bad feeling about this...", phase01, 1},
    {"PHASE 2: That's no moon.", phase02, 2},
    {"PHASE 3: This is fine. I'm okay with the events that are unfolding currently.",
     phase03, 3},
    {"PHASE 4: Kirk or Picard? False: Sisko.", phase04, 4},
    {"PHASE 5: You're doing well. But can you break through this secret technique of darkness?",
     phase05, 5},
    {"PHASE 6: You seem like a calm and reasonable person. Are you... a calm and reasonable person?",
     phase06, 6},
    {"PHASE 7: Your lucky phase: one more and it's all over...", phase07, 7},
};

}  // namespace

int main(int argc, char** argv) {
  driver::line_out("========================================");
  driver::line_out("PROBLEM 2: Quizmaze (release Mon 11-Mar-2024)");
  if (argc < 2) {
    // Started with no arguments at all, the program has no name of its own
    // (the kernel may hand it an empty one).
    const bool named = argc > 0 && argv[0][0] != '\0';
    std::printf("usage: %s <infile>\n", named ? argv[0] : "quizmaze");
    driver::note_output();
    driver::line_out("  Provide a text file to read from on the command line");
    driver::line_out(
        "  The first token in the input file is your Internet ID like zorb0042");
    driver::line_out("  Bailing out.");
    driver::finish(1);
  }
  setup(argv[1]);
  for (const Phase& phase : sequence) {
    driver::line_out(phase.banner);
    phase.run();
    // A signal that came while the phase worked ends the attempt before
    // the phase is counted.
    driver::let_signals_in();
    driver::add_points(points[phase.points_index]);
  }
  driver::line_out("***Achievement Unlocked***");
  driver::line_out("ASM Assimilated");
  end_now();
}
