#ifndef QUIZMAZE_TOOLS_COMMON_INTERRUPT_H_
#define QUIZMAZE_TOOLS_COMMON_INTERRUPT_H_

// Ctrl-C, SIGTERM and SIGHUP as both tools take them: the work stops
// between two files, never inside one, and the tool then ends by the
// signal, so that a calling script stops too.
namespace staff {

// From here on the three signals are caught, not fatal; any the tool was
// started ignoring stays ignored.
void catch_interrupts();

// In a child process of the tool: the three signals back to their
// default actions, those the tool was started ignoring left ignored.
void release_interrupts();

// The signal that interrupted the tool, 0 if none has.
int interruption();

// A descriptor that polls readable once the tool is interrupted, for
// waits that must end then; -1 before catch_interrupts().
int interrupt_fd();

// Ends the process as `signal_number` would have.
[[noreturn]] void end_by(int signal_number);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_INTERRUPT_H_
