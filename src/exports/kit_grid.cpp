/*
 * Turns a drum-file image into its text grid and reports success only once that grid has compiled
 * back to the same bytes. program_grid gets the text from the grid printer, lending it the two kit
 * lookups for row labels and row order, then gives_back compiles the text and compares. The
 * lookups read the kit loaded at the moment of the call, so another kit changes labels and order.
 */
#include "kit_grid.h"

#include "grid_print.h"
#include "grvkern.h"
#include "kitfile.h"
#include "program.h"

std::string kit_key_label(int key) {
  if (key >= 0 && key < 128) {
    const int idx = dsq_get_instidx(static_cast<int16_t>(key));
    if (idx < inst_ttl) {
      return inst[idx].name;
    }
  }
  const char* gm = kitfile::gm_percussion_name(key);
  return gm != nullptr ? gm : "-";
}

int kit_key_rank(int key) {
  if (key >= 0 && key < 128) {
    const int idx = dsq_get_instidx(static_cast<int16_t>(key));
    if (idx < inst_ttl) {
      return idx;
    }
  }
  return MAX_INST + key;
}

namespace {

// The stored record of pattern `idx` in a drum file's image; empty when it has none.
std::vector<uint8_t> pattern_record(const std::vector<uint8_t>& image, int idx) {
  std::size_t at = sizeof(GRVHDR);
  for (int i = 0; at + 2 <= image.size(); ++i) {
    const std::size_t size = image[at] | image[at + 1] << 8;
    // A size counts its own two bytes, so one under 2 ends the walk; a size of 0 would keep it at
    // the same record.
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
    // The compiler demands a program and a tempo line, which a pattern's lines lack, so a bare
    // pair goes first. They reach only the header, which is not compared.
    const std::vector<uint8_t> one = kitgen::compile_program("program \"\"\ntempo 100\n" + text,
                                                             "grid", kitgen::GridFor::drum_file);
    const std::vector<uint8_t> want = pattern_record(image, only);
    return !want.empty() && pattern_record(one, only) == want;
  } catch (const kitgen::SourceError&) {
    return false;
  }
}

}  // namespace

bool program_grid(const std::vector<uint8_t>& image, int only, std::string& text,
                  std::string& why) {
  try {
    text = kitgen::grid_text(image, kit_key_label, only, kit_key_rank);
  } catch (const kitgen::GridRefusal& e) {
    why = std::string("no grid gives this drum file back exactly: ") + e.what();
    return false;
  }
  if (!gives_back(text, image, only)) {
    why = "its grid does not compile back to the same bytes (a fault of grvtool)";
    return false;
  }
  return true;
}
