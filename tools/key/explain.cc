#include "key/explain.h"

#include <array>
#include <string>

#include "phases/phases.h"

namespace key {
namespace {

// What each operation code of the walk does, for the reader.
constexpr std::array<const char*, 15> kOperations = {
    "v + 1",  "v + 5",  "v + 5", "v * 2",   "v * 2",
    "v * 2",  "v - 7",  "v - 7", "7v + 11", "7v + 11",
    "7v - 3", "7v - 3", "-v",    "v - 3",   "v"};

std::string bits_of(std::int32_t bits, int length) {
  std::string text;
  for (int position = length - 1; position >= 0; --position) {
    text += ((bits >> position) & 1) != 0 ? '1' : '0';
  }
  return text;
}

}  // namespace

void explain(const staff::Puzzle& p, std::FILE* out) {
  std::fprintf(out, "user ID      %s\n", p.id.c_str());
  std::fprintf(out, "normalised   %s\n", p.normalised);
  std::fprintf(out, "hash         %d\n", p.hash);
  std::fprintf(out, "seed         %llu\n",
               static_cast<unsigned long long>(p.seed));
  std::fprintf(out, "node values  %d %d %d %d %d %d (nodes 0 to 5)\n",
               p.node_values[0], p.node_values[1], p.node_values[2],
               p.node_values[3], p.node_values[4], p.node_values[5]);
  std::fprintf(out, "phase 1      quote %u: %s\n", p.quote_index, p.quote);
  std::fprintf(out,
               "phase 2      bound %d: half of second < %d <= first < second\n",
               p.bound, p.bound);
  std::fprintf(out, "phase 3      start %d\n", p.walk_start);
  for (int step = 0; step < 5; ++step) {
    std::fprintf(out, "               code %2u (%-7s) -> %d\n",
                 p.walk_codes[step], kOperations[p.walk_codes[step]],
                 p.walk_values[step]);
  }
  std::fprintf(out, "phase 4      characters %.4s go to places %s\n",
               p.normalised, staff::phase4_answer(p).c_str());
  std::fprintf(out,
               "phase 5      start %d: bits %s (bit %d down to bit 0, 1 for "
               "each odd value)\n",
               p.trail_start, bits_of(p.trail_bits, p.trail_length).c_str(),
               p.trail_length - 1);
  std::fprintf(out, "phase 6      shift %u: %s maps to %s\n", p.shift, p.word,
               phases::kTargetWord);
  std::fprintf(out, "phase 7      chain order %d %d %d %d %d %d (start %d)\n",
               p.chain_order[0], p.chain_order[1], p.chain_order[2],
               p.chain_order[3], p.chain_order[4], p.chain_order[5],
               p.chain_start);
  std::fprintf(out,
               "secret       %d: the bits of 1.0f, unlocked by %s after "
               "the phase-2 numbers\n",
               p.secret, phases::kTrigger);
  std::fprintf(out, "answers      1: %s\n", p.quote);
  std::fprintf(out, "             2: %s\n",
               staff::phase2_answer(p, true).c_str());
  std::fprintf(out, "             3: %d\n", p.walk_values[4]);
  std::fprintf(out, "             4: %s\n", staff::phase4_answer(p).c_str());
  std::fprintf(out, "             5: %d\n", p.trail_bits);
  std::fprintf(out, "             6: %s\n", p.word);
  std::string chain = staff::phase7_answer(p);
  chain[chain.find('\n')] = ' ';
  std::fprintf(out, "             7: %s\n", chain.c_str());
  std::fprintf(out, "        secret: %d\n", p.secret);
}

}  // namespace key
