// Settings files (GROVIK.CFG) as the kernel reads them. A file taken is repaired into what the
// mixer can use; a file refused leaves the settings as they were. Either way a pattern that
// strikes every instrument of the kit, and keys without one, plays with those settings: every
// voice's volume and place in range, every slice its length.
#include <algorithm>
#include <cstring>

#include "common.h"
#include "grvkern.h"

namespace {

// Pattern 1: each instrument of the kit, two slices apart so that voices are shared, then keys
// no instrument answers to.
void strike_every_instrument() {
  PATTERN& p = pattern[1];
  p.slices_per_beat = 2;
  p.dslice = 8;
  int n = 0;
  for (int i = 0; i < inst_ttl && n < MAX_HITS - 3; ++i) {
    const auto key = static_cast<uint8_t>(inst[i].midicode);
    p.hit[n++] =
        HIT{static_cast<uint8_t>((i / 3) % 8), 8, key, static_cast<uint8_t>(127 - i), 0, 0};
  }
  p.hit[n++] = HIT{7, 8, 0, 127, 0, 0};
  p.hit[n++] = HIT{7, 8, 200, 127, 0, 0};
  p.hit[n++] = HIT{END_SLICE, END_SLICE, 0, 0, 0, 0};
  p.hit_ttl = static_cast<int16_t>(n);
  // The order the hit lists keep: by slice.
  std::stable_sort(p.hit, p.hit + n - 1,
                   [](const HIT& a, const HIT& b) { return a.nslice < b.nslice; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fresh_kernel();
  const GRVCFG before = cfg;
  fuzz::write_bytes(fuzz::scratch() / "SETTINGS.CFG", data, size);
  const int taken = dsq_read_cfg(fuzz::scratch_dos("SETTINGS.CFG").c_str());
  if (!taken) {
    FUZZ_CHECK(std::memcmp(&cfg, &before, sizeof cfg) == 0, "a refused file changed the settings");
  } else {
    FUZZ_CHECK(size >= sizeof(GRVCFG), "a short file was taken");
    FUZZ_CHECK(cfg.tracks >= 1 && cfg.tracks <= MAX_TRAKS, "voices out of range");
    for (int key = 0; key < 128; ++key) {
      FUZZ_CHECK(cfg.inst_vol[key] >= 0, "volume of key " + std::to_string(key));
      FUZZ_CHECK(cfg.inst_pan[key] >= 0 && cfg.inst_pan[key] <= 8,
                 "place of key " + std::to_string(key));
    }
    FUZZ_CHECK(std::memchr(cfg.current_file, 0, sizeof cfg.current_file) != nullptr,
               "current file without its end");
  }
  strike_every_instrument();
  fuzz::check_program();
  const bool stereo = cfg.stereo != 0;
  grvhdr.tempo = 200;  // the shortest slices: the same voices, fewer frames
  fuzz::play_once(1, stereo);
  return 0;
}
