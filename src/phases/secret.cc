#include <bit>
#include <cstdint>
#include <cstdio>

#include "driver/run_end.h"
#include "driver/signals.h"
#include "input/answer_store.h"
#include "phases/phases.h"

// A trophy, drawn in Braille patterns.
const char banner[] =
    "⠠⢼⠤⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠤⡧⠄\n"
    "⠀⠈⠀⠀⠀⠀⠀⢀⣤⣶⡦⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⣤⡤⣶⣦⣄⠀⠀⠀⠀⠀⠁⠀\n"
    "⠀⠀⠀⠀⠀⠀⣴⣿⠟⠉⠁⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⠟⠘⢿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⡇⠉⠙⢿⣷⡄⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⢰⣿⡇⠀⠀⠀⢹⣿⣿⣿⣿⣿⣿⣿⣿⡿⠿⠿⢿⠀⠀⢸⠿⠿⠿⣿⣿⣿⣿⣿⣿⣿⣿⣿⠁⠀⠀⠀⣿⣷⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⢸⣿⡇⠀⠀⠀⠀⠹⣿⣿⣿⣿⣿⣿⣿⣦⡀⠀⠀⠀⠀⠀⠀⠀⣠⣾⣿⣿⣿⣿⣿⣿⡿⠁⠀⠀⠀⠀⣿⣿⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⢿⣷⣄⠀⠀⠀⠀⠈⠻⣿⣿⣿⣿⣿⣿⣿⠖⠀⠀⠀⠀⠐⢾⣿⣿⣿⣿⣿⣿⡿⠋⠀⠀⠀⠀⢀⣴⣿⠇⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⠀⠙⠿⣿⡇⠀⠀⠀⠀⠈⠻⣿⣿⣿⣿⣿⠀⢀⣠⣧⣀⠀⢸⣿⣿⣿⣿⡿⠋⠀⠀⠀⠀⠀⣿⡿⠟⠁⠀⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠙⠻⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⡿⠛⠁⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠉⠛⢿⣿⣿⣿⠟⠋⠁⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⡄⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢸⣿⣿⣿⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢠⠀⠀⠀\n"
    "⠀⠀⠉⠏⠁⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⢀⣸⣿⣿⣿⣀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠈⠹⠉⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⣶⣶⣶⣶⣾⣿⣿⣿⣿⣿⣶⣶⣶⣶⡆⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⠀⡄⠀⠀⠀⠀⠀⠀⠀⣤⣤⣤⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⣧⣤⣤⡄⠀⠀⠀⠀⠀⠀⢠⠀⠀⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⠉⠏⠁⠀⠀⠀⠀⠀⠀⣿⣿⣿⣿⣶⣶⣶⣶⣶⣶⣶⣶⣶⣶⣶⣶⣾⣿⣿⣿⡇⠀⠀⠀⠀⠀⠈⠹⠉⠀⠀⠀⠀⠀⠀\n"
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀\n"
    "       YOUR DEBUGGING SKILL, IT'S OVER 9000!           \n";

bool phases::is_one(std::int32_t bits) {
  // An ordered comparison: no NaN pattern can pass.
  return std::bit_cast<float>(bits) == 1.0f;
}

void secret_phase() {
  driver::line_out(
      "SECRET PHASE: A glutton for punishment, eh? Chew on this then.");
  const char* answer = next_line();
  int bits = 0;
  if (sscanf_qm(answer, "%d", &bits) == 1 && phases::is_one(bits)) {
    driver::lines_out(banner);
    driver::let_signals_in();
    driver::add_points(phases::kSecretPoints);
    return;
  }
  driver::line_out("FAILURE: There's only 1.0 way through this.");
}
