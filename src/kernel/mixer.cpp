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
constexpr int16_t HIHAT_OPEN = 46;
constexpr int16_t HIHAT_CLOSED = 42;

bool is_hihat(int16_t key) {
  return key == HIHAT_OPEN || key == HIHAT_CLOSED;
}

// The voices in use. The settings are checked when read; this keeps the voice choice within
// its eight voices whatever else writes the setting.
int16_t voices() {
  if (cfg.tracks < 1) {
    return 1;
  }
  if (cfg.tracks > MAX_TRAKS) {
    return MAX_TRAKS;
  }
  return cfg.tracks;
}

int16_t clamp16(int16_t v, int16_t lo, int16_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

void start_voice(uint8_t key, uint8_t volume) {
  uint16_t how_much_to_go = 65535;
  int16_t best_trak = 0;
  const int16_t n = voices();
  for (int16_t i = 0; i < n; ++i) {
    const TRAK& t = trak[i];
    // A free voice, one already playing the key, or a hi-hat for a hi-hat (the open and the
    // closed one cut each other off): the highest-numbered such voice wins.
    if ((is_hihat(t.midicode) && is_hihat(key)) || t.len == 0 || t.midicode == key) {
      best_trak = i;
      how_much_to_go = 0;
    } else if (static_cast<uint16_t>(t.len - t.pos) < how_much_to_go) {
      best_trak = i;
      how_much_to_go = static_cast<uint16_t>(t.len - t.pos);
    }
  }
  const uint8_t x = dsq_get_instidx(key);
  if (x == NO_INST || x >= inst_ttl) {
    return;
  }
  TRAK& t = trak[best_trak];
  t.midicode = key;
  t.sample = inst[x].sample;
  t.len = inst[x].len;
  t.pos = 0;
  t.volume = static_cast<int16_t>(volume * clamp16(cfg.inst_vol[key], 0, 127) / 128);
  t.pan = clamp16(cfg.inst_pan[key], 0, 8);
}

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

PATTERN& pattern_at(int16_t idx) {
  return pattern[idx >= 0 && idx < MAX_PATTERNS ? idx : 0];
}

// The end of a pattern: the next pass of a forced pattern, or the next playable song line.
void advance_pattern(DSQ_ISR_INFO& r) {
  if (dsq_state == DSQ_FORCED_PATTERN) {
    calc_done = loop ? 0 : 1;
  } else {
    bool playing = false;
    // At most one pass over the script: a song left without a playable line ends.
    for (int steps = 0; steps <= grvhdr.song_ttl; ++steps) {
      ++r.song_idx;
      if (r.song_idx >= grvhdr.song_ttl) {
        if (!loop || grvhdr.song_ttl <= 0) {
          break;
        }
        r.song_idx = 0;
      }
      if (song[r.song_idx].songcode == 0) {
        playing = true;
        break;
      }
    }
    if (playing) {
      r.pattern = song[r.song_idx].param < MAX_PATTERNS ? song[r.song_idx].param : 0;
      forced_pattern = r.pattern;
    } else {
      calc_done = 1;
      forced_pattern = 0;
    }
  }
  r.hit = pattern_at(r.pattern).hit;
  r.nslice = 0;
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

void mix_slice() {
  DSQ_ISR_INFO& r = isrinfo[calcsamp_idx];
  PATTERN& pat = pattern_at(r.pattern);
  if (r.hit == nullptr) {
    r.hit = pat.hit;
  }

  // Hits due now, and hits passed over (a resolution change), start at this slice.
  const HIT* const hits_end = pat.hit + MAX_HITS;
  while (r.hit >= pat.hit && r.hit < hits_end &&
         hit_time(r.dslice, r.nslice, r.hit) != FUTURE_HIT) {
    if (r.hit->volume != 0) {
      start_voice(r.hit->midicode, r.hit->volume);
    }
    ++r.hit;
  }

  r.beat = static_cast<int16_t>(r.dslice > 0 ? 1 + (r.nslice * 4) / r.dslice : 1);
  r.dslice = pat.dslice;
  r.slices_per_beat = static_cast<uint16_t>(r.dslice / 4);
  ++r.nslice;
  if (r.nslice >= r.dslice) {
    advance_pattern(r);
  }

  // Frames in this slice: a minute over the tempo and the slices per beat, held at 3500.
  const int divisor = r.slices_per_beat * grvhdr.tempo;
  uint32_t frames = divisor > 0 ? 600000u / static_cast<uint32_t>(divisor) : MAX_SLICE_FRAMES;
  if (frames > MAX_SLICE_FRAMES) {
    frames = MAX_SLICE_FRAMES;
  }
  samples_per_voc = static_cast<uint16_t>(frames);

  const bool stereo = cfg.stereo != 0;
  mixmask[calcsamp_idx] = stereo ? MIX_STEREO : MIX_MONO;
  sample_size[calcsamp_idx] = static_cast<uint16_t>(stereo ? 2 * samples_per_voc : samples_per_voc);
  // Only the values this slice mixes and converts are cleared.
  std::memset(work.data, 0, sample_size[calcsamp_idx] * sizeof work.data[0]);

  const int16_t n_voices = voices();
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

  convert(outvoc_area()[calcsamp_idx], sample_size[calcsamp_idx]);

  const int16_t done = calcsamp_idx;
  calcsamp_idx = static_cast<int16_t>(done == NUM_OUTVOC - 1 ? 0 : done + 1);
  isrinfo[calcsamp_idx] = isrinfo[done];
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
