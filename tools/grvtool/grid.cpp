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

#include "grid_print.h"
#include "grvkern.h"
#include "grvtool.h"
#include "program.h"

namespace fs = std::filesystem;

namespace {

// A grid source is text; anything far larger than 40 full patterns is not one.
constexpr std::uintmax_t GRID_SOURCE_MAX = 4u << 20;
// A drum file is at most 18,052 bytes (40 full patterns, 175 song lines); grid reads no more
// than this of one.
constexpr std::uintmax_t DRUM_FILE_MAX = 1u << 20;

// clang-format off
// General MIDI percussion names, keys 35 to 81: the label of a key the kit has no instrument for.
const char* const gm_names[] = {
  "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap",
  "Electric Snare", "Low Floor Tom", "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat",
  "Low Tom", "Open Hi-Hat", "Low-Mid Tom", "Hi-Mid Tom", "Crash Cymbal 1", "High Tom",
  "Ride Cymbal 1", "Chinese Cymbal", "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell",
  "Crash Cymbal 2", "Vibraslap", "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga",
  "Open Hi Conga", "Low Conga", "High Timbale", "Low Timbale", "High Agogo", "Low Agogo",
  "Cabasa", "Maracas", "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves",
  "Hi Wood Block", "Low Wood Block", "Mute Cuica", "Open Cuica", "Mute Triangle",
  "Open Triangle",
};
// clang-format on
constexpr int GM_FIRST = 35;
constexpr int GM_LAST = GM_FIRST + static_cast<int>(std::size(gm_names)) - 1;

// A row's label: the kit's instrument for the key, else its General MIDI name.
std::string key_label(int key) {
  if (key >= 0 && key < 128) {
    const int idx = dsq_get_instidx(static_cast<int16_t>(key));
    if (idx < inst_ttl) {
      return inst[idx].name;
    }
  }
  if (key >= GM_FIRST && key <= GM_LAST) {
    return gm_names[key - GM_FIRST];
  }
  return "-";
}

// The pattern view's order: the kit's instruments as it lists them, then the other keys.
int key_rank(int key) {
  if (key >= 0 && key < 128) {
    const int idx = dsq_get_instidx(static_cast<int16_t>(key));
    if (idx < inst_ttl) {
      return idx;
    }
  }
  return MAX_INST + key;
}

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

// The stored record of pattern `idx` in a drum file's image; empty when it has none.
std::vector<uint8_t> pattern_record(const std::vector<uint8_t>& image, int idx) {
  std::size_t at = sizeof(GRVHDR);
  for (int i = 0; at + 2 <= image.size(); ++i) {
    const std::size_t size = image[at] | image[at + 1] << 8;
    if (size < 2 || at + size > image.size()) {
      break;
    }
    if (i == idx) {
      return {image.begin() + static_cast<std::ptrdiff_t>(at),
              image.begin() + static_cast<std::ptrdiff_t>(at + size)};
    }
    at += size;
  }
  return {};
}

// Whether `text` compiles back to the image it came from (or, for one pattern, to its record).
bool gives_back(const std::string& text, const std::vector<uint8_t>& image, int only) {
  try {
    if (only < 0) {
      return kitgen::compile_program(text, "grid", kitgen::GridFor::drum_file) == image;
    }
    const std::vector<uint8_t> one = kitgen::compile_program("program \"\"\ntempo 100\n" + text,
                                                             "grid", kitgen::GridFor::drum_file);
    const std::vector<uint8_t> want = pattern_record(image, only);
    return !want.empty() && pattern_record(one, only) == want;
  } catch (const kitgen::SourceError&) {
    return false;
  }
}

// OUT written whole or not at all: through OUT.part, renamed once every byte is out.
bool write_whole(const fs::path& out, const std::vector<uint8_t>& bytes) {
  const fs::path staged = out.string() + ".part";
  std::error_code ec;
  {
    std::ofstream f(staged, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    f.flush();
    if (f) {
      f.close();
      if (f) {
        fs::rename(staged, out, ec);
        if (!ec) {
          return true;
        }
      }
    }
  }
  fs::remove(staged, ec);
  return false;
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
  try {
    text = kitgen::grid_text(image, key_label, only, key_rank);
  } catch (const kitgen::GridRefusal& e) {
    return fail(in + ": no grid gives this drum file back exactly: " + e.what());
  }
  if (!gives_back(text, image, only)) {
    return fail(in + ": its grid does not compile back to the same bytes (a fault of grvtool)");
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
  if (!scratch.ok() || !write_whole(scratch.host("PROGRAM.GRV"), image)) {
    return fail("cannot make a scratch file");
  }
  if (!dsq_load(scratch.dos("PROGRAM.GRV").c_str()) ||
      !dsq_save(scratch.dos("CHECK.GRV").c_str()) ||
      !read_bytes(scratch.host("CHECK.GRV"), again) || again != image) {
    return fail(source + ": the program does not load what it compiles to (a fault of grvtool): " +
                dsq_file_errmsg());
  }
  if (!write_whole(out, image)) {
    return fail(out + ": cannot write");
  }
  int used = 0;
  for (int i = 0; i < grvhdr.pattern_ttl; ++i) {
    used += pattern[i].hit_ttl > 1 ? 1 : 0;
  }
  std::printf("%s: %zu bytes, %d pattern%s with hits, %d song line%s\n", out.c_str(), image.size(),
              used, used == 1 ? "" : "s", grvhdr.song_ttl, grvhdr.song_ttl == 1 ? "" : "s");
  return EXIT_OK;
}
