// The player: the sequencer's step for one slice. It finds the hits due, chooses their voices,
// moves the play position on and times the slice, and says each decision as an event: to the
// mixer first, then to the listener.
#include "player.h"

#include <cstring>

#include "grvkern.h"
#include "mixslice.h"

namespace {

constexpr int16_t HIHAT_OPEN = 46;
constexpr int16_t HIHAT_CLOSED = 42;

DSQ_LISTENER* listener = nullptr;

// The run so far, for the events' frames and pass numbers.
struct PLAYER_RUN {
  uint64_t frame = 0;        // frames of the slices played
  int32_t pass = -1;         // the pass playing
  bool pass_begins = false;  // the next slice begins a pass
  bool line_begins = false;  // the next slice begins a song line
};
PLAYER_RUN run;

void emit(const DSQ_EVENT& e) {
  mixer_take(e);
  if (listener != nullptr) {
    listener->dsq_event(e);
  }
}

bool is_hihat(int16_t key) {
  return key == HIHAT_OPEN || key == HIHAT_CLOSED;
}

int16_t clamp16(int16_t v, int16_t lo, int16_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

PATTERN& pattern_at(int16_t idx) {
  return pattern[idx >= 0 && idx < MAX_PATTERNS ? idx : 0];
}

// A free voice, one already playing the key, or a hi-hat for a hi-hat (the open and the closed
// one cut each other off): the highest-numbered such voice wins; else the one nearest its end,
// the lowest-numbered among equals.
int16_t choose_voice(uint8_t key) {
  uint16_t how_much_to_go = 65535;
  int16_t best_trak = 0;
  const int16_t n = mixer_voices();
  for (int16_t i = 0; i < n; ++i) {
    const TRAK& t = trak[i];
    if ((is_hihat(t.midicode) && is_hihat(key)) || t.len == 0 || t.midicode == key) {
      best_trak = i;
      how_much_to_go = 0;
    } else if (static_cast<uint16_t>(t.len - t.pos) < how_much_to_go) {
      best_trak = i;
      how_much_to_go = static_cast<uint16_t>(t.len - t.pos);
    }
  }
  return best_trak;
}

// A hit due: its voice, volume and place, unless no instrument answers to its key.
void start_hit(DSQ_EVENT e, const HIT& hit) {
  const uint8_t x = dsq_get_instidx(hit.midicode);
  if (x == NO_INST || x >= inst_ttl) {
    return;
  }
  e.kind = DSQ_EV_VOICE;
  e.voice = static_cast<uint8_t>(choose_voice(hit.midicode));
  e.key = hit.midicode;
  e.inst = x;
  e.hit_volume = hit.volume;
  // Instrument volume and place are read at the moment the voice starts.
  e.volume = static_cast<int16_t>(hit.volume * clamp16(cfg.inst_vol[hit.midicode], 0, 127) / 128);
  e.pan = clamp16(cfg.inst_pan[hit.midicode], 0, 8);
  emit(e);
}

// The end of a pattern: the next pass of a forced pattern, or the next playable song line.
void advance_pattern(DSQ_ISR_INFO& r) {
  if (dsq_state == DSQ_FORCED_PATTERN) {
    calc_done = loop ? 0 : 1;
    run.pass_begins = true;
  } else {
    bool playing = false;
    bool wrapped = false;
    // At most one pass over the script: a song left without a playable line ends.
    for (int steps = 0; steps <= grvhdr.song_ttl; ++steps) {
      ++r.song_idx;
      if (r.song_idx >= grvhdr.song_ttl) {
        if (!loop || grvhdr.song_ttl <= 0) {
          break;
        }
        r.song_idx = 0;
        wrapped = true;
      }
      if (song[r.song_idx].songcode == 0) {
        playing = true;
        break;
      }
    }
    if (playing) {
      r.pattern = song[r.song_idx].param < MAX_PATTERNS ? song[r.song_idx].param : 0;
      forced_pattern = r.pattern;
      run.pass_begins = wrapped;
    } else {
      calc_done = 1;
      forced_pattern = 0;
    }
  }
  run.line_begins = true;
  r.hit = pattern_at(r.pattern).hit;
  r.nslice = 0;
}

}  // namespace

void dsq_listen(DSQ_LISTENER* l) {
  listener = l;
}

void player_begin_run() {
  run = PLAYER_RUN{};
  run.pass_begins = true;
  run.line_begins = true;
}

void play_slice(DSQ_ISR_INFO& r) {
  PATTERN& pat = pattern_at(r.pattern);
  if (r.hit == nullptr) {
    r.hit = pat.hit;
  }
  // The hits are found against the position the slice began with; its length comes from its
  // pattern's resolution as it is now.
  const int16_t at_nslice = r.nslice;
  const int16_t at_dslice = r.dslice;
  r.beat = static_cast<int16_t>(at_dslice > 0 ? 1 + (at_nslice * 4) / at_dslice : 1);
  r.dslice = pat.dslice;
  r.slices_per_beat = static_cast<uint16_t>(r.dslice / 4);

  // Frames in this slice: a minute over the tempo and the slices per beat, held at 3500.
  const int divisor = r.slices_per_beat * grvhdr.tempo;
  uint32_t frames = divisor > 0 ? 600000u / static_cast<uint32_t>(divisor) : MAX_SLICE_FRAMES;
  if (frames > MAX_SLICE_FRAMES) {
    frames = MAX_SLICE_FRAMES;
  }

  DSQ_EVENT e{};
  e.frame = run.frame;
  e.song_idx = r.song_idx;
  e.pattern = r.pattern;
  e.nslice = at_nslice;
  e.dslice = r.dslice;
  if (run.pass_begins) {
    ++run.pass;
  }
  e.pass = run.pass < 0 ? 0 : run.pass;
  if (run.pass_begins) {
    run.pass_begins = false;
    e.kind = DSQ_EV_PASS;
    emit(e);
  }
  if (run.line_begins) {
    run.line_begins = false;
    e.kind = DSQ_EV_LINE;
    emit(e);
  }
  e.kind = DSQ_EV_SLICE;
  e.frames = static_cast<uint16_t>(frames);
  emit(e);
  e.frames = 0;

  // Hits due now, and hits passed over (a resolution change), start at this slice.
  const HIT* const hits_end = pat.hit + MAX_HITS;
  while (r.hit >= pat.hit && r.hit < hits_end &&
         hit_time(at_dslice, at_nslice, r.hit) != FUTURE_HIT) {
    if (r.hit->volume != 0) {
      start_hit(e, *r.hit);
    }
    ++r.hit;
  }

  ++r.nslice;
  if (r.nslice >= r.dslice) {
    advance_pattern(r);
  }
  run.frame += frames;
  if (calc_done) {
    e.kind = DSQ_EV_END;
    e.frame = run.frame;
    emit(e);
  }
}
