#include "grade/rescore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/run_end.h"
#include "phases/phases.h"

namespace grade {
namespace {

constexpr std::size_t kSlotLength = 127;

bool is_space(char c) {
  return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr;
}

// A slot keeps its text only up to a NUL byte, as a C string would.
std::string c_string(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

struct Reader {
  std::string_view rest;

  void skip_space() {
    while (!rest.empty() && is_space(rest.front())) {
      rest.remove_prefix(1);
    }
  }
  std::string token() {
    skip_space();
    std::size_t length = 0;
    while (length < rest.size() && length < kSlotLength &&
           !is_space(rest[length])) {
      ++length;
    }
    const std::string text = c_string(rest.substr(0, length));
    rest.remove_prefix(length);
    return text;
  }
  std::string line() {
    skip_space();
    std::size_t length = 0;
    while (length < rest.size() && length < kSlotLength) {
      if (rest[length++] == '\n') {
        break;
      }
    }
    std::string text = c_string(rest.substr(0, length));
    rest.remove_prefix(length);
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text;
  }
};

bool pair_passes(const std::string& line, std::int32_t bound) {
  int first = 0;
  int second = 0;
  if (std::sscanf(line.c_str(), "%d %d", &first, &second) < 2 ||
      second <= first) {
    return false;
  }
  const int half = second / 2;
  return half < first && half < bound && first >= bound;
}

bool walk_passes(const std::string& line, std::int32_t value) {
  int guess = 0;
  return std::sscanf(line.c_str(), "%d", &guess) == 1 && guess == value;
}

bool placement_passes(const std::string& line, const char* id) {
  int positions[4] = {};
  if (std::sscanf(line.c_str(), "%d %d %d %d", &positions[0], &positions[1],
                  &positions[2], &positions[3]) < 4) {
    return false;
  }
  for (const int position : positions) {
    if (static_cast<unsigned int>(position) > 3u) {
      return false;
    }
  }
  std::int32_t row[4] = {phases::kRowStart[0], phases::kRowStart[1],
                         phases::kRowStart[2], phases::kRowStart[3]};
  for (int k = 0; k < 4; ++k) {
    row[positions[k]] =
        static_cast<std::int8_t>(static_cast<unsigned char>(id[k]));
  }
  return row[0] <= row[1] && row[1] <= row[2] && row[2] <= row[3];
}

bool trail_passes(const std::string& line, std::int32_t value) {
  int bits = -1;
  if (std::sscanf(line.c_str(), "%d", &bits) < 1) {
    return false;
  }
  int position = 0;
  for (int odd_count = 0; odd_count < phases::kTrailOddSteps; ++position) {
    const bool odd = value % 2 != 0;
    if (((bits >> position) & 1) != (odd ? 1 : 0)) {
      return false;
    }
    if (odd) {
      ++odd_count;
      value = 3 * value + 1;
    } else {
      value /= 2;
    }
  }
  return true;
}

bool word_passes(const std::string& line, std::uint32_t shift) {
  constexpr std::size_t length = sizeof phases::kTargetWord - 1;
  if (line.size() < length) {
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const auto code =
        static_cast<std::int8_t>(static_cast<unsigned char>(line[i]));
    if (code <= 64 ||
        phases::shifted_letter(code, shift) != phases::kTargetWord[i]) {
      return false;
    }
  }
  return true;
}

std::int32_t index_of(const std::string& token) {
  const long value = std::strtol(token.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

bool chain_passes(const Answers& answers, const std::int32_t* values) {
  std::int32_t next[6] = {};
  for (int i = 0; i < 6; ++i) {
    next[i] = index_of(answers.slots[7 + i]);
    if (next[i] < 0 || next[i] >= 6) {
      return false;
    }
  }
  std::int32_t current = index_of(answers.slots[13]);
  if (current < 0 || current >= 6) {
    return false;
  }
  bool visited[6] = {};
  int count = 0;
  while (!visited[current]) {
    visited[current] = true;
    ++count;
    if (values[current] > values[next[current]]) {
      return false;
    }
    current = next[current];
  }
  return count == 6;
}

bool secret_passes(const Answers& answers) {
  char word[128] = {};
  int bits = 0;
  return std::sscanf(answers.slots[2].c_str(), "%*d %*d %127s", word) == 1 &&
         std::strcmp(word, phases::kTrigger) == 0 &&
         std::sscanf(answers.slots[14].c_str(), "%d", &bits) == 1 &&
         phases::is_one(bits);
}

}  // namespace

Answers read_answers(std::string_view file) {
  Answers answers;
  Reader reader{file};
  answers.slots[0] = reader.token();
  for (int slot = 1; slot <= 6; ++slot) {
    answers.slots[slot] = reader.line();
  }
  for (int slot = 7; slot <= 13; ++slot) {
    answers.slots[slot] = reader.token();
  }
  answers.slots[14] = reader.line();
  return answers;
}

std::int32_t score_under(const Answers& answers, const staff::Puzzle& puzzle) {
  const std::string* slots = answers.slots;
  std::int32_t score = 0;
  // Stops at the first wrong answer, as a run does.
  const auto pass = [&score](int phase, bool passed) {
    score += passed ? points[phase] : 0;
    return passed;
  };
  if (pass(1, slots[1] == puzzle.quote) &&
      pass(2, pair_passes(slots[2], puzzle.bound)) &&
      pass(3, walk_passes(slots[3], puzzle.walk_values[4])) &&
      pass(4, placement_passes(slots[4], puzzle.normalised)) &&
      pass(5, trail_passes(slots[5], puzzle.trail_start)) &&
      pass(6, word_passes(slots[6], puzzle.shift)) &&
      pass(7, chain_passes(answers, puzzle.node_values)) &&
      secret_passes(answers)) {
    score += 10;
  }
  return score;
}

}  // namespace grade
