#ifndef QUIZMAZE_TOOLS_COMMON_IO_H_
#define QUIZMAZE_TOOLS_COMMON_IO_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Small pieces both tools write and read with.
namespace staff {

// Writes all of `text` to `fd`, through interruptions and short writes.
// Returns 0, or the errno of the failure (EIO for a write that takes
// nothing).
int write_all(int fd, std::string_view text);

// Appends to `text` what `fd` holds, up to its end or until `text` holds
// `cap` bytes. Returns 0, or the errno of the failure.
int read_all(int fd, std::string& text, std::size_t cap);

// printf's text of `format` and its arguments, which the compiler checks
// against a literal format.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);

// `parts` with `separator` between each two.
std::string join(const std::vector<std::string>& parts,
                 std::string_view separator);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_IO_H_
