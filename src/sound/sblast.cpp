// SBLAST, first cut: the direct-output sink for offline rendering. The card path follows.
#include "sblast.h"

int sb_option = 0;
int sb_errcode = 0;
SBPARAM sbparam{};
int mixer_available = 0;
int digital_speaker_status = 0;

namespace {
// Only the pointer is kept, so the sink must outlive its use here; null means none is installed.
const SB_DIGITAL_SINK* digital_sink = nullptr;
void (*post_digital_func)() = nullptr;
}  // namespace

void sb_digital_sink(const SB_DIGITAL_SINK* sink) { digital_sink = sink; }

int sb_digital_direct_output(uint8_t* sample, uint32_t len, uint16_t rate, uint8_t mixmask) {
  // Either member of a sink may be null; the call then answers 0, as it does with no sink.
  if (digital_sink != nullptr && digital_sink->direct_output != nullptr)
    return digital_sink->direct_output(sample, len, rate, mixmask);
  return 0;
}

int sb_digital_active() {
  if (digital_sink != nullptr && digital_sink->active != nullptr) return digital_sink->active();
  return 0;
}

void sb_digital_post_trap(void (*func)()) { post_digital_func = func; }

// Set-up is refused whatever is asked: no service is enabled, and the error is 2, SB_ERR_NO_CARD.
int sb_init(int, int) {
  sb_option = 0;
  sb_errcode = 2;
  return 0;
}
// 100 is SB_OK; other codes give an empty string, never null.
const char* sb_errmsg() { return sb_errcode == 100 ? "Successful Initialization" : ""; }
void sb_close() {}
// All requested bits must be set: flags 3 against option 1 gives 0. Flags 0 gives 1.
int sb_use(int flags) { return (sb_option & flags) == flags ? 1 : 0; }
int sb_digital_stop() { return 0; }
void sb_digital_speaker(int) {}
void sb_digital_output_filter(int) {}
int sb_set_volume(SOUND_SOURCE, unsigned int) { return 0; }
int sb_digital_source(SOUND_SOURCE) { return 0; }
int sb_digital_input(uint8_t*, unsigned long, unsigned int, int, int) { return 0; }
int sb_digital_output(uint8_t*) { return 4; }
int sb_split_voc(uint8_t**, uint8_t*) { return 0; }
int sb_fm_note_on(int, int, int) { return 0; }
int sb_fm_note_off(int, int, int) { return 0; }
int sb_fm_set_channel(int, int) { return 0; }
int sb_fm_off() { return 0; }
int sb_fm_reset() { return 0; }
int sb_fm_instrument_table(uint8_t*) { return 0; }
int sb_fm_mode(FM_MODE) { return 0; }
