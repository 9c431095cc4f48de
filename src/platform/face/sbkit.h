// The Sound Blaster Developer Kit as the program links it: card settings from BLASTER, the card,
// interrupt and DMA tests, the voice driver CT-VOICE.DRV (ctvm_), the auxiliary mixer driver
// AUXDRV.DRV (ctad) and the FM music service (sbfd_). Everything works through the card's ports.
// The drivers are data files of this kit's own format; nothing in them is executed, the kit
// checks an image's signature and version before it serves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Settings from BLASTER (GetEnvSetting) and the drivers' images (entered by the set-up code).
extern int ct_io_addx;
extern int ct_int_num;
extern int ct_dma_channel;
extern uint16_t ct_voice_status;  // non-zero while the voice driver plays or records
extern uint8_t* voice_drv;
extern uint8_t* CTAuxDrv;

// Card settings and tests.
int GetEnvSetting();   // 0 when A, I and D of BLASTER are present and valid
int sbc_check_card();  // SBC_DSP: the DSP answered; SBC_FM: the FM chip answered
inline constexpr int SBC_FM = 2;
inline constexpr int SBC_DSP = 4;
int sbc_test_int();  // ct_int_num when the DSP's test interrupt arrived there, else 0
int sbc_test_dma();  // ct_dma_channel when a one-byte transfer completed on it, else -1

// CT-VOICE.DRV.
int ctvm_init();  // 0 ready, 1 driver does not match, 2 DSP not answering, 3 no interrupt
void ctvm_terminate();
uint32_t ctvm_get_ADC_range(int mode);  // tens of samples per second: low word min, high max
uint32_t ctvm_get_DAC_range(int mode);
int ctvm_set_stereo(int flag);          // -1 when the card has no stereo mode
int ctvm_DNFI_control(int flag);        // 1: output filter bypassed
int ctvm_ANFI_control(int flag);        // 1: input filter bypassed
int ctvm_set_input_source(int source);  // CTVM_MIC, CTVM_CD or CTVM_LINE
int ctvm_set_input_freq(int high);      // input filter: 0 low, 1 high cut-off
int ctvm_speaker(int flag);
int ctvm_stop();
int ctvm_input(uint8_t* buffer, unsigned long max, unsigned int rate);
int ctvm_output(uint8_t* vocbuf);

inline constexpr int CTVM_MIC = 0;
inline constexpr int CTVM_CD = 1;
inline constexpr int CTVM_LINE = 3;

// AUXDRV.DRV.
int ctadInit();
void ctadTerminate();
int ctadSetVolume(int source, unsigned int level);  // a CTAD_ source; non-zero on success
// clang-format off
inline constexpr int CTAD_MASTER = 0;
inline constexpr int CTAD_VOICE  = 1;
inline constexpr int CTAD_FM     = 2;
inline constexpr int CTAD_CD     = 3;
inline constexpr int CTAD_LINE   = 4;
inline constexpr int CTAD_MIC    = 5;
// clang-format on

// FM music.
int sbfd_init();
void sbfd_reset();
void sbfd_music_off();
void sbfd_note_on(uint8_t channel, uint8_t note, uint8_t velocity);
void sbfd_note_off(uint8_t channel, uint8_t note, uint8_t velocity);
void sbfd_program_change(uint8_t channel, uint8_t program);
void sbfd_instrument(uint8_t* table);
void sbfd_setmode(int mode);

// The drivers' file format: a header line naming the driver and its version, then an end-of-file
// byte. A driver whose header is not the one this kit serves is refused.
enum class SbDriver { Voice, Aux };
std::string sbkit_driver_image(SbDriver driver);
