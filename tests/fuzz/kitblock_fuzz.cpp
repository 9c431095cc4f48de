// The built-in storage block as the kernel walks it. A block is refused whole (no instrument, no
// program, set-up fails with its message) or taken: then every instrument's name, key and sound
// lie inside the block, the key map agrees with the instrument table, and each built-in program
// it holds is read with the drum files' checks and plays on those instruments, so a sound that
// ran past the block would be read out of bounds by the mixer.
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "grvkern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ensure_pc();
  // The block in an allocation of exactly its size; set-up makes its samples signed in place.
  std::vector<uint8_t> block(data, data + size);
  kit_attach(block.data(), static_cast<uint32_t>(block.size()));
  const int taken = dsq_setup_offline();
  FUZZ_CHECK(taken == (kit_refused() ? 0 : 1), "set-up and the walk disagree");
  if (!taken) {
    FUZZ_CHECK(std::strcmp(dsq_errmsg(), "Built-in kit damaged") == 0, dsq_errmsg());
    FUZZ_CHECK(inst_ttl == 0, "instruments from a refused block");
    FUZZ_CHECK(!grv_intro && !grv_default && !grv_bye, "programs from a refused block");
    return 0;
  }
  const uint8_t* begin = block.data();
  const uint8_t* end = begin + block.size();
  FUZZ_CHECK(inst_ttl >= 0 && inst_ttl <= MAX_INST, "instrument count");
  for (int i = 0; i < inst_ttl; ++i) {
    const INST& in = inst[i];
    const std::string at = "instrument " + std::to_string(i);
    FUZZ_CHECK(std::memchr(in.name, 0, sizeof in.name) != nullptr, at + ": name without its end");
    FUZZ_CHECK(in.midicode >= 0, at + ": key");
    FUZZ_CHECK(midimap[in.midicode] == i || midimap[in.midicode] > i, at + ": key map");
    const auto* s = reinterpret_cast<const uint8_t*>(in.sample);
    FUZZ_CHECK(s >= begin && s + in.len <= end, at + ": sound outside the block");
  }
  for (int key = 0; key < 128; ++key)
    FUZZ_CHECK(
        midimap[key] == NO_INST || (midimap[key] < inst_ttl && inst[midimap[key]].midicode == key),
        "key map entry " + std::to_string(key));
  for (const uint8_t* p : {grv_intro, grv_default, grv_bye})
    FUZZ_CHECK(p == nullptr || (p >= begin && p < end), "a program outside the block");

  // What the mix depends on besides the program: the instruments' sounds.
  uint64_t kit = fuzz::digest(midimap, sizeof midimap);
  for (int i = 0; i < inst_ttl; ++i) kit = fuzz::digest(inst[i].sample, inst[i].len, kit);
  for (int16_t canned : {INTRO_GRV, DEFAULT_GRV, BYE_GRV}) {
    const int loaded = dsq_load_canned(canned);
    FUZZ_CHECK((dsq_file_errmsg()[0] == '\0') == (loaded == 1), "a reason only for a refusal");
    fuzz::check_program();
    if (loaded) fuzz::play_program(kit);
  }
  // The kernel keeps no pointer into a block that is about to go: no block, no instruments.
  kit_attach(nullptr, 0);
  setup_vocs();
  return 0;
}
