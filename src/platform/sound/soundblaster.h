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
  // The card types, numbered as BLASTER's T item numbers them; `type` holds that number.
  enum Type : int { Sb1 = 1, SbPro = 2, Sb2 = 3, SbPro2 = 4 };
  bool present = true;
  uint16_t base = 0x220;
  int irq = 5;
  int dma = 1;
  int type = SbPro2;
  bool has_mixer() const { return type == SbPro || type == SbPro2; }
};

// The DSP commands this card knows, written to its write port, with the bytes that follow them
// or that they answer.
enum class DspCommand : uint8_t {
  // clang-format off
  DirectOutput   = 0x10,  // one sample byte to the DAC
  DmaOutput8     = 0x14,  // 8-bit single-cycle DMA output: length - 1, low byte first
  DirectInput    = 0x20,  // answers one sample byte
  DmaInput8      = 0x24,  // 8-bit single-cycle DMA input: length - 1
  TimeConstant   = 0x40,  // 256 - 1,000,000 / bytes per second
  HaltDma        = 0xD0,
  SpeakerOn      = 0xD1,
  SpeakerOff     = 0xD3,
  ContinueDma    = 0xD4,
  SpeakerStatus  = 0xD8,  // answers FFh on, 00h off
  Identify       = 0xE0,  // a byte, answered inverted
  Version        = 0xE1,  // answers the major, then the minor version
  ForceInterrupt = 0xF2,
  // clang-format on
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
  static constexpr uint8_t  DspBusy      = 0x80;  // DspWrite: not ready for the next byte
  static constexpr uint8_t  DspDataReady = 0x80;  // DspStatus: a byte waits at DspRead
  static constexpr uint8_t  DspReady     = 0xAA;  // the first byte after a reset
  static constexpr uint8_t  DspResetOn   = 0x01;  // DspReset: held high, then low, resets
  // Mixer registers; a write to MixerReset puts every register back to its default.
  static constexpr uint8_t  MixerReset  = 0x00;
  static constexpr uint8_t  MixerVoice  = 0x04;
  static constexpr uint8_t  MixerMic    = 0x0A;
  static constexpr uint8_t  MixerInput  = 0x0C;
  static constexpr uint8_t  MixerOutput = 0x0E;
  static constexpr uint8_t  MixerMaster = 0x22;
  static constexpr uint8_t  MixerFm     = 0x26;
  static constexpr uint8_t  MixerCd     = 0x28;
  static constexpr uint8_t  MixerLine   = 0x2E;
  static constexpr uint8_t  MixerStereo       = 0x02;  // MixerOutput
  static constexpr uint8_t  MixerNoFilter     = 0x20;  // MixerOutput: output filter bypassed
  static constexpr uint8_t  MixerSourceMask   = 0x06;  // MixerInput: source times 2
  static constexpr uint8_t  MixerInputHighCut = 0x08;  // MixerInput: the filter's high cut-off
  static constexpr uint8_t  MixerInputNoFilter = 0x20;  // MixerInput: input filter bypassed
  // FM chip registers and bits, as far as its timers go.
  static constexpr uint8_t  FmTimer1       = 0x02;  // counts up in 80 us steps
  static constexpr uint8_t  FmTimer2       = 0x03;  // counts up in 320 us steps
  static constexpr uint8_t  FmTimerControl = 0x04;
  static constexpr uint8_t  FmStart1    = 0x01;  // FmTimerControl
  static constexpr uint8_t  FmStart2    = 0x02;
  static constexpr uint8_t  FmMask2     = 0x20;
  static constexpr uint8_t  FmMask1     = 0x40;
  static constexpr uint8_t  FmIrqReset  = 0x80;  // clears the flags; the rest of the byte is ignored
  static constexpr uint8_t  FmExpired2  = 0x20;  // FmStatus
  static constexpr uint8_t  FmExpired1  = 0x40;
  static constexpr uint8_t  FmIrq       = 0x80;
  static constexpr uint8_t  FmStatusLow = 0x06;  // what the chip's low status bits read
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
