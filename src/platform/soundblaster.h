// The Sound Blaster card: DSP (reset, identification, version, time constant, 8-bit
// single-cycle DMA output, speaker, forced interrupt), the Pro mixer on the cards that have it,
// the DAC, and the FM chip's timer status (enough for a driver to find the chip).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "dma8237.h"
#include "machine.h"
#include "sb_dac.h"

namespace pc {

// The installed card, as GROVIK_CARD gives it: BLASTER syntax ("A220 I5 D1 T4") or "none".
struct SbCardSetting {
  bool present = true;
  uint16_t base = 0x220;
  int irq = 5;
  int dma = 1;
  int type = 4;  // 1 SB 1.x, 2 SB Pro, 3 SB 2.0, 4 SB Pro 2
  bool has_mixer() const { return type == 2 || type == 4; }
};

// Reads a GROVIK_CARD value; null or empty gives the default Pro. False with a reason when the
// value is not one this PC can install (the setting is then left at the default).
bool parse_card_setting(const char* text, SbCardSetting& setting, std::string& error);

class SoundBlaster : public PortHandler, public Device {
 public:
  // clang-format off
  static constexpr uint16_t MixerIndex = 0x4;
  static constexpr uint16_t MixerData  = 0x5;
  static constexpr uint16_t DspReset   = 0x6;
  static constexpr uint16_t FmStatus   = 0x8;  // read: status, write: register index
  static constexpr uint16_t FmData     = 0x9;
  static constexpr uint16_t DspRead    = 0xA;
  static constexpr uint16_t DspWrite   = 0xC;  // read: bit 7 busy
  static constexpr uint16_t DspStatus  = 0xE;  // read: bit 7 data waiting; acknowledges the IRQ
  static constexpr uint16_t AdlibPort  = 0x388;
  static constexpr uint8_t  MixerOutput   = 0x0E;
  static constexpr uint8_t  MixerStereo   = 0x02;
  static constexpr uint8_t  MixerNoFilter = 0x20;
  // clang-format on

  // `raise_irq` asserts the card's interrupt line at the interrupt controller.
  SoundBlaster(Machine& machine, Dma8237& dma, AudioOut& out, SbCardSetting setting,
               std::function<void(int irq)> raise_irq);
  ~SoundBlaster() override;
  SoundBlaster(const SoundBlaster&) = delete;
  SoundBlaster& operator=(const SoundBlaster&) = delete;

  const SbCardSetting& setting() const { return setting_; }
  uint8_t mixer_register(uint8_t index) const { return mixer_[index]; }
  uint8_t time_constant() const { return time_constant_; }
  bool speaker() const { return dac_.speaker(); }
  bool transferring() const { return dma_left_ > 0; }
  bool irq_pending() const { return irq_pending_; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  void advance(Nanos now) override;
  // The card moves bytes as the speakers make room, and raises its interrupts then or at the
  // program's command: never by the clock alone.
  Nanos next_due(Nanos) const override { return NEVER; }

 private:
  void reset_dsp();
  void command_byte(uint8_t value);
  void run_command();
  void raise();
  void mixer_write(uint8_t index, uint8_t value);
  void mixer_reset();
  uint8_t fm_status(Nanos now) const;
  void fm_write(uint8_t index, uint8_t value, Nanos now);
  unsigned byte_rate_hz() const { return 1'000'000u / (256u - time_constant_); }

  Machine& machine_;
  Dma8237& dma_;
  AudioOut& out_;
  SbCardSetting setting_;
  std::function<void(int)> raise_irq_;
  SbDac dac_;

  // DSP
  bool in_reset_ = false;
  std::deque<uint8_t> read_queue_;
  uint8_t last_read_ = 0xAA;
  uint8_t command_ = 0;
  std::array<uint8_t, 2> params_{};
  unsigned params_wanted_ = 0;
  unsigned params_got_ = 0;
  bool have_command_ = false;
  uint8_t time_constant_ = 156;
  uint32_t dma_left_ = 0;  // bytes of the running 14h transfer still to move
  bool dma_halted_ = false;
  bool irq_pending_ = false;

  // Mixer
  uint8_t mixer_index_ = 0;
  std::array<uint8_t, 256> mixer_{};

  // FM chip: register index and the two timers, enough for detection.
  uint8_t fm_index_ = 0;
  std::array<uint8_t, 256> fm_{};
  Nanos fm_timer1_due_ = 0, fm_timer2_due_ = 0;
  bool fm_timer1_on_ = false, fm_timer2_on_ = false;
};

}  // namespace pc
