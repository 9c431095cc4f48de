/*
 * Runs one command through the shell and hands back its exit status and both output streams, and
 * gives tests a directory of their own. run() has the shell send the two streams to files in the
 * command's directory, reads them back with slurp() and deletes them. The small text helpers pick
 * lines and words out of such output.
 */
#include "run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell_quote.h"

namespace install_test {

namespace {

using test_support::shell_quote;

}  // namespace

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

bool holds(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t from = text.find(open);
  if (from == std::string::npos) return {};
  const std::size_t start = from + open.size();
  const std::size_t end = text.find(close, start);
  return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

std::string word_at(const std::string& line, std::size_t from) {
  if (from >= line.size()) return {};
  // Without a further space find() gives npos, and the huge length left after the subtraction
  // makes substr() take the rest of the line. For "ab cd" from 3 that is "cd".
  return line.substr(from, line.find(' ', from) - from);
}

// `dir` is to be absolute: the shell opens the two output files after its cd, slurp() from the
// caller's directory.
Outcome run(const fs::path& dir, const fs::path& command, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, int timeout_s) {
  std::string cmd = "cd " + shell_quote(dir.string()) + " && env";
  for (const char* name : {"GROVIK_SCRIPT", "GROVIK_CAPTURE", "GROVIK_CARD", "GROVIK_KIT",
                           "BLASTER", "SOUND", "MANROFFOPT"}) {
    cmd += " -u " + std::string(name);
  }
  // env takes its -u options before the assignments, so the empty values need a pass of their own.
  for (const auto& [name, value] : env) {
    if (value.empty()) cmd += " -u " + shell_quote(name);
  }
  cmd += " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";
  // These follow the SDL drivers, so a test can replace either: env keeps the last value of a
  // repeated name.
  for (const auto& [name, value] : env) {
    if (value.empty()) continue;
    std::string assignment = name;
    assignment += '=';
    assignment += value;
    cmd += " " + shell_quote(assignment);
  }
  cmd += " timeout " + std::to_string(timeout_s) + " " + shell_quote(command.string());
  for (const std::string& a : args) cmd += " " + shell_quote(a);
  const fs::path out = dir / ".stdout", err = dir / ".stderr";
  cmd += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) + " </dev/null";
  Outcome o;
  const int rc = std::system(cmd.c_str());
  // timeout exits with 124 when the time ran out, so that code leaves the status at -1.
  if (rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) != 124) o.status = WEXITSTATUS(rc);
  o.output = slurp(out);
  o.errors = slurp(err);
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(err, ec);
  return o;
}

TempDir::TempDir(const std::string& what) {
  std::string templ = (fs::temp_directory_path() / ("grovik-" + what + "-XXXXXX")).string();
  // mkdtemp puts the chosen name over the X's in place, so `templ` then holds the real path.
  if (mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot make " << templ;
  }
  dir_ = templ;
}

TempDir::~TempDir() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept %s\n", dir_.c_str());
    return;
  }
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace install_test
