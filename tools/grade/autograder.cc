#include "grade/autograder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "common/escape.h"
#include "common/puzzle.h"
#include "common/submission.h"
#include "grade/classify.h"

namespace grade {
namespace {

// The platform's metadata also carries earlier results; far below this.
constexpr std::size_t kMetadataCap = 16 << 20;
// Deeper nesting is no metadata, and would only cost stack.
constexpr int kMaxDepth = 64;

// Just enough of JSON (RFC 8259) to walk the metadata: values are checked
// and skipped, and the strings of the submitters' objects are kept.
class Json {
 public:
  explicit Json(std::string_view text) : text_(text) {}

  // The submitters of the top-level object's "users" array.
  bool users(std::vector<Submitter>& users) {
    blanks();
    if (!take('{')) {
      return false;
    }
    bool found = false;
    if (blanks(), take('}')) {
      return end() && found;
    }
    do {
      std::string key;
      if (!(blanks(), string(key)) || !(blanks(), take(':'))) {
        return false;
      }
      blanks();
      if (key == "users") {
        found = user_list(users);
        if (!found) {
          return false;
        }
      } else if (!value(0)) {
        return false;
      }
    } while ((blanks(), take(',')));
    return take('}') && end() && found;
  }

 private:
  bool end() {
    blanks();
    return at_ == text_.size();
  }
  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                  text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool user_list(std::vector<Submitter>& users) {
    if (!take('[')) {
      return false;
    }
    if (blanks(), take(']')) {
      return true;
    }
    do {
      blanks();
      Submitter user;
      if (!user_object(user)) {
        return false;
      }
      users.push_back(user);
    } while ((blanks(), take(',')));
    return take(']');
  }

  bool user_object(Submitter& user) {
    if (!take('{')) {
      return false;
    }
    if (blanks(), take('}')) {
      return true;
    }
    do {
      std::string key;
      if (!(blanks(), string(key)) || !(blanks(), take(':'))) {
        return false;
      }
      blanks();
      std::string* keep = key == "name"    ? &user.name
                          : key == "email" ? &user.email
                                           : nullptr;
      if (keep != nullptr && at_ < text_.size() && text_[at_] == '"') {
        if (!string(*keep)) {
          return false;
        }
      } else if (!value(1)) {
        return false;
      }
    } while ((blanks(), take(',')));
    return take('}');
  }

  bool value(int depth) {
    if (depth > kMaxDepth || at_ >= text_.size()) {
      return false;
    }
    const char c = text_[at_];
    if (c == '"') {
      std::string ignored;
      return string(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      if (blanks(), take(close)) {
        return true;
      }
      do {
        blanks();
        if (c == '{') {
          std::string key;
          if (!string(key) || !(blanks(), take(':'))) {
            return false;
          }
          blanks();
        }
        if (!value(depth + 1)) {
          return false;
        }
      } while ((blanks(), take(',')));
      return take(close);
    }
    for (const std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return true;
      }
    }
    return number();
  }

  bool number() {
    const std::size_t start = at_;
    take('-');
    const auto digits = [this] {
      const std::size_t from = at_;
      while (at_ < text_.size() &&
             std::isdigit(static_cast<unsigned char>(text_[at_])) != 0) {
        ++at_;
      }
      return at_ > from;
    };
    if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) {
      return false;
    }
    if (take('e') || take('E')) {
      take('+') || take('-');
      if (!digits()) {
        return false;
      }
    }
    return at_ > start;
  }

  bool hex4(std::uint32_t& code) {
    if (text_.size() - at_ < 4) {
      return false;
    }
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                            ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
      if (digit < 0) {
        return false;
      }
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) {
      return false;
    }
    out.clear();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) {
        return false;
      }
      const char e = text_[at_++];
      constexpr std::string_view kFrom = "\"\\/bfnrt";
      constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
      if (const auto i = kFrom.find(e); i != std::string_view::npos) {
        out += kTo[i];
        continue;
      }
      std::uint32_t code = 0;
      if (e != 'u' || !hex4(code)) {
        return false;
      }
      if (code >= 0xD800 && code < 0xDC00) {
        std::uint32_t low = 0;
        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 ||
            low >= 0xE000) {
          return false;
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xDC00 && code < 0xE000) {
        return false;
      }
      staff::append_utf8(code, out);
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool ends_with_text_name(std::string_view name) {
  const std::string_view base = name.substr(name.rfind('/') + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return true;
  }
  std::string extension(base.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension == ".txt";
}

// The user ID that the part of `email` before its '@' makes.
std::string id_of(const std::string& email) {
  const std::string local = email.substr(0, email.find('@'));
  if (local.empty() || local.size() > 8 ||
      local.find_first_of(" \t\n\r\v\f") != std::string::npos) {
    return "";
  }
  return staff::derive_puzzle(local).normalised;
}

std::string who(const std::vector<Submitter>& users) {
  std::string text;
  for (std::size_t i = 0; i < users.size(); ++i) {
    text += i == 0 ? "" : i + 1 == users.size() ? " and " : ", ";
    text += users[i].name.empty() ? "(no name)" : users[i].name;
    if (!users[i].email.empty()) {
      text += " <" + users[i].email + ">";
    }
  }
  return staff::printable(text);
}

}  // namespace

bool read_submitters(const std::string& path, std::vector<Submitter>& users,
                     std::string& error) {
  const staff::FileBytes file = staff::read_bytes(path, kMetadataCap);
  if (!file.error.empty()) {
    error = path + ": " + file.error;
    return false;
  }
  if (!file.regular || file.size > kMetadataCap) {
    error = path + ": not the platform's submission metadata";
    return false;
  }
  users.clear();
  if (!Json(file.head).users(users)) {
    users.clear();
    error = path +
            ": not the platform's submission metadata (a JSON object with "
            "a \"users\" list)";
    return false;
  }
  return true;
}

UploadChoice choose_answer_file(const std::vector<Found>& found,
                                const std::string& upload) {
  UploadChoice choice;
  bool chosen_is_text = false;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string name =
        staff::printable(name_below(found[i].path, {upload}));
    if (found[i].kind != Found::Kind::kGrade) {
      choice.passed_over.push_back(name + " (" + found[i].note + ")");
      continue;
    }
    const staff::FileBytes head = staff::read_bytes(found[i].path, 4096);
    if (const char* why = not_an_answer_file(name, head.head)) {
      choice.passed_over.push_back(name + " (" + why + ")");
      continue;
    }
    const bool text = ends_with_text_name(name);
    if (choice.chosen == UploadChoice::kNone || (text && !chosen_is_text)) {
      if (choice.chosen != UploadChoice::kNone) {
        choice.passed_over.push_back(
            staff::printable(name_below(found[choice.chosen].path, {upload})) +
            " (another file is the answer file)");
      }
      choice.chosen = i;
      chosen_is_text = text;
    } else {
      choice.passed_over.push_back(name + " (another file is the answer file)");
    }
  }
  std::sort(choice.passed_over.begin(), choice.passed_over.end());
  return choice;
}

std::string upload_note(const UploadChoice& choice,
                        const std::vector<Found>& found,
                        const std::string& upload) {
  std::string passed;
  for (const std::string& name : choice.passed_over) {
    passed += (passed.empty() ? "" : ", ") + name;
  }
  passed = passed.empty() ? "" : "Not graded: " + passed + ".";
  if (choice.chosen == UploadChoice::kNone) {
    return found.empty() ? "No file submitted."
                         : "No answer file submitted. " + passed;
  }
  return "Graded " +
         staff::printable(name_below(found[choice.chosen].path, {upload})) +
         "." + (passed.empty() ? "" : " " + passed);
}

std::string played_id_line(const std::string& user_id,
                           const std::vector<Submitter>& users,
                           bool have_metadata) {
  if (user_id.empty()) {
    return "No user ID was played: the program refused the file.";
  }
  const std::string played = "The file plays user ID " + user_id;
  if (!have_metadata) {
    return played + ".";
  }
  if (users.empty()) {
    return played + "; the platform names no submitter to compare it with.";
  }
  const bool theirs = std::any_of(
      users.begin(), users.end(),
      [&](const Submitter& user) { return id_of(user.email) == user_id; });
  if (theirs) {
    return played +
           (users.size() > 1 ? ", one of the submitters': "
                             : ", the submitter's: ") +
           who(users) + ".";
  }
  return "WARNING: the file plays user ID " + user_id +
         ", which is not the ID of the submitter" +
         (users.size() > 1 ? "s" : "") + " " + who(users) +
         ". The score is for that ID's puzzle; staff will check whose file "
         "it is.";
}

}  // namespace grade
