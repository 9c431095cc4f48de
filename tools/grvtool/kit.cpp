// grvtool kit DIR: every instrument of the built-in kit as DIR/KEY.wav, the samples as played.
#include <cstdio>
#include <system_error>

#include "grvkern.h"
#include "grvtool.h"

namespace fs = std::filesystem;

int cmd_kit(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    return usage_error("kit");
  }
  if (!kernel_up()) {
    return EXIT_FAIL;
  }
  if (inst_ttl == 0) {
    return fail("the built-in kit has no instruments");
  }
  std::error_code ec;
  fs::create_directories(args[0], ec);
  if (!fs::is_directory(args[0], ec)) {
    return fail(args[0] + ": not a directory");
  }
  for (int i = 0; i < inst_ttl; ++i) {
    const INST& ins = inst[i];
    std::vector<uint8_t> bytes(ins.len);
    // Back to the unsigned bytes of the recording.
    for (uint16_t n = 0; n < ins.len; ++n) {
      bytes[n] = static_cast<uint8_t>(ins.sample[n]) ^ 0x80;
    }
    const fs::path out = fs::path(args[0]) / (std::to_string(ins.midicode) + ".wav");
    std::string why;
    if (!write_wav(out, bytes, 1, why)) {
      return fail(out.string() + ": cannot write: " + why);
    }
    std::printf("%2d  %3d  %-11s  %5u\n", i, ins.midicode, ins.name, ins.len);
  }
  return EXIT_OK;
}
