#include "common/puzzle.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "identity/setup.h"
#include "phases/phases.h"

namespace staff {
namespace {

// The bytes a token read stops at.
bool is_space(char c) {
  return std::strchr(" \t\n\v\f\r", c) != nullptr;
}

// The nodes 0 to 5 ordered by `keys`; equal keys keep their order.
void stable_order(const std::int32_t* keys, int count, std::int32_t* order) {
  for (int i = 0; i < count; ++i) {
    order[i] = i;
  }
  std::stable_sort(
      order, order + count,
      [keys](std::int32_t a, std::int32_t b) { return keys[a] < keys[b]; });
}

void derive_walk(Puzzle& puzzle) {
  puzzle.walk_start = phases::walk_start(qm_rand());
  std::int32_t value = puzzle.walk_start;
  for (int step = 0; step < 5; ++step) {
    puzzle.walk_codes[step] = qm_rand() % 15u;
    value = phases::walk_step(puzzle.walk_codes[step], value);
    puzzle.walk_values[step] = value;
  }
}

// Every character is placed, so the row reads in order exactly when each
// goes to its rank among the four by signed code.
void derive_positions(Puzzle& puzzle) {
  std::int32_t codes[4] = {};
  for (int k = 0; k < 4; ++k) {
    codes[k] = static_cast<std::int8_t>(
        static_cast<unsigned char>(puzzle.normalised[k]));
  }
  std::int32_t order[4] = {};
  stable_order(codes, 4, order);
  for (int rank = 0; rank < 4; ++rank) {
    puzzle.positions[order[rank]] = rank;
  }
}

// Sets a bit for each odd value the trail meets, up to the last it needs.
void derive_trail(Puzzle& puzzle) {
  puzzle.trail_start = phases::trail_start(qm_rand());
  std::int32_t value = puzzle.trail_start;
  std::uint32_t bits = 0;
  int odd_count = 0;
  int position = 0;
  while (odd_count < phases::kTrailOddSteps) {
    if (position < kTrailMaxLength) {  // always, for starts of 5 to 104
      puzzle.trail_values[position] = value;
    }
    if (value % 2 != 0) {
      bits |= 1u << position;
      ++odd_count;
      value = 3 * value + 1;
    } else {
      value /= 2;
    }
    ++position;
  }
  puzzle.trail_bits = static_cast<std::int32_t>(bits);
  puzzle.trail_length = position;
}

// For each target letter, the lowest code the phase takes that the shifted
// alphabet sends to it.
void derive_word(Puzzle& puzzle) {
  puzzle.shift = phases::shift_for(qm_rand());
  for (std::size_t i = 0; i < sizeof phases::kTargetWord - 1; ++i) {
    for (std::int32_t code = 65; code <= 127; ++code) {
      if (phases::shifted_letter(code, puzzle.shift) ==
          phases::kTargetWord[i]) {
        puzzle.word[i] = static_cast<char>(code);
        break;
      }
    }
  }
}

// Values never fall along the chain, so the nodes go in order of value and
// the last is its own successor.
void derive_chain(Puzzle& puzzle) {
  stable_order(puzzle.node_values, 6, puzzle.chain_order);
  for (int i = 0; i < 5; ++i) {
    puzzle.successors[puzzle.chain_order[i]] = puzzle.chain_order[i + 1];
  }
  puzzle.successors[puzzle.chain_order[5]] = puzzle.chain_order[5];
  puzzle.chain_start = puzzle.chain_order[0];
}

// The numbers separated by blanks. Appended piece by piece: g++ 12 at -O3
// warns falsely (-Wrestrict) on a literal prepended to a temporary string.
std::string joined(const std::int32_t* numbers, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      line += ' ';
    }
    line += std::to_string(numbers[i]);
  }
  return line;
}

}  // namespace

const char* id_problem(std::string_view id) {
  if (id.empty()) {
    return "empty: the answer file would start with the next answer";
  }
  if (id.size() > identity::kIdLength) {
    return "longer than 8 characters: the program refuses it";
  }
  for (const char c : id) {
    if (c == '\0') {
      return "holds a NUL byte: the program would read it cut short";
    }
    if (is_space(c)) {
      return "holds whitespace: the program would read it as two tokens";
    }
  }
  return nullptr;
}

Puzzle derive_puzzle(std::string_view id) {
  Puzzle puzzle;
  puzzle.id = std::string(id);
  std::memcpy(puzzle.normalised, id.data(), id.size());
  identity::normalise_id(puzzle.normalised);
  puzzle.hash = identity::hash_id(puzzle.normalised);
  puzzle.seed = identity::seed_for(puzzle.hash);
  if (QUOTE_COUNT == 0) {
    QUOTE_COUNT = phases::count_quotes();
  }
  // The draws come in the program's order: the chain at set-up, then
  // phases 1, 2, 3, 5 and 6.
  qm_srand(puzzle.seed);
  for (std::int32_t& value : puzzle.node_values) {
    value = identity::node_value(qm_rand());
  }
  const std::uint32_t quote_draw = qm_rand();
  puzzle.quote_index = phases::quote_index(quote_draw);
  puzzle.quote = phases::quote_for(quote_draw);
  puzzle.bound = phases::bound_for(qm_rand());
  derive_walk(puzzle);
  derive_positions(puzzle);
  derive_trail(puzzle);
  derive_word(puzzle);
  derive_chain(puzzle);
  puzzle.secret = std::bit_cast<std::int32_t>(1.0f);
  return puzzle;
}

void place_characters(const char* normalised, const std::int32_t positions[4],
                      std::int32_t row[4]) {
  std::copy(phases::kRowStart, phases::kRowStart + 4, row);
  for (int k = 0; k < 4; ++k) {
    row[positions[k]] =
        static_cast<std::int8_t>(static_cast<unsigned char>(normalised[k]));
  }
}

std::string phase2_answer(const Puzzle& puzzle, bool with_trigger) {
  // Half of bound + 1 is below the bound, which is at least 10.
  std::string line =
      std::to_string(puzzle.bound) + " " + std::to_string(puzzle.bound + 1);
  if (with_trigger) {
    line += std::string(" ") + phases::kTrigger;
  }
  return line;
}

std::string phase4_answer(const Puzzle& puzzle) {
  return joined(puzzle.positions, 4);
}

std::string phase7_answer(const Puzzle& puzzle) {
  return joined(puzzle.successors, 6) + "\n" +
         std::to_string(puzzle.chain_start);
}

std::string answers_through(const Puzzle& puzzle, int phases,
                            bool with_trigger) {
  std::string file = puzzle.id + "\n";
  const std::string lines[] = {
      puzzle.quote,
      phase2_answer(puzzle, with_trigger),
      std::to_string(puzzle.walk_values[4]),
      phase4_answer(puzzle),
      std::to_string(puzzle.trail_bits),
      puzzle.word,
      phase7_answer(puzzle),
  };
  for (int phase = 1; phase <= phases && phase <= 7; ++phase) {
    file += lines[phase - 1] + "\n";
  }
  return file;
}

std::string answer_file(const Puzzle& puzzle, bool with_secret) {
  std::string file = answers_through(puzzle, 7, with_secret);
  if (with_secret) {
    file += std::to_string(puzzle.secret) + "\n";
  }
  return file;
}

}  // namespace staff
