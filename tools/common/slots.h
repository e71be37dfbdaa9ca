#ifndef QUIZMAZE_TOOLS_COMMON_SLOTS_H_
#define QUIZMAZE_TOOLS_COMMON_SLOTS_H_

#include <array>

// Where the program keeps each answer it reads, in the order it reads
// them: the ID as a token into slot 0, a line for each of phases 1 to 6
// into slots 1 to 6, seven tokens for phase 7 into slots 7 to 13, and a
// line for the secret phase (8) into slot 14.
namespace staff {

struct Answer {
  int first_slot;
  int slots;
  bool line;  // read as a line (next_line), else as tokens (next_input)
};

// By phase, 0 for the ID.
inline constexpr std::array<Answer, 9> kAnswers = {{
    {0, 1, false},
    {1, 1, true},
    {2, 1, true},
    {3, 1, true},
    {4, 1, true},
    {5, 1, true},
    {6, 1, true},
    {7, 7, false},
    {14, 1, true},
}};
inline constexpr int kSlotCount = 15;

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_SLOTS_H_
