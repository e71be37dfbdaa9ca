#include <cstdint>

#include "driver/run_end.h"
#include "identity/setup.h"
#include "input/answer_store.h"
#include "phases/phases.h"

// Ends with a null entry: set-up counts the table up to it.
const char* const quotes[] = {
    "Do or do not. There is no try-catch.",
    "I find your lack of breakpoints disturbing.",
    "These aren't the registers you're looking for.",
    "It's not a bug, it's an undocumented feature.",
    "Never tell me the odds of a segfault.",
    "The stack is dark and full of frames.",
    "In space, no one can hear you dump core.",
    "Resistance to disassembly is futile.",
    "Make it so, Number One: set a breakpoint and continue.",
    "There is no spoon. There is only the instruction pointer.",
    "With great power comes great responsibility to check return values.",
    "I'm sorry, Dave. I'm afraid I can't let you skip that phase.",
    "Roads? Where we're going, we don't need roads. We need a debugger.",
    "To boldly step where no one has stepped before.",
    "Help me, debugger. You're my only hope.",
    "All those moments will be lost in time, like bytes past the end of a buffer.",
    "Live long and prosper, and always initialise your variables.",
    "The truth is out there, somewhere in the disassembly.",
    "Welcome to the desert of the real address space.",
    "A long time ago, in a stack frame far, far away...",
    "Bugs. Why did it have to be bugs?",
    "You shall not pass... without reading the registers first.",
    "Time is an illusion. Lunchtime doubly so. Core dumps triply.",
    "I've seen things you people wouldn't believe: pointers off the end of arrays.",
    "So long, and thanks for all the stack traces.",
    nullptr,
};

std::uint32_t QUOTE_COUNT = 0;

std::uint32_t phases::count_quotes() {
  std::uint32_t count = 0;
  while (quotes[count] != nullptr) {
    ++count;
  }
  return count;
}

std::uint32_t phases::quote_index(std::uint32_t draw) {
  return draw % QUOTE_COUNT;
}

const char* phases::quote_for(std::uint32_t draw) {
  return quotes[quote_index(draw)];
}

void phase01() {
  const char* answer = next_line();
  const std::uint32_t draw = qm_rand();
  if (strcmp_qm(answer, phases::quote_for(draw)) != 0) {
    failure("This is not the quote you're looking for. Move along.");
  }
}
