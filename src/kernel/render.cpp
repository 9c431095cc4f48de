#include "render.h"

#include "grvkern.h"
#include "sblast.h"

namespace {

std::vector<uint8_t>* sink_out = nullptr;
uint32_t handed = 0;

int take_block(uint8_t* sample, uint32_t len, uint16_t, uint8_t) {
  sink_out->insert(sink_out->end(), sample, sample + len);
  ++handed;
  return 1;
}

int sink_active() {
  return 0;
}

const SB_DIGITAL_SINK render_sink{take_block, sink_active};

uint32_t slices_mixed() {
  return handed + static_cast<uint32_t>((calcsamp_idx - outsamp_idx + NUM_OUTVOC) % NUM_OUTVOC);
}

}  // namespace

long slices_per_pass(const RENDER_REQUEST& req) {
  if (req.pattern >= 0) {
    return req.pattern < MAX_PATTERNS ? pattern[req.pattern].dslice : 0;
  }
  long n = 0;
  for (int i = 0; i < grvhdr.song_ttl && i < MAX_SONG_LINES; ++i) {
    if (song[i].songcode == 0) {
      n += pattern[song[i].param < MAX_PATTERNS ? song[i].param : 0].dslice;
    }
  }
  return n;
}

int render_program(const RENDER_REQUEST& req, std::vector<uint8_t>& out, const char** err) {
  if (req.pattern < -1 || req.pattern >= MAX_PATTERNS) {
    *err = "no such pattern (0 to 39)";
    return 0;
  }
  if (req.loops < 1 || req.loops > RENDER_MAX_LOOPS) {
    *err = "loops must be 1 to 1000";
    return 0;
  }
  const long per_pass = slices_per_pass(req);
  if (per_pass <= 0) {
    *err = "the song is empty";
    return 0;
  }
  stereo_available = 1;  // the sink takes stereo frames
  if (req.stereo) {
    cfg.stereo = 1;
  }
  loop = req.loops > 1 ? 1 : 0;
  if (req.pattern >= 0) {
    forced_pattern = static_cast<int16_t>(req.pattern);
  }

  sink_out = &out;
  handed = 0;
  sb_digital_sink(&render_sink);
  dsq_command(req.pattern >= 0 ? DSQ_FORCED_PATTERN : DSQ_ACTIVE, 0);
  const long last_pass_from = per_pass * static_cast<long>(req.loops - 1);
  const long limit =
      per_pass * static_cast<long>(req.loops) + 2L * NUM_OUTVOC;  // a guard, never reached
  while (dsq_state != DSQ_INACTIVE && static_cast<long>(slices_mixed()) <= limit) {
    if (loop && static_cast<long>(slices_mixed()) >= last_pass_from) {
      loop = 0;
    }
    post_trap();
  }
  const bool ended = dsq_state == DSQ_INACTIVE;
  dsq_command(DSQ_INACTIVE, 0);
  sb_digital_sink(nullptr);
  sink_out = nullptr;
  if (!ended) {
    *err = "the program did not end";
    return 0;
  }
  return 1;
}
