// The card and environment settings through a whole PC's set-up. The input's lines are the
// host's GROVIK_CARD, BLASTER and SOUND (a missing line: not set; an empty one: set to nothing),
// then more host variables as NAME=value. A standard PC is built on them, the program's sound
// layer sets the card up as the drum machine does, and when it succeeds the kernel plays on the
// card, from its interrupt, for a quarter of a second; then everything is closed. A refusal has its
// code and its message; a set-up either way leaves nothing behind for the next one.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "grvkern.h"
#include "sblast.h"
#include "standard_pc.h"

namespace {

// Messages of the sound layer fit the program's 100-character buffer.
constexpr std::size_t MESSAGE_MAX = 99;

// The host variable NAME from line i of the input, when the input has that line.
void host_variable(const char* name, const std::vector<std::string>& in, std::size_t i,
                   std::vector<std::string>& env) {
  if (i < in.size()) env.push_back(std::string(name) + "=" + in[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] == '\0') return -1;  // the environment holds C strings
  const std::vector<std::string> in = fuzz::lines(data, size, 12);
  // GROVIK_CARD is read by the PC as it is built; the others are the program's environment.
  if (!in.empty())
    setenv("GROVIK_CARD", in[0].c_str(), 1);
  else
    unsetenv("GROVIK_CARD");
  std::vector<std::string> env;
  host_variable("BLASTER", in, 1, env);
  host_variable("SOUND", in, 2, env);
  for (std::size_t i = 3; i < in.size(); ++i) env.push_back(in[i]);

  pc::PcOptions o;
  o.environment = env;
  o.start_dir = fuzz::scratch().string();
  fuzz::SpeakerHost host;
  auto machine = std::make_unique<pc::Pc>(&host, o);
  FUZZ_CHECK(machine->card_error.empty() || machine->card_error.rfind("GROVIK_CARD: ", 0) == 0,
             machine->card_error);

  const int ok = sb_init(SB_DIGITAL, SB_AUX);
  const char* msg = sb_errmsg();
  FUZZ_CHECK(msg != nullptr && msg[0] != '\0' && std::strlen(msg) <= MESSAGE_MAX, "the message");
  FUZZ_CHECK((ok == 1) == (sb_errcode == 100), std::to_string(sb_errcode) + " " + msg);
  if (ok) {
    FUZZ_CHECK((sb_option & SB_DIGITAL) != 0, "set up without its digital output");
    if (!dsq_setup_offline()) fuzz::fail("the built-in kit was refused");
    sb_digital_speaker(1);
    sb_digital_output_filter(0);
    sb_digital_post_trap(post_trap);
    stereo_available = static_cast<int16_t>(sbparam.stereo_available);
    dsq_load_canned(DEFAULT_GRV);
    cfg.stereo = stereo_available;
    loop = 1;
    forced_pattern = 5;
    grvhdr.tempo = 200;  // slices of 75 ms: a few blocks, each from the card's interrupt
    dsq_command(DSQ_FORCED_PATTERN, 0);
    for (int ms = 0; ms < 250; ++ms) machine->machine.idle(pc::NS_PER_MS);
    FUZZ_CHECK(dsq_active() == 1, "the card stopped playing a looped pattern");
    dsq_command(DSQ_INACTIVE, 0);
    sb_digital_speaker(0);
  }
  sb_close();
  machine.reset();
  return 0;
}
