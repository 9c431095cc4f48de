// grvtool info FILE: the header, every pattern with a name or hits, the song lines; for a kit
// file (FILE.KIT), its instruments.
#include <cctype>
#include <cstdio>
#include <fstream>

#include "grvkern.h"
#include "grvtool.h"
#include "kitfile.h"

namespace fs = std::filesystem;

namespace {

// A kit by its name or by its marker.
bool is_kit(const fs::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The extension alone decides, so a damaged .kit file is still reported by the kit reader and
  // not as a bad drum file.
  if (ext == ".kit") {
    return true;
  }
  std::ifstream in(file, std::ios::binary);
  uint8_t head[kitfile::MARKER_BYTES] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // The count must be complete, or a short file would be compared with the zeros that fill the
  // rest of `head`.
  return in.gcount() == static_cast<std::streamsize>(sizeof head) &&
         kitfile::has_marker(head, sizeof head);
}

int kit_info(const std::string& name, const fs::path& file) {
  kitfile::Kit kit;
  std::string why;
  if (!kitfile::read_kit_file(file.string(), kit, why)) {
    return fail("kit " + name + ": " + why);
  }
  std::printf(
      "kit: %zu instrument%s\n\nindex  key  General MIDI name    name       samples  seconds\n",
      kit.instruments.size(), kit.instruments.size() == 1 ? "" : "s");
  for (std::size_t i = 0; i < kit.instruments.size(); ++i) {
    const kitfile::Instrument& in = kit.instruments[i];
    const char* gm = kitfile::gm_percussion_name(in.key);
    std::printf("%5zu  %3d  %-19s  %-9s  %7zu  %7.3f\n", i, in.key, gm != nullptr ? gm : "-",
                in.name.c_str(), in.samples.size(),
                static_cast<double>(in.samples.size()) / kitfile::SAMPLE_RATE);
  }
  return EXIT_OK;
}

}  // namespace

int cmd_info(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    return usage_error("info");
  }
  // Built-in names are not host files, so they skip the lookup and go straight to load_program.
  if (args[0].rfind("builtin:", 0) != 0) {
    fs::path file;
    if (!find_input(args[0], file)) {
      return EXIT_FAIL;
    }
    // A kit is listed without the kernel, so this comes before any set-up.
    if (is_kit(file)) {
      return kit_info(args[0], file);
    }
  }
  // Made before kernel_up and kept to the end of the function, since the kernel's files go through
  // its DOS.
  const ToolPc pc;
  if (!kernel_up() || !load_program(args[0])) {
    return EXIT_FAIL;
  }
  std::printf("name: \"%s\"\ntempo: %d\npatterns: %d\nsong lines: %d\n", grvhdr.name, grvhdr.tempo,
              grvhdr.pattern_ttl, grvhdr.song_ttl);
  std::printf("\npattern  name                  slices/beat  hits\n");
  for (int i = 0; i < grvhdr.pattern_ttl; ++i) {
    const PATTERN& p = pattern[i];
    // hit_ttl is one more than the number of hits, so a pattern without hits has 1 there.
    const int hits = p.hit_ttl - 1;
    // Only a pattern with neither name nor hits is left out; the others keep their own index, so
    // the printed numbers can have gaps.
    if (p.name[0] == '\0' && hits == 0) {
      continue;
    }
    std::printf("%7d  %-20s  %11d  %4d\n", i, p.name, p.slices_per_beat, hits);
  }
  std::printf("\nsong:\n");
  if (grvhdr.song_ttl == 0) {
    std::printf("  (empty)\n");
  }
  for (int i = 0; i < grvhdr.song_ttl; ++i) {
    // `param` is used as a pattern index only under code 0; for other codes just the code is
    // shown.
    if (song[i].songcode == 0) {
      std::printf("  %3d  pattern %2d  %s\n", i, song[i].param, pattern[song[i].param].name);
    } else {
      std::printf("  %3d  skipped (code %d)\n", i, song[i].songcode);
    }
  }
  return EXIT_OK;
}
