// grvtool grid IN [--pattern N|NAME]: a drum file's patterns as text grids, the form of the
// kit's own program sources.
// grvtool compile GRIDFILE OUT.GRV: a drum file from such text.
//
// The two are each other's inverse: the grid of a drum file compiles to that file byte for byte,
// and what grid cannot give back exactly it refuses, saying why.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "grvkern.h"
#include "grvtool.h"
#include "kit_grid.h"
#include "outfile.h"
#include "program.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// A grid source is text; anything far larger than 40 full patterns is not one.
constexpr std::uintmax_t GRID_SOURCE_MAX = 4u << 20;

bool read_bytes(const fs::path& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  out.assign(bytes.begin(), bytes.end());
  return static_cast<bool>(in) || in.eof();
}

// The bytes of IN as a drum file: the file itself, or what `grvtool builtin` writes.
bool drum_file_bytes(const std::string& in, std::vector<uint8_t>& out) {
  if (in.rfind("builtin:", 0) == 0) {
    Scratch scratch;
    if (!scratch.ok() || !dsq_save(scratch.dos("PROGRAM.GRV").c_str()) ||
        !read_bytes(scratch.host("PROGRAM.GRV"), out)) {
      fail(in + ": cannot write it out as a drum file");
      return false;
    }
    return true;
  }
  fs::path file;
  if (!find_input(in, file)) {
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (!ec && size > DRUM_FILE_MAX) {
    fail(in + ": " + std::to_string(size) + " bytes, far more than a drum file holds");
    return false;
  }
  if (ec || !read_bytes(file, out)) {
    fail(in + ": cannot read");
    return false;
  }
  return true;
}

// OUT written whole or not at all; false with the reason in `why`.
bool write_whole(const fs::path& out, const std::vector<uint8_t>& bytes, std::string& why) {
  return pc::write_whole_file(out.string(), bytes.data(), bytes.size(), why);
}

}  // namespace

int cmd_grid(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  if (const int status = choose_kit(args, "grid")) {
    return status;
  }
  std::string in;
  std::string choice;
  bool chosen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pattern" && i + 1 < args.size()) {
      choice = args[++i];
      chosen = true;
    } else if (args[i].rfind("--", 0) == 0 || !in.empty()) {
      return usage_error("grid");
    } else {
      in = args[i];
    }
  }
  if (in.empty()) {
    return usage_error("grid");
  }
  if (chosen && choice.empty()) {
    return fail("--pattern takes a pattern's number (0 to 39) or its name");
  }
  const ToolPc pc;
  if (!kernel_up() || !load_program(in)) {
    return EXIT_FAIL;
  }
  const int only = chosen ? find_pattern(choice) : -1;
  if (chosen && only < 0) {
    return EXIT_FAIL;
  }
  if (only >= grvhdr.pattern_ttl) {
    return fail(in + (grvhdr.pattern_ttl == 0 ? std::string(": the file holds no patterns")
                                              : ": the file holds patterns 0 to " +
                                                    std::to_string(grvhdr.pattern_ttl - 1)));
  }
  std::vector<uint8_t> image;
  if (!drum_file_bytes(in, image)) {
    return EXIT_FAIL;
  }
  std::string text;
  std::string why;
  if (!program_grid(image, only, text, why)) {
    return fail(in + ": " + why);
  }
  if (only < 0) {
    // The name on one comment line, whatever it holds.
    std::string shown = in;
    for (char& ch : shown) {
      if (static_cast<unsigned char>(ch) < 0x20) {
        ch = '?';
      }
    }
    text = "# grvtool grid " + shown + "; grvtool compile makes the same drum file of it\n" + text;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAIL;
}

int cmd_compile(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0) {
    return usage_error("compile");
  }
  const std::string& source = args[0];
  const std::string& out = args[1];
  fs::path file;
  if (!find_input(source, file)) {
    return EXIT_FAIL;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > GRID_SOURCE_MAX) {
    return fail(source + ": " + (ec ? "cannot read" : "too large for a grid source"));
  }
  std::vector<uint8_t> bytes;
  if (!read_bytes(file, bytes)) {
    return fail(source + ": cannot read");
  }
  std::vector<uint8_t> image;
  try {
    image = kitgen::compile_program(std::string(bytes.begin(), bytes.end()), source,
                                    kitgen::GridFor::drum_file);
  } catch (const kitgen::SourceError& e) {
    return fail(e.what());
  }
  // The program must load it, and save it again as it is.
  const ToolPc pc;
  if (!kernel_up()) {
    return EXIT_FAIL;
  }
  Scratch scratch;
  std::vector<uint8_t> again;
  std::string why;
  if (!scratch.ok() || !write_whole(scratch.host("PROGRAM.GRV"), image, why)) {
    return fail("cannot make a scratch file: " + why);
  }
  if (!dsq_load(scratch.dos("PROGRAM.GRV").c_str()) ||
      !dsq_save(scratch.dos("CHECK.GRV").c_str()) ||
      !read_bytes(scratch.host("CHECK.GRV"), again) || again != image) {
    return fail(source + ": the program does not load what it compiles to (a fault of grvtool): " +
                dsq_file_errmsg());
  }
  if (!write_whole(out, image, why)) {
    return fail(cannot_write(out, why));
  }
  int used = 0;
  for (int i = 0; i < grvhdr.pattern_ttl; ++i) {
    used += pattern[i].hit_ttl > 1 ? 1 : 0;
  }
  std::printf("%s: %zu bytes, %d pattern%s with hits, %d song line%s\n", out.c_str(), image.size(),
              used, used == 1 ? "" : "s", grvhdr.song_ttl, grvhdr.song_ttl == 1 ? "" : "s");
  return EXIT_OK;
}
