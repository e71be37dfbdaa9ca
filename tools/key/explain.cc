#include "key/explain.h"

#include <array>
#include <string>
#include <string_view>

#include "common/escape.h"
#include "phases/phases.h"

namespace key {
namespace {

// What each operation code of the walk does, for the reader.
constexpr std::array<const char*, 15> kOperations = {
    "v + 1",  "v + 5",  "v + 5", "v * 2",   "v * 2",
    "v * 2",  "v - 7",  "v - 7", "7v + 11", "7v + 11",
    "7v - 3", "7v - 3", "-v",    "v - 3",   "v"};

// Text from the puzzle in the one notation both --explain and --diagnose
// use: a backslash as \\, a control byte or one above 126 as an escape.
std::string seen(std::string_view text) {
  return staff::visible(text);
}

std::string bits_of(std::int32_t bits, int length) {
  std::string text;
  for (int position = length - 1; position >= 0; --position) {
    text += ((bits >> position) & 1) != 0 ? '1' : '0';
  }
  return text;
}

void explain_walk(const staff::Puzzle& p, std::FILE* out) {
  std::fprintf(out, "phase 3      start %d\n", p.walk_start);
  for (int step = 0; step < 5; ++step) {
    std::fprintf(out, "               code %2u (%-7s) -> %d\n",
                 p.walk_codes[step], kOperations[p.walk_codes[step]],
                 p.walk_values[step]);
  }
}

// Each bit the trail reads, with the value there and where it goes next.
void explain_trail(const staff::Puzzle& p, std::FILE* out) {
  std::fprintf(out,
               "phase 5      start %d: bits %s (bit %d down to bit 0, 1 for "
               "each odd value)\n",
               p.trail_start, bits_of(p.trail_bits, p.trail_length).c_str(),
               p.trail_length - 1);
  for (int bit = 0; bit < p.trail_length; ++bit) {
    const std::int32_t value = p.trail_values[bit];
    const bool odd = value % 2 != 0;
    std::fprintf(out, "               bit %2d  value %3d %-4s needs %d", bit,
                 value, odd ? "odd" : "even", odd ? 1 : 0);
    if (bit + 1 < p.trail_length) {
      std::fprintf(out, ", then %s = %d\n", odd ? "3v + 1" : "v / 2",
                   p.trail_values[bit + 1]);
    } else {
      std::fputs(": the third odd value ends the trail\n", out);
    }
  }
}

// Each link of the chain in walking order, with both values.
void explain_chain(const staff::Puzzle& p, std::FILE* out) {
  std::fprintf(out, "phase 7      chain order %d %d %d %d %d %d (start %d)\n",
               p.chain_order[0], p.chain_order[1], p.chain_order[2],
               p.chain_order[3], p.chain_order[4], p.chain_order[5],
               p.chain_start);
  for (const std::int32_t node : p.chain_order) {
    const std::int32_t next = p.successors[node];
    std::fprintf(out, "               node %d (value %2d) -> node %d", node,
                 p.node_values[node], next);
    if (next == node) {
      std::fputs(" (itself: the last node links to one not below it)\n", out);
    } else {
      std::fprintf(out, " (value %2d)\n", p.node_values[next]);
    }
  }
}

}  // namespace

void explain_phase(const staff::Puzzle& p, int phase, std::FILE* out) {
  switch (phase) {
    case 1:
      std::fprintf(out, "phase 1      quote %u: %s\n", p.quote_index,
                   seen(p.quote).c_str());
      break;
    case 2:
      std::fprintf(
          out, "phase 2      bound %d: half of second < %d <= first < second\n",
          p.bound, p.bound);
      break;
    case 3:
      explain_walk(p, out);
      break;
    case 4:
      std::fprintf(out, "phase 4      characters %s go to places %s\n",
                   seen(std::string_view(p.normalised, 4)).c_str(),
                   staff::phase4_answer(p).c_str());
      break;
    case 5:
      explain_trail(p, out);
      break;
    case 6:
      std::fprintf(out, "phase 6      shift %u: %s maps to %s\n", p.shift,
                   seen(p.word).c_str(), phases::kTargetWord);
      break;
    case 7:
      explain_chain(p, out);
      break;
    default:
      std::fprintf(out,
                   "secret       %d: the bits of 1.0f, unlocked by %s after "
                   "the phase-2 numbers\n",
                   p.secret, phases::kTrigger);
      break;
  }
}

std::string expected_answer(const staff::Puzzle& p, int phase) {
  switch (phase) {
    case 1:
      return p.quote;
    case 2:
      return staff::phase2_answer(p, false);
    case 3:
      return std::to_string(p.walk_values[4]);
    case 4:
      return staff::phase4_answer(p);
    case 5:
      return std::to_string(p.trail_bits);
    case 6:
      return p.word;
    case 7: {
      std::string chain = staff::phase7_answer(p);
      chain[chain.find('\n')] = ' ';
      return chain;
    }
    default:
      return std::to_string(p.secret);
  }
}

void explain(const staff::Puzzle& p, std::FILE* out) {
  std::fprintf(out, "user ID      %s\n", seen(p.id).c_str());
  std::fprintf(out, "normalised   %s\n", seen(p.normalised).c_str());
  std::fprintf(out, "hash         %d\n", p.hash);
  std::fprintf(out, "seed         %llu\n",
               static_cast<unsigned long long>(p.seed));
  std::fprintf(out, "node values  %d %d %d %d %d %d (nodes 0 to 5)\n",
               p.node_values[0], p.node_values[1], p.node_values[2],
               p.node_values[3], p.node_values[4], p.node_values[5]);
  for (int phase = 1; phase <= kSecretPhase; ++phase) {
    explain_phase(p, phase, out);
  }
  std::fprintf(out, "answers      1: %s\n", seen(p.quote).c_str());
  std::fprintf(out, "             2: %s\n",
               staff::phase2_answer(p, true).c_str());
  for (int phase = 3; phase <= 7; ++phase) {
    std::fprintf(out, "             %d: %s\n", phase,
                 seen(expected_answer(p, phase)).c_str());
  }
  std::fprintf(out, "        secret: %d\n", p.secret);
  if (seen(p.id) != p.id || seen(p.word) != p.word) {
    std::fputs(
        "note         \\\\ stands for a backslash and \\xNN for the byte NN "
        "(\\r, \\t: a carriage return, a tab), as --diagnose writes "
        "them\n",
        out);
  }
}

}  // namespace key
