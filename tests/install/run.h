// Runs installed and built commands from the shell's point of view, each in a directory of its
// own, with the sound settings of the host cleared; and the temporary trees the tests install.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace install_test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;     // exit status; -1 when it did not end on its own
  std::string output;  // standard output
  std::string errors;  // standard error
};

// `command` with `args` in `dir`. BLASTER, SOUND and the GROVIK_* settings are unset first, the
// SDL drivers are the dummy ones; `env` sets more ("" unsets a name).
Outcome run(const fs::path& dir, const fs::path& command, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}, int timeout_s = 300);

// A fresh directory under the temporary directory; removed with its contents when the test
// passed, kept to look at when not.
class TempDir {
 public:
  explicit TempDir(const std::string& what);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

std::string slurp(const fs::path& p);
void write_text(const fs::path& p, const std::string& text);
// Whether `haystack` holds `needle` anywhere.
bool holds(const std::string& haystack, const std::string& needle);
// The lines of `text`, without their ends.
std::vector<std::string> split_lines(const std::string& text);
// What follows the first `open` in `text` up to the next `close`; empty when either is missing.
std::string between(const std::string& text, const std::string& open, const std::string& close);
// The first word of `line` after `from` characters.
std::string word_at(const std::string& line, std::size_t from);

}  // namespace install_test
