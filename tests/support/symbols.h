#ifndef QUIZMAZE_TESTS_SUPPORT_SYMBOLS_H_
#define QUIZMAZE_TESTS_SUPPORT_SYMBOLS_H_

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The player's interface as the build reads it (src/interface/names.txt):
// the names kept as they are written.
std::vector<std::string> player_names();

// The defined global symbols of a program, object or archive, each with
// nm's letter for its kind (T, D, B, R, W ...); names as written, not
// demangled.
std::map<std::string, char> defined_globals(const std::string& path);

// The same for all of our own code in the program (not the C library's).
std::map<std::string, char> our_globals();

// The base names of the symbols of `program` that are copies of a function
// or parts split off it ("main.cold", "phase03.constprop.0"): a breakpoint
// on the named function would miss them.
std::set<std::string> cloned_names(const std::string& program);

}  // namespace testing_support

#endif  // QUIZMAZE_TESTS_SUPPORT_SYMBOLS_H_
