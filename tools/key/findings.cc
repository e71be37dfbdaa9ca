#include "key/findings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "common/escape.h"
#include "common/io.h"
#include "input/answer_store.h"
#include "key/explain.h"
#include "phases/phases.h"

namespace key {
namespace {

constexpr std::size_t kLabelWidth = 13;
constexpr std::size_t kLineWidth = 79;

std::string character(char c) {
  return shown(std::string_view(&c, 1)) + " (code " +
         std::to_string(static_cast<std::int8_t>(c)) + ")";
}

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
  if (line.starts_with(quote) && line.size() > quote.size()) {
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
  if (line != quote && std::string_view(quote).starts_with(line)) {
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
  // Each node's successor, then the start node.
  const std::string* read = &c.slots.text[staff::kAnswers[7].first_slot];
  const std::string tokens =
      staff::join({read, read + staff::kAnswers[7].slots}, " ");
  std::int32_t next[6];
  for (int node = 0; node < 6; ++node) {
    next[node] = index_of(read[node]);
  }
  const std::int32_t start = index_of(read[6]);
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
  std::vector<std::string> missed;
  for (int node = 0; node < 6; ++node) {
    if (!visited[node]) {
      missed.push_back(std::to_string(node));
    }
  }
  field(c.out, "Walk", {path + ", a node it has seen"});
  field(c.out, "Failed",
        {"the walk reaches " + std::to_string(count) +
         " of the six nodes; it never reaches node(s) " +
         staff::join(missed, ", ")});
}

void secret_phase_case(const Case& c) {
  const std::string& line =
      c.slots.text[staff::kAnswers[kSecretPhase].first_slot];
  field(c.out, "Your answer", {shown(line)});
  int number = 0;
  if (sscanf_qm(line.c_str(), "%d", &number) < 1) {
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

void (*const kFindings[kSecretPhase + 1])(const Case&) = {
    nullptr,     quote_phase, pair_phase,  walk_phase,        placement_phase,
    trail_phase, word_phase,  chain_phase, secret_phase_case,
};

}  // namespace

namespace {

// What the reading did to the answer before any rule saw it: the file
// ended first, or a NUL byte ended the answer at once. Blank lines and
// leading blanks are skipped, so a line read as empty starts with a NUL.
bool answer_lost(const Case& c, int phase) {
  const std::string name = phase == kSecretPhase
                               ? std::string("the secret phase")
                               : "phase " + std::to_string(phase);
  if (phase == 7) {
    int read = 0;
    while (read < 7 && !c.slots.missing[7 + read]) {
      ++read;
    }
    if (read == 7) {
      return false;
    }
    field(c.out, "Failed",
          {read == 0 ? "the file ends before phase 7: the program warned "
                       "\"No more input\" for each of its seven numbers"
                     : "the file ends after " + std::to_string(read) +
                           " of phase 7's seven numbers: the program warned "
                           "\"No more input\" for the rest"});
    return true;
  }
  const int slot = line_slot(phase);
  if (c.slots.missing[slot]) {
    field(c.out, "Failed",
          {"the file ends before " + name +
           ": the program warned \"No more input\" and gave the phase an "
           "empty answer"});
    return true;
  }
  if (c.slots.text[slot].empty()) {
    field(c.out, "Your answer", {shown("")});
    field(c.out, "Failed",
          {"the answer is empty: its line starts with a NUL byte, and a NUL "
           "ends an answer (the file did not end there)"});
    return true;
  }
  return false;
}

}  // namespace

void write_findings(const Case& c, int phase) {
  if (!answer_lost(c, phase)) {
    kFindings[phase](c);
  }
}

std::string shown(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : staff::visible(text)) {
    quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  }
  return quoted + "\"";
}

void field(std::FILE* out, const std::string& label, const Lines& lines,
           std::size_t whole) {
  std::string margin = label;
  margin.resize(kLabelWidth, ' ');
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view rest = lines[n];
    do {
      std::size_t cut = rest.size();
      if (n >= whole && kLabelWidth + rest.size() > kLineWidth) {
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

}  // namespace key
