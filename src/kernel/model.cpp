// The drum program's tables and the two model operations every other part of the kernel uses.
#include "grvkern.h"

GRVHDR grvhdr;
PATTERN pattern[MAX_PATTERNS + 1];
SONG_ENTRY song[MAX_SONG_LINES + 1];
INST inst[MAX_INST];
int16_t inst_ttl = 0;
uint8_t midimap[128];
TRAK trak[MAX_TRAKS];
GRVCFG cfg;
DSQ_STATE dsq_state = DSQ_INACTIVE;
DSQ_ISR_INFO* dsqcurrent = &isrinfo[0];
int16_t forced_pattern = 0;
int16_t loop = 0;
int16_t stereo_available = 0;
uint8_t* grv_intro = nullptr;
uint8_t* grv_default = nullptr;
uint8_t* grv_bye = nullptr;
const char drumfilesig[6] = "GRVKT";
const char cfgfilesig[6] = "GRCFG";

HIT_TIME hit_time(int16_t dslice, int16_t nslice, const HIT* hit) {
  if (hit->nslice == END_SLICE) {
    return FUTURE_HIT;
  }
  // The cross product is taken in 16 bits, as the mixer always has.
  const auto d = static_cast<int16_t>(hit->nslice * dslice - nslice * hit->dslice);
  if (d > 0) {
    return FUTURE_HIT;
  }
  if (d < 0) {
    return PAST_HIT;
  }
  return NOW_HIT;
}

// Keys above 127 have no entry: such a hit (possible only from a file) plays nothing.
uint8_t dsq_get_instidx(int16_t midicode) {
  if (midicode < 0 || midicode > 127) {
    return NO_INST;
  }
  return midimap[midicode];
}
