#include "key/diagnose.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/puzzle.h"
#include "driver/run_end.h"
#include "grade/runner.h"
#include "input/answer_store.h"
#include "key/explain.h"
#include "phases/phases.h"

namespace key {
namespace {

using Lines = std::vector<std::string>;

// Far more than any answer file: a bigger one is not worth reading.
constexpr std::size_t kFileCap = 16 << 20;
constexpr std::size_t kLabelWidth = 13;
constexpr std::size_t kLineWidth = 79;

// What each phase asks, for a person who has not seen the key.
constexpr const char* kRules[kSecretPhase + 1] = {
    "",
    "One line: the quotation of the program's table (quotes, 25 lines) that "
    "a draw picks for the ID, character for character. Case, blanks and "
    "punctuation count, and nothing may follow it.",
    "Two numbers on one line, first and second. The second must be bigger "
    "than the first, half of it (rounded toward zero) must be below the "
    "first, and a bound drawn for the ID (10 to 73) must lie above that half "
    "and at or below the first: half < bound <= first < second.",
    "One number: the value that a walk reaches from a start drawn for the "
    "ID (1 to 10) after five steps, each an operation that a drawn code "
    "(0 to 14) picks.",
    "Four places, each 0 to 3. Character k of the normalised ID (userID) "
    "goes to place k of a row that starts as 122 121 120 119 (z y x w); "
    "the row must then read in non-decreasing order.",
    "One number whose bits, from bit 0 up, follow a trail from a start "
    "drawn for the ID (5 to 104): a 1 for an odd value (which goes on to "
    "3v + 1), a 0 for an even one (which goes on to v / 2), up to and "
    "including the third odd value.",
    "A word of at least eight characters, the first eight with codes from "
    "65 to 127. Each of the eight is mapped through the alphabet (letters), "
    "shifted by an amount drawn for the ID (0 to 9), and they must spell "
    "Triumph!.",
    "Seven numbers: the successor of each node 0 to 5, then the start node. "
    "The walk from the start must reach all six nodes, and no node's value "
    "(intlist_nodes, drawn for the ID) may be above its successor's, the "
    "last node's successor included.",
    "Unlocked by a phrase after the two phase-2 numbers once all seven "
    "phases pass. One number whose 32 bits, read as a float, are exactly "
    "1.0.",
};

// Where to look in the debugger. The hand-out has symbols but no debug
// information, so data is cast and arguments are registers (x86-64).
const Lines kLooks[kSecretPhase + 1] = {
    {},
    {"break strcmp_qm, then x/s $rdi (your line) and x/s $rsi (the "
     "quotation it is compared with)"},
    {"break qm_rand, then finish: $eax holds the draw the bound comes from "
     "(drawn once the first two checks pass)",
     "x/s (char *)&inputs + 2 * 128: your phase-2 line"},
    {"break qm_rand, then finish at each draw: the start, then five codes",
     "disassemble phase03: the jump table of the steps"},
    {"x/s *(char **)&userID: its first four characters are placed",
     "disassemble phase04: the row on the stack and its three comparisons"},
    {"break qm_rand, then finish: $eax holds the draw the start comes from",
     "disassemble phase05: the loop over your number's bits"},
    {"x/s (char *)&letters: the alphabet",
     "break qm_rand, then finish: $eax holds the draw the shift comes from",
     "break strcmp_qm, then x/s $rdi: your word, mapped"},
    {"x/24dw &intlist_nodes: per node its value, visited and the two "
     "halves of next",
     "disassemble phase07: the walk and its comparison"},
    {"break secret_phase, then disassemble: the float comparison"},
};

// `text` quoted, with the bytes a terminal would hide written as escapes.
std::string shown(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '"' || c == '\\') {
      quoted += std::string("\\") + c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string character(char c) {
  return shown(std::string_view(&c, 1)) + " (code " +
         std::to_string(static_cast<std::int8_t>(c)) + ")";
}

// Writes `label` and `lines`, each wrapped at blanks to the line width,
// under one another.
void field(std::FILE* out, const std::string& label, const Lines& lines) {
  std::string margin = label;
  margin.resize(kLabelWidth, ' ');
  for (const std::string& line : lines) {
    std::string_view rest = line;
    do {
      std::size_t cut = rest.size();
      if (kLabelWidth + rest.size() > kLineWidth) {
        const std::size_t blank = rest.rfind(' ', kLineWidth - kLabelWidth);
        cut =
            blank == std::string_view::npos || blank == 0 ? rest.size() : blank;
      }
      std::fprintf(out, "%s%.*s\n", margin.c_str(), static_cast<int>(cut),
                   rest.data());
      rest.remove_prefix(cut);
      if (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
      }
      margin.assign(kLabelWidth, ' ');
    } while (!rest.empty());
  }
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

Lines lines_of(std::string_view text) {
  Lines lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
  }
  return lines;
}

// What the program's transcript says about the run.
struct Transcript {
  std::string user_id;  // as accepted
  int phase = 0;        // the last phase whose banner was printed
  bool completed = false;
  bool secret_started = false;
  bool secret_failed = false;
  bool failed = false;
  std::string message;  // of the first failure report
  int score = -1;       // -1 without a results line
};

Transcript read_transcript(const std::string& out) {
  Transcript run;
  for (const std::string& line : lines_of(out)) {
    if (starts_with(line, "UserID '") && line.size() > 16) {
      run.user_id = line.substr(8, 8);
    } else if (starts_with(line, "PHASE ") && line.size() > 7 &&
               line[6] >= '1' && line[6] <= '7' && line[7] == ':') {
      run.phase = line[6] - '0';
    } else if (line == "ASM Assimilated") {
      run.completed = true;
    } else if (starts_with(line, "SECRET PHASE: ")) {
      run.secret_started = true;
    } else if (starts_with(line, "FAILURE: ")) {
      run.secret_failed = true;
    } else if (starts_with(line, "Failure: ") && !run.failed) {
      run.failed = true;
      run.message = line.substr(9);
    } else if (starts_with(line, "RESULTS: ")) {
      std::sscanf(line.c_str(), "RESULTS: %d", &run.score);
    }
  }
  return run;
}

bool read_whole(const std::string& path, std::string& bytes,
                std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat status = {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "not a regular file: an answer file is one";
  } else if (static_cast<std::uint64_t>(status.st_size) > kFileCap) {
    error = "larger than 16 MiB: not an answer file";
  }
  char buffer[1 << 16];
  ssize_t got = 0;
  while (error.empty() && (got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno != EINTR) {
      error = std::strerror(errno);
    } else if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return error.empty();
}

// The slots as the run filled them: 0 the ID, 1 to 6 the phase lines, 7 to
// 13 the phase-7 tokens, 14 the secret line.
struct Slots {
  std::string text[15];
};

// Read with the program's own readers, so each answer is exactly what the
// run saw. Their warnings went out with the run already.
Slots read_slots(const std::string& path) {
  std::FILE* const real_err = stderr;
  char* warnings = nullptr;
  std::size_t size = 0;
  if (std::FILE* quiet = open_memstream(&warnings, &size)) {
    stderr = quiet;
  }
  input::reset_store();
  setup_input(path.c_str());
  Slots slots;
  slots.text[0] = next_input();
  for (int slot = 1; slot <= 6; ++slot) {
    slots.text[slot] = next_line();
  }
  for (int slot = 7; slot <= 13; ++slot) {
    slots.text[slot] = next_input();
  }
  slots.text[14] = next_line();
  input::reset_store();
  if (stderr != real_err) {
    std::fclose(stderr);
    stderr = real_err;
  }
  std::free(warnings);
  return slots;
}

// One phase's case: the puzzle, the answers and what the program said.
struct Case {
  const staff::Puzzle& puzzle;
  const Slots& slots;
  const std::string& message;
  std::FILE* out;
};

// The run's own verdict for a case the tool reads otherwise: shown rather
// than explained away.
void disagree(const Case& c) {
  field(c.out, "Failed",
        {"this tool reads the answer otherwise than the program did (" +
         c.message + "): is the program the one this tool was built with?"});
}

void quote_phase(const Case& c) {
  const std::string& line = c.slots.text[1];
  const std::string_view quote = c.puzzle.quote;
  field(c.out, "Your answer", {shown(line)});
  if (line.empty()) {
    field(c.out, "Failed",
          {"the line is empty: the file ends before it (the program "
           "warned: No more input)"});
    return;
  }
  if (starts_with(line, quote) && line.size() > quote.size()) {
    const std::string rest = line.substr(quote.size());
    std::string why = "the quotation with " + shown(rest) + " after it";
    if (rest == "\r") {
      why +=
          ": a carriage return, so the file has Windows (CRLF) line "
          "endings";
    } else if (rest.find_first_not_of(" \t") == std::string::npos) {
      why += ": blanks at the end of the line count";
    }
    field(c.out, "Failed", {why});
    return;
  }
  if (line != quote && starts_with(quote, line)) {
    field(c.out, "Failed",
          {"the start of the quotation, but it stops after " +
           std::to_string(line.size()) + " characters"});
    return;
  }
  for (std::uint32_t i = 0; quotes[i] != nullptr; ++i) {
    if (line == quotes[i] && i != c.puzzle.quote_index) {
      field(c.out, "Failed",
            {"that is quotation " + std::to_string(i) +
             " of the table: the draw for this ID picks another one (is it "
             "the ID you played under?)"});
      return;
    }
  }
  std::size_t at = 0;
  while (at < line.size() && at < quote.size() && line[at] == quote[at]) {
    ++at;
  }
  if (at == line.size() && at == quote.size()) {
    disagree(c);
    return;
  }
  field(c.out, "Failed",
        {"not the quotation: it differs at character " +
         std::to_string(at + 1) + ", " + character(line[at])});
}

void pair_phase(const Case& c) {
  field(c.out, "Your answer", {shown(c.slots.text[2])});
  int first = 0;
  int second = 0;
  const int read = sscanf_qm(c.slots.text[2].c_str(), "%d %d", &first, &second);
  if (read < 2) {
    field(c.out, "Failed",
          {"two numbers must start the line; it reads " +
           std::to_string(read < 0 ? 0 : read) + " (Feed me)"});
    return;
  }
  const int half = second / 2;
  const std::string f = std::to_string(first);
  const std::string s = std::to_string(second);
  const std::string h = std::to_string(half);
  field(c.out, "Read as", {"first " + f + ", second " + s + ", half " + h});
  if (second <= first) {
    field(c.out, "Failed", {"second > first: " + s + " is not above " + f});
    return;
  }
  field(c.out, "Passed", {"second > first: " + s + " > " + f});
  if (half >= first) {
    field(c.out, "Failed",
          {"half < first: " + s + " / 2 = " + h + " is not below " + f +
           ": the second must be less than twice the first"});
    return;
  }
  field(c.out, "Passed", {"half < first: " + h + " < " + f});
  if (first < c.puzzle.bound) {
    field(c.out, "Failed",
          {"bound <= first: the bound drawn for this ID is above " + f});
  } else if (half >= c.puzzle.bound) {
    field(c.out, "Failed",
          {"half < bound: the bound drawn for this ID is at or below " + h});
  } else {
    disagree(c);
  }
}

void walk_phase(const Case& c) {
  field(c.out, "Your answer", {shown(c.slots.text[3])});
  int guess = 0;
  if (sscanf_qm(c.slots.text[3].c_str(), "%d", &guess) < 1) {
    field(c.out, "Failed", {"the line does not start with a number (Feed me)"});
    return;
  }
  const staff::Puzzle& p = c.puzzle;
  if (guess == p.walk_values[4]) {
    disagree(c);
    return;
  }
  std::string why = "the walk ends elsewhere than " + std::to_string(guess);
  if (guess == p.walk_start) {
    why += ": that is its start value, before the five steps";
  }
  for (int step = 0; step < 4; ++step) {
    if (guess == p.walk_values[step]) {
      why += ": that is its value after step " + std::to_string(step + 1) +
             " of the five";
      break;
    }
  }
  field(c.out, "Failed", {why});
}

std::string row_text(const std::int32_t row[4]) {
  std::string text;
  for (int place = 0; place < 4; ++place) {
    text += (place == 0 ? "" : ", ") + std::to_string(row[place]) + " " +
            shown(std::string(1, static_cast<char>(row[place])));
  }
  return text;
}

void placement_phase(const Case& c) {
  field(c.out, "Your answer", {shown(c.slots.text[4])});
  int places[4] = {};
  const int read = sscanf_qm(c.slots.text[4].c_str(), "%d %d %d %d", &places[0],
                             &places[1], &places[2], &places[3]);
  if (read < 4) {
    field(c.out, "Failed",
          {"four numbers must start the line; it reads " +
           std::to_string(read < 0 ? 0 : read) + " (Feed me)"});
    return;
  }
  for (int k = 0; k < 4; ++k) {
    if (static_cast<unsigned int>(places[k]) > 3u) {
      field(c.out, "Failed",
            {"place " + std::to_string(places[k]) + " for character " +
             std::to_string(k) + " is outside 0 to 3"});
      return;
    }
  }
  std::int32_t row[4];
  staff::place_characters(c.puzzle.normalised, places, row);
  Lines read_as = {"characters " +
                   shown(std::string_view(c.puzzle.normalised, 4)) +
                   " go to places " + std::to_string(places[0]) + " " +
                   std::to_string(places[1]) + " " + std::to_string(places[2]) +
                   " " + std::to_string(places[3])};
  read_as.push_back("the row then reads " + row_text(row));
  for (int place = 0; place < 4; ++place) {
    if (std::find(places, places + 4, place) == places + 4) {
      read_as.push_back("place " + std::to_string(place) +
                        " gets no character and keeps its start value");
    }
  }
  field(c.out, "Read as", read_as);
  for (int i = 0; i < 3; ++i) {
    if (row[i] > row[i + 1]) {
      field(c.out, "Failed",
            {"place " + std::to_string(i) + " (" + std::to_string(row[i]) +
             ") is above place " + std::to_string(i + 1) + " (" +
             std::to_string(row[i + 1]) + ")"});
      return;
    }
  }
  disagree(c);
}

void trail_phase(const Case& c) {
  field(c.out, "Your answer", {shown(c.slots.text[5])});
  int number = -1;
  if (sscanf_qm(c.slots.text[5].c_str(), "%d", &number) < 1) {
    field(c.out, "Failed", {"the line does not start with a number (Feed me)"});
    return;
  }
  const staff::Puzzle& p = c.puzzle;
  for (int bit = 0; bit < p.trail_length; ++bit) {
    const int yours = (number >> bit) & 1;
    const std::int32_t value = p.trail_values[bit];
    const int needed = value % 2 != 0 ? 1 : 0;
    if (yours == needed) {
      continue;
    }
    std::string read_as = "bits of " + std::to_string(number) + " from bit " +
                          std::to_string(bit) + " down to bit 0: ";
    for (int b = bit; b >= 0; --b) {
      read_as += ((number >> b) & 1) != 0 ? '1' : '0';
    }
    field(c.out, "Read as", {read_as});
    if (bit > 0) {
      field(c.out, "Passed",
            {"bits 0 to " + std::to_string(bit - 1) + " follow the trail"});
    }
    field(c.out, "Failed",
          {"bit " + std::to_string(bit) + " is " + std::to_string(yours) +
           ", but the trail's value there, " + std::to_string(value) + ", is " +
           (needed != 0 ? "odd and needs a 1" : "even and needs a 0")});
    return;
  }
  disagree(c);
}

void word_phase(const Case& c) {
  const std::string& line = c.slots.text[6];
  field(c.out, "Your answer", {shown(line)});
  constexpr std::size_t length = sizeof phases::kTargetWord - 1;
  if (line.size() < length) {
    field(c.out, "Failed",
          {"the line has " + std::to_string(line.size()) +
           " characters; the word needs 8"});
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (static_cast<std::int8_t>(static_cast<unsigned char>(line[i])) <= 64) {
      field(c.out, "Failed",
            {"character " + std::to_string(i + 1) + ", " + character(line[i]) +
             ", is below 65"});
      return;
    }
  }
  std::string mapped;
  for (std::size_t i = 0; i < length; ++i) {
    mapped += phases::shifted_letter(static_cast<unsigned char>(line[i]),
                                     c.puzzle.shift);
  }
  field(c.out, "Read as",
        {"the first eight characters map to " + shown(mapped) +
         "; the target is " + shown(phases::kTargetWord)});
  for (std::size_t i = 0; i < length; ++i) {
    if (mapped[i] != phases::kTargetWord[i]) {
      field(c.out, "Failed",
            {"character " + std::to_string(i + 1) + ", " +
             shown(std::string(1, line[i])) + ", maps to " +
             shown(std::string(1, mapped[i])) + " where the target has " +
             shown(std::string(1, phases::kTargetWord[i]))});
      return;
    }
  }
  disagree(c);
}

// The token's value as phase 7 reads it: base 10, the low 32 bits kept.
std::int32_t index_of(const std::string& token) {
  const long value = std::strtol(token.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

void chain_phase(const Case& c) {
  std::string tokens;
  std::int32_t next[6];
  for (int slot = 7; slot <= 13; ++slot) {
    tokens += (slot == 7 ? "" : " ") + c.slots.text[slot];
  }
  for (int node = 0; node < 6; ++node) {
    next[node] = index_of(c.slots.text[7 + node]);
  }
  const std::int32_t start = index_of(c.slots.text[13]);
  field(c.out, "Your answer", {shown(tokens)});
  const std::int32_t* values = c.puzzle.node_values;
  Lines read_as = {
      "successors of nodes 0 to 5: " + std::to_string(next[0]) + " " +
      std::to_string(next[1]) + " " + std::to_string(next[2]) + " " +
      std::to_string(next[3]) + " " + std::to_string(next[4]) + " " +
      std::to_string(next[5]) + ", start " + std::to_string(start)};
  read_as.push_back(
      "node values: " + std::to_string(values[0]) + " " +
      std::to_string(values[1]) + " " + std::to_string(values[2]) + " " +
      std::to_string(values[3]) + " " + std::to_string(values[4]) + " " +
      std::to_string(values[5]));
  field(c.out, "Read as", read_as);
  for (int node = 0; node < 6; ++node) {
    if (next[node] < 0 || next[node] >= 6) {
      field(c.out, "Failed",
            {"the successor of node " + std::to_string(node) + ", " +
             std::to_string(next[node]) + ", is not a node (0 to 5)"});
      return;
    }
  }
  if (start < 0 || start >= 6) {
    field(c.out, "Failed",
          {"the start, " + std::to_string(start) + ", is not a node (0 to 5)"});
    return;
  }
  bool visited[6] = {};
  std::string path = "the walk goes " + std::to_string(start);
  int count = 0;
  for (std::int32_t node = start; !visited[node]; node = next[node]) {
    visited[node] = true;
    ++count;
    const std::int32_t after = next[node];
    path += " -> " + std::to_string(after);
    if (values[node] > values[after]) {
      field(c.out, "Walk", {path});
      field(c.out, "Failed",
            {"node " + std::to_string(node) + " (value " +
             std::to_string(values[node]) + ") links to node " +
             std::to_string(after) + " (value " +
             std::to_string(values[after]) + "): the values fall"});
      return;
    }
  }
  if (count == 6) {
    disagree(c);
    return;
  }
  std::string missed;
  for (int node = 0; node < 6; ++node) {
    if (!visited[node]) {
      missed += (missed.empty() ? "" : ", ") + std::to_string(node);
    }
  }
  field(c.out, "Walk", {path + ", a node it has seen"});
  field(c.out, "Failed",
        {"the walk reaches " + std::to_string(count) +
         " of the six nodes; it never reaches node(s) " + missed});
}

void secret_phase_case(const Case& c) {
  field(c.out, "Your answer", {shown(c.slots.text[14])});
  int number = 0;
  if (sscanf_qm(c.slots.text[14].c_str(), "%d", &number) < 1) {
    field(c.out, "Failed", {"the line does not start with a number"});
    return;
  }
  char as_float[64];
  std::snprintf(as_float, sizeof as_float, "%.9g",
                static_cast<double>(std::bit_cast<float>(number)));
  field(c.out, "Failed",
        {"the bits of " + std::to_string(number) + " read as a float are " +
         as_float + ", not 1.0"});
}

void (*const kCases[kSecretPhase + 1])(const Case&) = {
    nullptr,     quote_phase, pair_phase,  walk_phase,        placement_phase,
    trail_phase, word_phase,  chain_phase, secret_phase_case,
};

// `path` as one word for a shell: quoted unless it is plainly safe.
std::string shell_word(const std::string& path) {
  if (path.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx"
          "yz0123456789_./-+,:@%") == std::string::npos) {
    return path;
  }
  std::string word = "'";
  for (const char c : path) {
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return word + "'";
}

// The slot of `phase`'s answer line; phase 7 reads tokens instead.
int line_slot(int phase) {
  return phase == kSecretPhase ? 14 : phase;
}

void explain_failure(const Case& c, int phase, const std::string& path,
                     bool show_answer) {
  std::fputc('\n', c.out);
  field(
      c.out,
      phase == kSecretPhase ? "Secret phase" : "Phase " + std::to_string(phase),
      {kRules[phase]});
  kCases[phase](c);
  if (phase != 7 && c.slots.text[line_slot(phase)].size() == 127) {
    field(c.out, "Note",
          {"the line fills a whole slot (127 characters): a longer line is "
           "cut there, and its rest is read as the next answer"});
  }
  if (show_answer) {
    field(c.out, "Expected", {shown(expected_answer(c.puzzle, phase))});
    explain_phase(c.puzzle, phase, c.out);
  }
  Lines looks = {"gdb --args quizmaze " + shell_word(path)};
  looks.push_back(phase == kSecretPhase
                      ? "break secret_phase"
                      : "break phase0" + std::to_string(phase));
  looks.emplace_back("run");
  looks.insert(looks.end(), kLooks[phase].begin(), kLooks[phase].end());
  looks.emplace_back("print (int) score: the points so far");
  field(c.out, "In gdb", looks);
  if (!show_answer) {
    std::fputs("\n(--answer also shows what the phase expects.)\n", c.out);
  }
}

// The run was played to its results line: what it shows, phase by phase.
void explain_game(const DiagnoseOptions& options, const Transcript& run,
                  std::FILE* out) {
  const Slots slots = read_slots(options.path);
  const staff::Puzzle puzzle = staff::derive_puzzle(slots.text[0]);
  field(out, "User ID",
        {shown(puzzle.normalised) + " (hash " + std::to_string(puzzle.hash) +
         "), from the file's first word " + shown(slots.text[0])});
  const std::string points =
      std::to_string(run.score) + " / " + std::to_string(max_score) + " points";
  if (run.user_id != puzzle.normalised) {
    field(out, "Failed",
          {"the program accepted the ID " + shown(run.user_id) +
           ": did the file change while it was read?"});
    return;
  }
  if (run.failed && starts_with(run.message, "Fatal signal ")) {
    field(out, "Result",
          {"a signal ended the run during phase " + std::to_string(run.phase) +
           ": " + points});
    field(out, "Message", {run.message});
    field(out, "Note",
          {"the signal came from outside the answers (or a fault in the "
           "program): it says nothing about this file; run it again"});
    return;
  }
  const Case c{puzzle, slots, run.message, out};
  if (run.failed) {
    field(out, "Result",
          {"phase " + std::to_string(run.phase) + " failed after " +
           std::to_string(run.phase - 1) + " passed: " + points});
    field(out, "Message", {run.message});
    explain_failure(c, run.phase, options.path, options.show_answer);
  } else if (run.secret_failed) {
    field(out, "Result",
          {"all seven phases pass, the secret phase fails: " + points});
    explain_failure(c, kSecretPhase, options.path, options.show_answer);
  } else if (run.secret_started) {
    field(out, "Result",
          {"every phase passes, the secret phase too: " + points});
  } else {
    field(out, "Result",
          {"all seven phases pass; the secret phase was not unlocked: " +
           points});
    char word[128] = {};
    if (sscanf_qm(slots.text[2].c_str(), "%*d %*d %127s", word) == 1) {
      field(out, "Note",
            {"the phase-2 line carries " + shown(word) +
             " after its numbers, which does not unlock it"});
    }
    if (options.show_answer) {
      field(out, "Expected",
            {std::string("the phrase ") + phases::kTrigger +
             " after the two phase-2 numbers"});
    }
  }
}

// What the file's bytes do to every answer, whatever the phases say.
Lines form_problems(const std::string& bytes) {
  Lines problems;
  if (starts_with(bytes, "\xFF\xFE") || starts_with(bytes, "\xFE\xFF")) {
    problems.emplace_back(
        "the file is UTF-16 text: every other byte is a NUL, which ends "
        "each answer; save it as plain text");
  } else if (starts_with(bytes, "\xEF\xBB\xBF")) {
    problems.emplace_back(
        "the file starts with a byte-order mark (EF BB BF): the program "
        "reads it as the start of the user ID, so it plays another ID's "
        "puzzle; save it without the mark");
  }
  if (problems.empty() && bytes.find('\0') != std::string::npos) {
    problems.emplace_back(
        "the file holds NUL bytes: an answer ends at the first one");
  }
  if (bytes.find("\r\n") != std::string::npos) {
    problems.emplace_back(
        "lines end in CR LF (Windows): the carriage return stays part of "
        "each line's answer; save it with Unix (LF) line endings");
  }
  return problems;
}

// `bytes` without a byte-order mark and with LF line endings.
std::string mended(const std::string& bytes) {
  std::string text =
      starts_with(bytes, "\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out += text[i];
    }
  }
  return out;
}

// How the mended file's run ends: its score and where it stops, or a
// score of -1 if it could not be run to its results line.
struct Mended {
  int score = -1;
  std::string result;
  bool completed = false;
};

Mended run_mended(const DiagnoseOptions& options, const std::string& text,
                  std::chrono::milliseconds limit) {
  const char* folder = std::getenv("TMPDIR");
  std::string path =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
      "/quizmaze-mended-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    return {};
  }
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  grade::RunOutput run;
  if (written) {
    run = grade::run_program(options.program, path, limit);
  }
  unlink(path.c_str());
  const Transcript mended_run = read_transcript(run.out);
  if (!written || run.status != 0 || mended_run.score < 0) {
    return {};
  }
  Mended mended{mended_run.score, std::to_string(mended_run.score) + " / " +
                                      std::to_string(max_score) + " points"};
  mended.completed = !mended_run.failed;
  mended.result += mended.completed
                       ? ", passing all seven phases"
                       : ", failing phase " + std::to_string(mended_run.phase);
  return mended;
}

void explain_form(const DiagnoseOptions& options, const std::string& bytes,
                  int score, std::chrono::milliseconds limit, std::FILE* out) {
  const Lines problems = form_problems(bytes);
  if (problems.empty()) {
    return;
  }
  field(out, "Form", problems);
  const std::string text = mended(bytes);
  const Mended run =
      text == bytes ? Mended{} : run_mended(options, text, limit);
  if (run.score < 0) {
    return;
  }
  field(out, "Mended",
        {"with the form fixed the file scores " + run.result +
         (run.score <= score ? ": the form is not what fails it"
          : run.completed    ? ": what fails it is the form"
                             : ": the form stops it first")});
}

// The program beside this tool, where quizmaze-grade looks for it too.
std::string beside_this_tool() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "quizmaze" : (self.parent_path() / "quizmaze").string();
}

}  // namespace

int diagnose(DiagnoseOptions options, std::FILE* out) {
  if (options.program.empty()) {
    options.program = beside_this_tool();
  }
  std::string bytes;
  std::string error;
  if (!read_whole(options.path, bytes, error)) {
    std::fprintf(stderr, "quizmaze-key: %s: %s\n", options.path.c_str(),
                 error.c_str());
    return 1;
  }
  const std::chrono::milliseconds limit(
      static_cast<long>(std::ceil(options.timeout_seconds * 1000)));
  const grade::RunOutput run =
      grade::run_program(options.program, options.path, limit);
  if (run.spawn_error != 0) {
    std::fprintf(stderr, "quizmaze-key: cannot run %s: %s\n",
                 options.program.c_str(), std::strerror(run.spawn_error));
    return 1;
  }
  const Transcript transcript = read_transcript(run.out);
  field(out, "File", {options.path});
  explain_form(options, bytes, transcript.score, limit, out);
  if (run.timed_out) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options.timeout_seconds);
    field(out, "Result",
          {std::string("no result within ") + seconds +
           " s: the program was stopped"});
  } else if (run.term_signal != 0) {
    field(
        out, "Result",
        {"the program was killed by signal " + std::to_string(run.term_signal) +
         " (" + strsignal(run.term_signal) + ") before its results line"});
  } else if (run.status == 1 || run.status == 2) {
    Lines said;
    for (const std::string& line : lines_of(run.out + run.err)) {
      if (line.find("is a userID and must be max") != std::string::npos ||
          starts_with(line, "Couldn't open") ||
          starts_with(line, "quizmaze:")) {
        said.push_back(line);
      }
    }
    field(out, "Result",
          {run.status == 1 ? "the program refused the file, before phase 1"
                           : "the program could not read the file or write "
                             "its results"});
    field(out, "Message", said);
    if (run.status == 1 && !said.empty() && said[0].front() == '\'') {
      field(out, "Rule",
            {"the first word of the file is the user ID, at most 8 "
             "characters"});
    }
  } else if (run.status != 0 || transcript.score < 0) {
    field(out, "Result",
          {"the run ended with status " + std::to_string(run.status) +
           " and no results line"});
  } else {
    explain_game(options, transcript, out);
  }
  return 0;
}

}  // namespace key
