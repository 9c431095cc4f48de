// GRVKERN: the drum program in memory, the built-in kit, the mixing engine, the transport, the
// pattern editing operations and the drum-file and configuration-file formats.
#pragma once

#include <cstdint>

#include "grvtypes.h"

// clang-format off
inline constexpr int OUTVOC_SIZE       = 14010;  // a buffer: room for one slice and its 0 byte
inline constexpr uint16_t OUTPUT_RATE  = 10000;  // frames per second
inline constexpr uint16_t MAX_SLICE_FRAMES = 3500;
inline constexpr int CFG_FILE_SIZE     = 616;
// clang-format on

// The drum program, the kit and the settings.
extern GRVHDR grvhdr;
extern PATTERN pattern[MAX_PATTERNS + 1];
extern SONG_ENTRY song[MAX_SONG_LINES + 1];
extern INST inst[MAX_INST];
extern int16_t inst_ttl;
extern uint8_t midimap[128];
extern TRAK trak[MAX_TRAKS];
extern GRVCFG cfg;
extern DSQ_STATE dsq_state;
extern DSQ_ISR_INFO* dsqcurrent;
extern int16_t forced_pattern;
extern int16_t loop;
extern int16_t stereo_available;
extern uint8_t* grv_intro;
extern uint8_t* grv_default;
extern uint8_t* grv_bye;
extern const char drumfilesig[6];
extern const char cfgfilesig[6];

// The output ring of the mixing engine.
using OUTVOC = uint8_t[NUM_OUTVOC][OUTVOC_SIZE];
OUTVOC& outvoc_area();  // in conventional memory, where the card's DMA reads
extern uint16_t sample_size[NUM_OUTVOC];
extern uint8_t mixmask[NUM_OUTVOC];
extern DSQ_ISR_INFO isrinfo[NUM_OUTVOC];
extern int16_t outsamp_idx;
extern int16_t calcsamp_idx;
extern int16_t calc_done;
extern uint16_t samples_per_voc;
extern int16_t out_nest_cnt;
extern int16_t calc_nest_cnt;
extern WORK work;

// The model.
HIT_TIME hit_time(int16_t dslice, int16_t nslice, const HIT* hit);
uint8_t dsq_get_instidx(int16_t midicode);

// The built-in storage block. The kernel walks `datastorage` unless another block is attached
// (a test's own). A block whose records run past its end, that holds more than 31 instruments,
// an instrument key above 127 or a sound shorter than a VOC file's frame is refused whole: no
// instrument and no program is taken from it.
void kit_attach(uint8_t* block, uint32_t len);
int kit_refused();
void hook_stored_grvs();
int setup_vocs();  // 0 when the block was refused
void hook_stored_vocs();
void addvoc(int16_t instidx, uint16_t len);
int load_canned(const uint8_t* data);
int dsq_load_canned(int16_t canned_grv);

// The mixing engine: the sound layer's block-end callback, and the hand-over of mixed buffers.
void post_trap();
void output_next_segment();

// Transport and lifecycle.
int dsq_command(int16_t command, int16_t param);
int dsq_active();
int dsq_setup();
void dsq_reset();
void dsq_close();
const char* dsq_errmsg();
void dsq_clear_song();
// Everything of dsq_setup that does not need the sound card: the built-in programs found, the
// default settings (no file read or written), the pattern defaults, the header reset and the
// instruments. For offline rendering and tools; 0 when the built-in block was refused.
int dsq_setup_offline();

// Pattern editing.
void clearmem(void* dest, uint16_t len);
int dsq_copy_pattern(int16_t from_patidx, int16_t to_patidx);
int dsq_clear_pattern(int16_t patidx);
int dsq_inc_tableture(int16_t patidx);
int dsq_get_hit_volume(int16_t patidx, int16_t midicode, int16_t slice);
int dsq_set_hit_volume(int16_t patidx, int16_t midicode, int16_t slice, int16_t volume);
int dsq_clear_pattern_inst(int16_t patidx, int16_t instidx);

// Drum files.
int dsq_save(const char* savename);
int dsq_load(const char* loadname);
// Loads a drum program from the bytes of a drum file, as dsq_load reads the file.
int dsq_load_image(const uint8_t* data, uint32_t len);
// The most a drum file's program can take: the header, 40 patterns of 63 hits, 175 song lines.
inline constexpr uint32_t DRUM_FILE_BYTES = 94 + 40 * 440 + 175 * 2 + 8;
// Why the last dsq_load, dsq_save or load_canned failed, in one line; empty after a success.
const char* dsq_file_errmsg();

// The configuration file GROVIK.CFG.
void dsq_load_cfg();
int dsq_save_cfg();
// Why the last dsq_save_cfg failed, in one line; empty after a success. The program ignores a
// failed write, as it always did; the command that runs it can tell the user.
const char* dsq_cfg_errmsg();
void dsq_reset_cfg();
// The default settings in `cfg`, nothing written.
void dsq_default_cfg();
// Reads settings from the named file into `cfg` as dsq_load_cfg reads GROVIK.CFG, with the same
// repairs; 0 (and `cfg` unchanged) when the file is missing or not a configuration file.
int dsq_read_cfg(const char* path);
// The same from the bytes of such a file (a record of 616 bytes; what follows is not read).
int dsq_read_cfg_image(const uint8_t* data, uint32_t len);
