#ifndef QUIZMAZE_TESTS_SUPPORT_FILES_H_
#define QUIZMAZE_TESTS_SUPPORT_FILES_H_

#include <string>
#include <string_view>

// Files and folders of the tests, made and removed one way.
namespace testing_support {

// A fresh empty folder under /tmp.
std::string make_temp_dir();

// Removes `dir` and everything in it.
void remove_tree(const std::string& dir);

void write_file(const std::string& path, const std::string& text);

// Writes `text` to `name` below `dir`, making the folders on its way;
// returns its path.
std::string write_file_in(const std::string& dir, const std::string& name,
                          const std::string& text);

// A fresh folder for one test, removed with all it holds when the test
// ends, however it ends.
class TempFolder {
 public:
  TempFolder() : path_(make_temp_dir()) {}
  ~TempFolder() { remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes `text` to `name` in the folder; returns its path.
  std::string file(const std::string& name, const std::string& text) const;
  // A program that stands in for another: a shell script.
  std::string program(const std::string& name, const std::string& script) const;

 private:
  std::string path_;
};

// `text` (ASCII) as UTF-16 little-endian text, with its byte-order mark or
// without.
std::string utf16le(std::string_view text, bool mark = true);

// `text` with CRLF line endings, as a Windows editor saves it.
std::string crlf(std::string_view text);

}  // namespace testing_support

#endif  // QUIZMAZE_TESTS_SUPPORT_FILES_H_
