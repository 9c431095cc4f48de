// A kit file as grovik and grvtool read it (GROVIK_KIT, --kit, info). It is refused with a reason
// or taken; a kit taken is exactly its bytes written again, keeps the kit's limits (1 to 31
// instruments, names of 1 to 9 characters, keys 0 to 127 once each, recordings a record holds),
// and the program image made with it is one the kernel takes: the kit's instruments in its
// order, every sound inside the image, the built-in programs playing on them.
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "datastorage.h"
#include "grvkern.h"
#include "kit_choice.h"
#include "kitfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ensure_pc();
  kitfile::Kit kit;
  std::string why;
  const bool read = kitfile::read_kit(data, size, kit, why);
  // The composition roots' way takes exactly what the reader takes.
  std::string chosen_why;
  const bool chosen = kitfile::use_kit_bytes(data, size, chosen_why);
  FUZZ_CHECK(chosen == read, "the reader and the kit choice disagree: " + why + chosen_why);
  if (!read) {
    FUZZ_CHECK(!why.empty() && why == chosen_why, "a refusal without its reason");
    return 0;
  }
  FUZZ_CHECK(dsq_setup_offline() == 1, dsq_errmsg());
  FUZZ_CHECK(inst_ttl == static_cast<int16_t>(kit.instruments.size()), "the chosen kit's count");
  for (int i = 0; i < inst_ttl; ++i) {
    const kitfile::Instrument& k = kit.instruments[static_cast<std::size_t>(i)];
    FUZZ_CHECK(
        k.name == inst[i].name && inst[i].midicode == k.key && inst[i].len + 1u == k.samples.size(),
        "the chosen kit's instrument " + std::to_string(i));
    for (uint16_t n = 0; n < inst[i].len; ++n)
      FUZZ_CHECK((static_cast<uint8_t>(inst[i].sample[n]) ^ 0x80) == k.samples[n], "a sample");
  }
  const std::size_t n = kit.instruments.size();
  FUZZ_CHECK(n >= 1 && n <= kitfile::MAX_INSTRUMENTS, "instrument count");
  bool seen[128] = {};
  for (const kitfile::Instrument& in : kit.instruments) {
    FUZZ_CHECK(in.key < 128 && !seen[in.key], "key " + std::to_string(in.key));
    seen[in.key] = true;
    FUZZ_CHECK(!in.name.empty() && in.name.size() <= kitfile::MAX_NAME, in.name);
    FUZZ_CHECK(in.name.find('\0') == std::string::npos, "a NUL in a name");
    FUZZ_CHECK(!in.samples.empty() && in.samples.size() <= kitfile::max_samples(in.name.size()),
               "recording length");
  }
  FUZZ_CHECK(kitfile::kit_bytes(kit) == std::vector<uint8_t>(data, data + size),
             "a kit taken is not its bytes written again");
  FUZZ_CHECK(kitfile::check_kit(kit, why), why);

  std::vector<uint8_t> image;
  FUZZ_CHECK(kitfile::program_image(datastorage, datastorage_len, kit, image, why), why);
  kit_attach(image.data(), static_cast<uint32_t>(image.size()));
  FUZZ_CHECK(dsq_setup_offline() == 1, dsq_errmsg());
  FUZZ_CHECK(inst_ttl == static_cast<int16_t>(n), "the kernel's instrument count");
  const uint8_t* begin = image.data();
  const uint8_t* end = begin + image.size();
  for (std::size_t i = 0; i < n; ++i) {
    const INST& in = inst[i];
    const kitfile::Instrument& k = kit.instruments[i];
    FUZZ_CHECK(k.name == in.name && in.midicode == k.key && midimap[k.key] == i,
               "instrument " + std::to_string(i));
    FUZZ_CHECK(in.len + 1u == k.samples.size(), "samples played");
    const auto* s = reinterpret_cast<const uint8_t*>(in.sample);
    FUZZ_CHECK(s >= begin && s + in.len < end, "a sound outside the image");
  }
  uint64_t salt = fuzz::digest(midimap, sizeof midimap);
  for (int i = 0; i < inst_ttl; ++i) salt = fuzz::digest(inst[i].sample, inst[i].len, salt);
  for (int16_t canned : {INTRO_GRV, DEFAULT_GRV, BYE_GRV}) {
    FUZZ_CHECK(dsq_load_canned(canned) == 1, "a built-in program with a kit");
    fuzz::check_program();
    fuzz::play_program(salt);
  }
  // The image goes: the kernel keeps no pointer into it.
  kit_attach(nullptr, 0);
  setup_vocs();
  return 0;
}
