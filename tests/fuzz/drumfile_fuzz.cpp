// Drum files as the file view loads them. Loaded or refused, the tables keep the invariants of
// their hit lists and play: the song once and every pattern once, each slice of the length its
// tempo gives. A loaded program saved and loaded again gives the same tables, and saved once
// more the very same file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common.h"
#include "grvkern.h"

namespace {

struct Snapshot {
  GRVHDR hdr{};
  std::vector<uint8_t> patterns;
  std::vector<SONG_ENTRY> lines;
  bool operator==(const Snapshot& o) const {
    const auto same_line = [](const SONG_ENTRY& a, const SONG_ENTRY& b) {
      return a.songcode == b.songcode && a.param == b.param;
    };
    return std::memcmp(&hdr, &o.hdr, sizeof hdr) == 0 && patterns == o.patterns &&
           std::equal(lines.begin(), lines.end(), o.lines.begin(), o.lines.end(), same_line);
  }
};

// Everything a drum file holds of the program: the header, each stored pattern up to its end
// marker (its size field aside, which a save writes afresh) and the song.
Snapshot snapshot() {
  Snapshot s;
  s.hdr = grvhdr;
  for (int idx = 0; idx < grvhdr.pattern_ttl; ++idx) {
    const auto* p = reinterpret_cast<const uint8_t*>(&pattern[idx]);
    const std::size_t used = offsetof(PATTERN, hit) + sizeof(HIT) * pattern[idx].hit_ttl;
    s.patterns.insert(s.patterns.end(), p + sizeof(uint16_t), p + used);
  }
  s.lines.assign(song, song + grvhdr.song_ttl);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fresh_kernel();
  fuzz::write_bytes(fuzz::scratch() / "INPUT.GRV", data, size);
  const int loaded = dsq_load(fuzz::scratch_dos("INPUT.GRV").c_str());
  FUZZ_CHECK((dsq_file_errmsg()[0] == '\0') == (loaded == 1), "a reason only for a refusal");
  if (!loaded) {
    // The header is reset; what was read before the fault is replaced, never the faulty part.
    FUZZ_CHECK(grvhdr.pattern_ttl == MAX_PATTERNS && grvhdr.song_ttl == 0 && grvhdr.tempo == 100,
               "a refused file leaves its header behind");
  }
  fuzz::check_program();
  fuzz::play_program(0);
  if (!loaded) return 0;

  const Snapshot first = snapshot();
  FUZZ_CHECK(dsq_save(fuzz::scratch_dos("SAVED1").c_str()) == 1, dsq_file_errmsg());
  const std::vector<uint8_t> saved = fuzz::read_bytes(fuzz::scratch() / "SAVED1.GRV");
  fuzz::fresh_kernel();
  FUZZ_CHECK(dsq_load(fuzz::scratch_dos("SAVED1.GRV").c_str()) == 1, dsq_file_errmsg());
  fuzz::check_program();
  FUZZ_CHECK(snapshot() == first, "a saved program loads as another");
  FUZZ_CHECK(dsq_save(fuzz::scratch_dos("SAVED2").c_str()) == 1, dsq_file_errmsg());
  FUZZ_CHECK(fuzz::read_bytes(fuzz::scratch() / "SAVED2.GRV") == saved,
             "saved again, the program gives another file");
  return 0;
}
