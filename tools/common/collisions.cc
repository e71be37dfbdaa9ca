#include "common/collisions.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "common/escape.h"
#include "phases/phases.h"

namespace staff {
namespace {

template <typename T>
void append(std::string& key, const T& value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  key.append(bytes, sizeof value);
}

// Which of the 256 position lines of phase 4 (each place 0 to 3) leave
// the row in order: that is all the ID's characters decide.
void append_placements(std::string& key, const Puzzle& puzzle) {
  std::uint64_t accepted[4] = {};
  for (int line = 0; line < 256; ++line) {
    const std::int32_t positions[4] = {line & 3, (line >> 2) & 3,
                                       (line >> 4) & 3, (line >> 6) & 3};
    std::int32_t row[4];
    place_characters(puzzle.normalised, positions, row);
    if (row[0] <= row[1] && row[1] <= row[2] && row[2] <= row[3]) {
      accepted[line / 64] |= std::uint64_t{1} << (line % 64);
    }
  }
  append(key, accepted);
}

// For each place of the word, the codes (65 to 127) that the shifted
// alphabet sends to the target's letter there.
void append_word(std::string& key, const Puzzle& puzzle) {
  for (std::size_t i = 0; i < sizeof phases::kTargetWord - 1; ++i) {
    std::uint64_t codes = 0;
    for (std::int32_t code = 65; code <= 127; ++code) {
      if (phases::shifted_letter(code, puzzle.shift) ==
          phases::kTargetWord[i]) {
        codes |= std::uint64_t{1} << (code - 65);
      }
    }
    append(key, codes);
  }
}

// Phase 7 compares node values only with each other, so what it accepts is
// fixed by their order, ties included: each node's rank among the values.
void append_chain(std::string& key, const Puzzle& puzzle) {
  for (const std::int32_t value : puzzle.node_values) {
    std::int32_t rank = 0;
    for (const std::int32_t other : puzzle.node_values) {
      rank += other < value ? 1 : 0;
    }
    append(key, rank);
  }
}

}  // namespace

std::string phase_key(const Puzzle& puzzle, int phase) {
  std::string key;
  switch (phase) {
    case 1:
      key = puzzle.quote;
      key += '\0';
      break;
    case 2:
      append(key, puzzle.bound);
      break;
    case 3:
      append(key, puzzle.walk_values[4]);
      break;
    case 4:
      append_placements(key, puzzle);
      break;
    case 5:
      append(key, puzzle.trail_bits);
      append(key, puzzle.trail_length);
      break;
    case 6:
      append_word(key, puzzle);
      break;
    default:
      append_chain(key, puzzle);
      break;
  }
  return key;
}

std::string acceptance_key(const Puzzle& puzzle) {
  std::string key;
  for (int phase = 1; phase <= 7; ++phase) {
    key += phase_key(puzzle, phase);
  }
  return key;  // the secret phase accepts one answer for every ID
}

PuzzleGroups shared_puzzles(const std::vector<Puzzle>& puzzles) {
  struct Members {
    std::size_t first;  // roster position of the first ID
    std::vector<std::string> ids;
    std::vector<std::string> normalised;
  };
  std::map<std::string, Members> by_key;
  for (std::size_t i = 0; i < puzzles.size(); ++i) {
    Members& members =
        by_key.try_emplace(acceptance_key(puzzles[i]), Members{i, {}, {}})
            .first->second;
    members.ids.push_back(puzzles[i].id);
    members.normalised.emplace_back(puzzles[i].normalised);
  }
  std::map<std::size_t, std::vector<std::string>> in_order;
  for (auto& [key, members] : by_key) {
    // One ID written twice (abc, ABC) is a duplicate, not a collision.
    bool distinct = false;
    for (const std::string& normalised : members.normalised) {
      distinct = distinct || normalised != members.normalised.front();
    }
    if (distinct) {
      in_order.emplace(members.first, std::move(members.ids));
    }
  }
  PuzzleGroups groups;
  for (auto& [first, group] : in_order) {
    groups.push_back(std::move(group));
  }
  return groups;
}

PuzzleGroups shared_puzzles(const std::vector<std::string>& ids) {
  std::vector<Puzzle> puzzles;
  for (const std::string& id : ids) {
    if (id_problem(id) == nullptr) {
      puzzles.push_back(derive_puzzle(id));
    }
  }
  return shared_puzzles(puzzles);
}

void write_shared_puzzles(const PuzzleGroups& groups, std::FILE* out) {
  if (groups.empty()) {
    return;
  }
  std::fputs(
      "Roster IDs that share a puzzle (one answer file passes for each; give "
      "all but one a new ID):\n",
      out);
  for (const auto& group : groups) {
    std::string line = " ";
    for (std::size_t i = 0; i < group.size(); ++i) {
      line += (i == 0 ? " " : ", ") + visible(group[i]);
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

}  // namespace staff
