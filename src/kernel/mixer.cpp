// The mixing engine: one slice of the running program at a time into the ring of four output
// buffers, from the sound card's block-end interrupt.
#include <cstring>

#include "dosmem.h"
#include "grvkern.h"
#include "mixslice.h"
#include "sblast.h"

uint16_t sample_size[NUM_OUTVOC];
uint8_t mixmask[NUM_OUTVOC];
DSQ_ISR_INFO isrinfo[NUM_OUTVOC];
int16_t outsamp_idx = 0;
int16_t calcsamp_idx = 0;
int16_t calc_done = 0;
uint16_t samples_per_voc = 0;
int16_t out_nest_cnt = 0;
int16_t calc_nest_cnt = 0;
WORK work;

namespace {

constexpr uint8_t MIX_STEREO = 2;
constexpr uint8_t MIX_MONO = 0;

// Sample times volume over 128, then the pan shares over 4: 16-bit values, quotients toward
// zero. The products cannot leave 16 bits (|s| <= 128, volume <= 126, pan <= 8).
void mix_mono(const int8_t* s, int16_t volume, uint16_t n) {
  int16_t* out = work.mono;
  for (uint16_t i = 0; i < n; ++i) {
    const auto d = static_cast<int16_t>(static_cast<int16_t>(s[i] * volume) / 128);
    out[i] = static_cast<int16_t>(out[i] + d);
  }
}

void mix_stereo(const int8_t* s, int16_t volume, int16_t pan, uint16_t n) {
  int16_t* out = work.data;
  const int16_t other = static_cast<int16_t>(8 - pan);
  for (uint16_t i = 0; i < n; ++i) {
    const auto d = static_cast<int16_t>(static_cast<int16_t>(s[i] * volume) / 128);
    out[2 * std::size_t{i}] =
        static_cast<int16_t>(out[2 * std::size_t{i}] + static_cast<int16_t>(d * pan) / 4);
    out[2 * std::size_t{i} + 1] =
        static_cast<int16_t>(out[2 * std::size_t{i} + 1] + static_cast<int16_t>(d * other) / 4);
  }
}

void convert(uint8_t* dst, uint16_t n) {
  const int16_t* v = work.data;
  for (uint16_t i = 0; i < n; ++i) {
    const int x = v[i] + 128;
    dst[i] = static_cast<uint8_t>(x <= 0 ? 0 : x >= 255 ? 255 : x);
  }
  dst[n] = 0;
}

}  // namespace

OUTVOC& outvoc_area() {
  // In the program's data segment, so the card's DMA can reach every buffer; a 64 KB page
  // begins early in the second buffer, so the page split is met by every slice played from it.
  static OUTVOC* area = nullptr;
  if (area == nullptr) {
    uint8_t* p = pc_dgroup_alloc_across_page(sizeof(OUTVOC), OUTVOC_SIZE + 710);
    static OUTVOC fallback;
    area = p != nullptr ? reinterpret_cast<OUTVOC*>(p) : &fallback;
  }
  return *area;
}

// The voices in use. The settings are checked when read; this keeps the voice choice and the
// mixing within their eight voices whatever else writes the setting.
int16_t mixer_voices() {
  if (cfg.tracks < 1) {
    return 1;
  }
  if (cfg.tracks > MAX_TRAKS) {
    return MAX_TRAKS;
  }
  return cfg.tracks;
}

// The mixer's share of the player's decisions: a slice's length, and a voice started (cut off
// if it was still sounding).
void mixer_take(const DSQ_EVENT& e) {
  if (e.kind == DSQ_EV_SLICE) {
    samples_per_voc = e.frames;
  } else if (e.kind == DSQ_EV_VOICE && e.voice < MAX_TRAKS && e.inst < inst_ttl) {
    TRAK& t = trak[e.voice];
    t.midicode = e.key;
    t.sample = inst[e.inst].sample;
    t.len = inst[e.inst].len;
    t.pos = 0;
    t.volume = e.volume;
    t.pan = e.pan;
  }
}

namespace {

// The voices sounding, `samples_per_voc` frames of them, into `dst`; returns the bytes.
uint16_t mix_voices(uint8_t* dst, bool stereo) {
  const auto bytes = static_cast<uint16_t>(stereo ? 2 * samples_per_voc : samples_per_voc);
  // Only the values this slice mixes and converts are cleared.
  std::memset(work.data, 0, bytes * sizeof work.data[0]);

  const int16_t n_voices = mixer_voices();
  for (int16_t v = 0; v < n_voices; ++v) {
    TRAK& t = trak[v];
    if (t.len == 0) {
      continue;
    }
    uint16_t n = static_cast<uint16_t>(t.len - t.pos);
    const uint16_t from = t.pos;
    if (n > samples_per_voc) {
      n = samples_per_voc;
      t.pos = static_cast<uint16_t>(t.pos + samples_per_voc);
    } else {
      t.len = 0;  // its last samples now; free from the next slice on
    }
    if (stereo) {
      mix_stereo(t.sample + from, t.volume, t.pan, n);
    } else {
      mix_mono(t.sample + from, t.volume, n);
    }
  }

  convert(dst, bytes);
  return bytes;
}

}  // namespace

void mix_slice() {
  // The player's events for this slice reach mixer_take first: its length, its voice starts.
  play_slice(isrinfo[calcsamp_idx]);
  const bool stereo = cfg.stereo != 0;
  mixmask[calcsamp_idx] = stereo ? MIX_STEREO : MIX_MONO;
  sample_size[calcsamp_idx] = mix_voices(outvoc_area()[calcsamp_idx], stereo);

  const int16_t done = calcsamp_idx;
  calcsamp_idx = static_cast<int16_t>(done == NUM_OUTVOC - 1 ? 0 : done + 1);
  isrinfo[calcsamp_idx] = isrinfo[done];
}

uint16_t mix_ringout(uint8_t* dst, uint16_t max_frames) {
  uint16_t frames = 0;
  const int16_t n_voices = mixer_voices();
  for (int16_t v = 0; v < n_voices; ++v) {
    const TRAK& t = trak[v];
    if (t.len != 0 && static_cast<uint16_t>(t.len - t.pos) > frames) {
      frames = static_cast<uint16_t>(t.len - t.pos);
    }
  }
  if (frames > max_frames) {
    frames = max_frames;
  }
  if (frames > MAX_SLICE_FRAMES) {
    frames = MAX_SLICE_FRAMES;
  }
  if (frames == 0) {
    return 0;
  }
  samples_per_voc = frames;
  mix_voices(dst, cfg.stereo != 0);
  return frames;
}

void output_next_segment() {
  while (outsamp_idx != calcsamp_idx) {
    if (!sb_digital_direct_output(outvoc_area()[outsamp_idx], sample_size[outsamp_idx], OUTPUT_RATE,
                                  mixmask[outsamp_idx])) {
      return;
    }
    dsqcurrent = &isrinfo[outsamp_idx];
    outsamp_idx = static_cast<int16_t>(outsamp_idx == NUM_OUTVOC - 1 ? 0 : outsamp_idx + 1);
  }
}

void post_trap() {
  if (dsq_state == DSQ_INACTIVE) {
    return;
  }

  if (++out_nest_cnt == 1) {
    if (outsamp_idx != calcsamp_idx) {
      output_next_segment();
    }
    // A run that does not repeat ends only once its last slices have been handed over, so the
    // final slice is heard.
    if (calc_done && outsamp_idx == calcsamp_idx) {
      dsq_state = DSQ_INACTIVE;
      --out_nest_cnt;
      return;
    }
  }
  --out_nest_cnt;

  if (++calc_nest_cnt > 1) {
    --calc_nest_cnt;
    return;
  }
  while ((calcsamp_idx + 2) % NUM_OUTVOC != outsamp_idx && !calc_done &&
         dsq_state != DSQ_INACTIVE) {
    mix_slice();
  }
  // Guarded like the hand-over above: a block-end call arriving while the sound layer takes a
  // buffer (a stereo lead-in ends at once) must not offer that buffer a second time.
  if (!sb_digital_active()) {
    if (++out_nest_cnt == 1) {
      output_next_segment();
    }
    --out_nest_cnt;
  }
  --calc_nest_cnt;
}
