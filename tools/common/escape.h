#ifndef QUIZMAZE_TOOLS_COMMON_ESCAPE_H_
#define QUIZMAZE_TOOLS_COMMON_ESCAPE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text from students (paths, IDs, the program's messages) made safe for
// where the tools write it.
namespace staff {

// `text` as a terminal shows it unchanged: the bytes it would hide or
// garble written as escapes (\r, \t, \xNN), and \\ for a backslash, so
// that the escapes cannot be mistaken for the text.
std::string visible(std::string_view text);

// `text` made valid UTF-8, one to one: each byte that is not part of a
// valid sequence, and each control byte but tab, is written as \xNN, and
// a backslash as \\.
std::string printable(std::string_view text);

// `text` as one CSV cell: printable, guarded against formulas and quoted
// when it must be, as RFC 4180 asks. A cell that a spreadsheet would take
// for a formula (one that begins with =, +, -, @, tab or CR, or with
// quotes and then one of these) is quoted with a ' before it.
std::string csv_field(std::string_view text);

// One CSV record of cells already made fields by csv_field() (or numbers),
// ended as RFC 4180 ends them.
std::string csv_row(const std::vector<std::string>& cells);

// `text` made printable and safe as HTML text or a quoted attribute.
std::string html_escape(std::string_view text);

// `text` as a JSON string, quotes included: valid UTF-8, its line breaks
// as \n and any other control byte as printable() writes it.
std::string json_string(std::string_view text);

// Appends the character `code` (below 0x110000) to `out` in UTF-8.
void append_utf8(std::uint32_t code, std::string& out);

}  // namespace staff

#endif  // QUIZMAZE_TOOLS_COMMON_ESCAPE_H_
