// GRVKERN records: the drum program, the kit, the mixing voices and the user's settings.
// The records written to files keep their byte layout exactly; the offsets are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

enum DSQ_STATE : int16_t { DSQ_INACTIVE = 0, DSQ_ACTIVE = 1, DSQ_FORCED_PATTERN = 2 };
enum CANNED_GRV : int16_t { INTRO_GRV = 0, DEFAULT_GRV = 1, BYE_GRV = 2 };
enum HIT_TIME : int16_t { PAST_HIT = 0, NOW_HIT = 1, FUTURE_HIT = 2 };

// clang-format off
inline constexpr int MAX_PATTERNS   = 40;   // a program's patterns; the table has one more
inline constexpr int MAX_SONG_LINES = 175;  // the table has one more
inline constexpr int MAX_INST       = 31;
inline constexpr int MAX_TRAKS      = 8;
inline constexpr int MAX_HITS       = 64;   // hit entries in use, the end marker included
inline constexpr int NUM_OUTVOC     = 4;
inline constexpr uint8_t END_SLICE  = 127;  // nslice and dslice of the end marker
inline constexpr uint8_t NO_INST    = 255;  // midimap entry of a key without instrument
// clang-format on

#pragma pack(push, 1)

struct HIT {
  uint8_t nslice;
  uint8_t dslice;
  uint8_t midicode;
  uint8_t volume;
  uint8_t hitcode;
  uint8_t note;
};

struct PATTERN {
  uint16_t size;
  char name[20];
  int16_t flags;
  int16_t slices_per_beat;
  int16_t dslice;
  int16_t hit_ttl;
  int16_t spare[10];
  HIT hit[65];
};

struct SONG_ENTRY {
  uint8_t songcode;
  uint8_t param;
};

struct GRVHDR {
  char signature[6];
  int16_t version;
  char name[40];
  int16_t pattern_ttl;
  int16_t song_ttl;
  int16_t tempo;
  int16_t spare[20];
};

struct GRVCFG {
  char signature[6];
  int16_t version;
  char current_file[80];
  int16_t main_vol;
  int16_t stereo;
  int16_t tracks;
  int16_t tempo;
  int16_t filter;
  int16_t half_sample;
  int16_t times_used;
  int16_t minutes_used;
  int8_t inst_vol[128];
  int8_t inst_pan[128];
  int16_t spare[128];
};

#pragma pack(pop)

struct INST {
  char name[12];
  int8_t* sample;
  uint16_t len;
  int8_t midicode;
};

struct TRAK {
  int16_t midicode;
  int8_t* sample;
  uint16_t len;
  uint16_t pos;
  int16_t volume;
  int16_t pan;
};

struct DSQ_ISR_INFO {
  int16_t song_idx;
  int16_t pattern;
  int16_t beat;
  int16_t nslice;
  int16_t dslice;
  uint16_t slices_per_beat;
  HIT* hit;
};

union WORK {
  int16_t stereo[7000][2];
  int16_t mono[7000];
  int16_t data[14000];
};

// clang-format off
static_assert(sizeof(HIT) == 6);
static_assert(offsetof(HIT, volume) == 3 && offsetof(HIT, note) == 5);
static_assert(sizeof(PATTERN) == 440);
static_assert(offsetof(PATTERN, name) == 2 && offsetof(PATTERN, flags) == 22);
static_assert(offsetof(PATTERN, slices_per_beat) == 24 && offsetof(PATTERN, dslice) == 26);
static_assert(offsetof(PATTERN, hit_ttl) == 28 && offsetof(PATTERN, spare) == 30);
static_assert(offsetof(PATTERN, hit) == 50);
static_assert(sizeof(SONG_ENTRY) == 2);
static_assert(sizeof(GRVHDR) == 94);
static_assert(offsetof(GRVHDR, version) == 6 && offsetof(GRVHDR, name) == 8);
static_assert(offsetof(GRVHDR, pattern_ttl) == 48 && offsetof(GRVHDR, song_ttl) == 50);
static_assert(offsetof(GRVHDR, tempo) == 52 && offsetof(GRVHDR, spare) == 54);
static_assert(sizeof(GRVCFG) == 616);
static_assert(offsetof(GRVCFG, current_file) == 8 && offsetof(GRVCFG, main_vol) == 88);
static_assert(offsetof(GRVCFG, stereo) == 90 && offsetof(GRVCFG, tracks) == 92);
static_assert(offsetof(GRVCFG, tempo) == 94 && offsetof(GRVCFG, minutes_used) == 102);
static_assert(offsetof(GRVCFG, inst_vol) == 104 && offsetof(GRVCFG, inst_pan) == 232);
static_assert(offsetof(GRVCFG, spare) == 360);
static_assert(sizeof(WORK) == 28000);
// clang-format on
