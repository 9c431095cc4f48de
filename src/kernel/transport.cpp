// Transport and the kernel's life with the sound card.
#include <cstring>

#include "grvkern.h"
#include "mixslice.h"
#include "pctimer.h"
#include "sblast.h"

namespace {

// Steps 5 to 9 of set-up: what needs the card ready but not playing.
void setup_tables() {
  // Each pattern starts out empty: hit[0] holds only the END_SLICE mark, and hit_ttl counts that
  // mark, so an empty pattern has 1, not 0.
  for (int idx = 0; idx < MAX_PATTERNS; ++idx) {
    PATTERN& p = pattern[idx];
    p.size = sizeof(PATTERN);
    p.name[0] = '\0';
    p.slices_per_beat = 4;
    p.dslice = 16;
    p.hit_ttl = 1;
    p.hit[0] = HIT{END_SLICE, END_SLICE, 0, 0, 0, 0};
  }
  std::strcpy(pattern[0].name, "REST");
  forced_pattern = 0;
  dsq_reset();
  setup_vocs();
}

}  // namespace

int dsq_command(int16_t command, int16_t param) {
  dsq_state = DSQ_INACTIVE;  // keeps a block-end call out while the records are rewritten
  // Any command but the two playing ones is a stop. It leaves here with the state already inactive
  // and the track and slice records untouched.
  if (command != DSQ_ACTIVE && command != DSQ_FORCED_PATTERN) {
    return 1;
  }

  for (TRAK& t : trak) {
    t.midicode = 0;
    t.sample = nullptr;
    t.len = 0;
    t.pos = 0;
    t.volume = 0;
  }
  for (DSQ_ISR_INFO& r : isrinfo) {
    r = DSQ_ISR_INFO{};
  }
  // A start outside the song falls back to entry 0. With an empty song the scan below then finds
  // nothing and the state stays inactive.
  if (command == DSQ_ACTIVE && (param < 0 || param >= grvhdr.song_ttl)) {
    param = 0;
  }
  dsqcurrent = &isrinfo[0];
  outsamp_idx = 0;
  calcsamp_idx = 0;
  if (!stereo_available) {
    cfg.stereo = 0;
  }

  DSQ_ISR_INFO& r = isrinfo[0];
  if (command == DSQ_FORCED_PATTERN) {
    r.song_idx = 0;
    r.pattern = forced_pattern >= 0 && forced_pattern < MAX_PATTERNS ? forced_pattern : 0;
  } else {
    r.song_idx = param;
    // Entries with a non-zero songcode are passed over: asked for 2, with 2 and 3 non-zero, play
    // starts at 4.
    while (r.song_idx < grvhdr.song_ttl && song[r.song_idx].songcode != 0) {
      ++r.song_idx;
    }
    if (r.song_idx >= grvhdr.song_ttl) {
      return 1;  // nothing playable: a stop
    }
    r.pattern = song[r.song_idx].param < MAX_PATTERNS ? song[r.song_idx].param : 0;
    // A later forced-pattern start plays the pattern this start began with.
    forced_pattern = r.pattern;
  }
  const PATTERN& p = pattern[r.pattern];
  r.hit = pattern[r.pattern].hit;
  r.nslice = 0;
  r.dslice = p.dslice;
  r.slices_per_beat = static_cast<uint16_t>(p.dslice / 4);

  player_begin_run();
  calc_done = 0;
  // The state goes live only once the records are complete. post_trap, which dsq_setup also hands
  // to the card, is then called directly for this run.
  dsq_state = static_cast<DSQ_STATE>(command);
  post_trap();
  return 1;
}

int dsq_active() {
  return dsq_state != DSQ_INACTIVE ? 1 : 0;
}

int dsq_setup() {
  hook_stored_grvs();
  if (kit_refused()) {
    return 0;
  }
  dsq_load_cfg();
  dsq_command(DSQ_INACTIVE, 0);
  if (!sb_init(SB_DIGITAL, SB_AUX)) {
    return 0;
  }
  setup_tables();
  sb_digital_speaker(1);
  sb_digital_output_filter(0);
  sb_digital_post_trap(post_trap);
  // While this is 0, dsq_command clears cfg.stereo at each start that plays.
  stereo_available = static_cast<int16_t>(sbparam.stereo_available);
  return 1;
}

int dsq_setup_offline() {
  hook_stored_grvs();
  if (kit_refused()) {
    return 0;
  }
  dsq_default_cfg();
  dsq_command(DSQ_INACTIVE, 0);
  setup_tables();
  return 1;
}

void dsq_reset() {
  dsq_command(DSQ_INACTIVE, 0);
  std::memset(&grvhdr, 0, sizeof grvhdr);
  std::memcpy(grvhdr.signature, drumfilesig, sizeof grvhdr.signature);
  grvhdr.version = 1;
  grvhdr.pattern_ttl = MAX_PATTERNS;
  grvhdr.song_ttl = 0;
  grvhdr.tempo = 100;
}

void dsq_close() {
  dsq_command(DSQ_INACTIVE, 0);
  sb_digital_speaker(0);
  pcclk_restore();
  sb_close();
}

const char* dsq_errmsg() {
  // Asked first, because a refused kit ends dsq_setup before sb_init is reached.
  if (kit_refused()) {
    return "Built-in kit damaged";
  }
  return sb_errmsg();
}

void dsq_clear_song() {
  dsq_command(DSQ_INACTIVE, 0);
  // The entries stay in song[], but dsq_command reads none at or beyond song_ttl.
  grvhdr.song_ttl = 0;
  forced_pattern = 0;
}
