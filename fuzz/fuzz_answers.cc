// Plays one whole game per input, the input being the answer file, and
// checks that the game ends in one of the endings the program promises.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "in_process/in_process.h"

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The results line with a score any game can reach.
bool ends_with_results(const std::string& out) {
  for (int score = 0; score <= 60; ++score) {
    if (ends_with(out,
                  "\nRESULTS: " + std::to_string(score) + " / 40 points\n")) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void finding(const char* what, const std::string& out) {
  std::fprintf(stderr, "%s\n--- output ---\n%s--- end ---\n", what,
               out.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  char* out_text = nullptr;
  std::size_t out_size = 0;
  char* err_text = nullptr;
  std::size_t err_size = 0;
  std::FILE* out_stream = open_memstream(&out_text, &out_size);
  std::FILE* err_stream = open_memstream(&err_text, &err_size);
  if (out_stream == nullptr || err_stream == nullptr) {
    std::abort();
  }
  const int status = in_process::run_game(
      std::string_view(reinterpret_cast<const char*>(data), size), out_stream,
      err_stream);
  std::fclose(out_stream);
  std::fclose(err_stream);
  const std::string out(out_text, out_size);
  std::free(out_text);
  std::free(err_text);

  if (status == 0) {
    if (!ends_with_results(out)) {
      finding("status 0 without a results line", out);
    }
  } else if (status == 1) {
    if (!ends_with(out, "' is a userID and must be max 8 characters\n")) {
      finding("status 1 without a refusal", out);
    }
  } else {
    finding("the game did not end", out);
  }
  return 0;
}
