// SBLAST: the Sound Blaster layer. Card set-up and its errors, direct DMA output of sample
// blocks with the DSP interrupt calling back into the kernel, speaker and filter switches.
#pragma once

#include <cstdint>

// Services, in the arguments of sb_init and in sb_option.
inline constexpr int SB_DIGITAL = 1;
inline constexpr int SB_FM = 2;
inline constexpr int SB_AUX = 4;

struct SBPARAM {
  unsigned int min_input_rate, max_input_rate;
  unsigned int min_output_rate, max_output_rate;
  unsigned int min_stereo_input_rate, max_stereo_input_rate;
  unsigned int min_stereo_output_rate, max_stereo_output_rate;
  int stereo_available;
};

enum SOUND_SOURCE { MICSRC = 0, CDSRC = 1, LINESRC = 2 };
enum FM_MODE { FM_MELODY = 0, FM_RHYTHM = 1 };

// What sb_init leaves in sb_errcode; sb_errmsg gives each its text.
// clang-format off
inline constexpr int SB_ERR_BLASTER           = 1;   // BLASTER missing or invalid
inline constexpr int SB_ERR_NO_CARD           = 2;
inline constexpr int SB_ERR_NO_FM             = 3;
inline constexpr int SB_ERR_INTERRUPT         = 4;
inline constexpr int SB_ERR_DMA               = 5;
inline constexpr int SB_ERR_DRIVER_NOT_FOUND  = 6;   // not in the SOUND directory's DRV folder
inline constexpr int SB_ERR_DRIVER_OPEN       = 7;
inline constexpr int SB_ERR_DRIVER_READ       = 8;
inline constexpr int SB_ERR_MEMORY            = 9;
inline constexpr int SB_ERR_DRIVER_VERSION    = 10;
inline constexpr int SB_ERR_DIGITAL_IO        = 11;
inline constexpr int SB_ERR_DIGITAL_INTERRUPT = 12;
inline constexpr int SB_ERR_DRIVER_INIT       = 13;
inline constexpr int SB_ERR_NO_SOUND          = 14;  // no SOUND variable
inline constexpr int SB_OK                    = 100;
// clang-format on

extern int sb_option;
extern int sb_errcode;
extern SBPARAM sbparam;
extern int mixer_available;
extern int digital_speaker_status;

// Set-up and errors.
int sb_init(int req_use, int opt_use);
const char* sb_errmsg();
void sb_close();
int sb_use(int flags);

// Direct output.
int sb_digital_direct_output(uint8_t* sample, uint32_t len, uint16_t rate, uint8_t mixmask);
void sb_digital_post_trap(void (*func)());
int sb_digital_active();
int sb_digital_stop();

// Speaker, filter and the driver services.
void sb_digital_speaker(int sw);
void sb_digital_output_filter(int sw);
int sb_set_volume(SOUND_SOURCE source, unsigned int level);
int sb_digital_source(SOUND_SOURCE source);
int sb_digital_input(uint8_t* vocbuf, unsigned long max, unsigned int rate, int mode, int filter);
int sb_digital_output(uint8_t* vocbuf);
int sb_split_voc(uint8_t** blockptr, uint8_t* vocbuf);
int sb_fm_note_on(int channel, int note, int velocity);
int sb_fm_note_off(int channel, int note, int velocity);
int sb_fm_set_channel(int channel, int program);
int sb_fm_off();
int sb_fm_reset();
int sb_fm_instrument_table(uint8_t* table);
int sb_fm_mode(FM_MODE code);

// A consumer that takes the direct output in place of the card: offline rendering (grvtool
// render) and tests. While one is installed, sb_digital_direct_output and sb_digital_active
// answer from it and the card is not touched. Null puts the card back.
struct SB_DIGITAL_SINK {
  int (*direct_output)(uint8_t* sample, uint32_t len, uint16_t rate, uint8_t mixmask);
  int (*active)();
};
void sb_digital_sink(const SB_DIGITAL_SINK* sink);
