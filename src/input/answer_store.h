#ifndef QUIZMAZE_INPUT_ANSWER_STORE_H_
#define QUIZMAZE_INPUT_ANSWER_STORE_H_

// The answer store and its readers are declared with the player's
// interface.
#include "interface/player.h"

namespace input {

// Closes any open answer file and empties the store (harnesses).
void reset_store();

}  // namespace input

#endif  // QUIZMAZE_INPUT_ANSWER_STORE_H_
