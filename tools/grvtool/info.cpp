// grvtool info FILE: the header, every pattern with a name or hits, the song lines.
#include <cstdio>

#include "grvkern.h"
#include "grvtool.h"

int cmd_info(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    return usage_error("info");
  }
  const ToolPc pc;
  if (!kernel_up() || !load_program(args[0])) {
    return EXIT_FAIL;
  }
  std::printf("name: \"%s\"\ntempo: %d\npatterns: %d\nsong lines: %d\n", grvhdr.name, grvhdr.tempo,
              grvhdr.pattern_ttl, grvhdr.song_ttl);
  std::printf("\npattern  name                  slices/beat  hits\n");
  for (int i = 0; i < grvhdr.pattern_ttl; ++i) {
    const PATTERN& p = pattern[i];
    const int hits = p.hit_ttl - 1;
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
    if (song[i].songcode == 0) {
      std::printf("  %3d  pattern %2d  %s\n", i, song[i].param, pattern[song[i].param].name);
    } else {
      std::printf("  %3d  skipped (code %d)\n", i, song[i].songcode);
    }
  }
  return EXIT_OK;
}
