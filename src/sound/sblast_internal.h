// State and operations shared by the parts of the sound layer.
#pragma once

#include <cstdint>

// The card's ports, as offsets from its base address.
// clang-format off
inline constexpr uint16_t SB_MIXER_INDEX = 0x4;
inline constexpr uint16_t SB_MIXER_DATA  = 0x5;
inline constexpr uint16_t SB_DSP_WRITE   = 0xC;  // read: SB_DSP_BUSY
inline constexpr uint16_t SB_DSP_STATUS  = 0xE;  // read: acknowledges the card's interrupt
inline constexpr uint8_t  SB_DSP_BUSY    = 0x80;

// The mixer's output register and its stereo bit, which is also a block's stereo mixmask.
inline constexpr uint8_t SB_MIXER_OUTPUT = 0x0E;
inline constexpr uint8_t SB_MIXER_STEREO = 0x02;

// The DSP commands direct output uses.
inline constexpr uint8_t DSP_DMA_OUTPUT_8   = 0x14;  // length - 1, low byte first
inline constexpr uint8_t DSP_TIME_CONSTANT  = 0x40;
inline constexpr uint8_t DSP_SPEAKER_ON     = 0xD1;
inline constexpr uint8_t DSP_SPEAKER_OFF    = 0xD3;

// The 8237 DMA controller: the channel's number is added to the mask and mode bytes.
inline constexpr uint16_t DMA_SINGLE_MASK     = 0x0A;
inline constexpr uint16_t DMA_MODE            = 0x0B;
inline constexpr uint16_t DMA_CLEAR_FLIP_FLOP = 0x0C;
inline constexpr uint8_t  DMA_MASK_ON         = 0x04;
inline constexpr uint8_t  DMA_MODE_SINGLE_READ = 0x48;  // single transfer, memory to device

// The two 8259 interrupt controllers.
inline constexpr uint16_t PIC1_COMMAND = 0x20;
inline constexpr uint16_t PIC1_MASK    = 0x21;
inline constexpr uint16_t PIC2_COMMAND = 0xA0;
inline constexpr uint16_t PIC2_MASK    = 0xA1;
inline constexpr uint8_t  PIC_EOI      = 0x20;  // non-specific end of interrupt
inline constexpr int      IRQ0_VECTOR  = 0x08;  // where the BIOS puts the first's lines
inline constexpr int      IRQ8_VECTOR  = 0x70;  // and the second's
// clang-format on

extern uint16_t po_voice_status;  // 0xFFFF while direct output runs

void po_stop();
// Puts the card's interrupt vector and the line's mask back if direct output hooked them.
void unhook_vector();
bool vector_hooked();
// Loads a card driver into far memory: SB_OK, or the error code of the refusal.
int load_sbdriver(const char* driver_fn, uint8_t** driver_ptr);
// Refused driver file, for the messages of codes 6 to 8.
extern const char* errfile;
extern const char* sounddir;
