#ifndef QUIZMAZE_TOOLS_COMMON_VISIBLE_H_
#define QUIZMAZE_TOOLS_COMMON_VISIBLE_H_

#include <string>
#include <string_view>

namespace staff {

// `text` as a terminal shows it unchanged: the bytes it would hide or
// garble written as escapes (\r, \t, \xNN), and \\ for a backslash, so
// that the escapes cannot be mistaken for the text.
std::string visible(std::string_view text);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_VISIBLE_H_
