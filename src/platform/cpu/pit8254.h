// The 8254 timer: channel 0 raises IRQ 0 at 1,193,180 / divisor per second (the BIOS tick,
// 18.2 per second at divisor 65536); channel 2, gated by port 61h, is the PC speaker's square
// wave. Port 61h bit 0 gates channel 2, bit 1 lets its output reach the speaker. Time is the
// PC's clock: a count starts when its last byte is written.
#pragma once

#include <array>
#include <cstdint>

#include "machine.h"

namespace pc {

class Pic8259;

// Whatever hears the speaker's square wave: the host's audio, where the PC mixes it in.
class SpeakerOut {
 public:
  virtual ~SpeakerOut() = default;
  virtual void set_tone(unsigned hz) = 0;  // 0: silent
};

class Pit8254 : public PortHandler, public Device {
 public:
  static constexpr uint32_t INPUT_HZ = 1'193'180;
  // clang-format off
  static constexpr uint16_t Counter0 = 0x40;
  static constexpr uint16_t Counter2 = 0x42;
  static constexpr uint16_t Control  = 0x43;
  static constexpr uint16_t PortB    = 0x61;
  static constexpr uint8_t  PortBGate2    = 0x01;
  static constexpr uint8_t  PortBSpeaker  = 0x02;
  static constexpr uint8_t  PortBRefresh  = 0x10;
  static constexpr uint8_t  PortBOut2     = 0x20;
  // Control words: the counter, its low then its high byte, mode 3 (square wave), binary.
  static constexpr uint8_t  Counter0SquareWave = 0x36;
  static constexpr uint8_t  Counter2SquareWave = 0xB6;
  // clang-format on

  // `speaker` hears channel 2 (null: nobody).
  Pit8254(Machine& machine, Pic8259& pic, SpeakerOut* speaker);
  ~Pit8254() override;
  Pit8254(const Pit8254&) = delete;
  Pit8254& operator=(const Pit8254&) = delete;

  // Divisor in force (1 to 65536; 0 written means 65536).
  uint32_t divisor(int channel) const { return at(channel).divisor; }
  uint8_t mode(int channel) const { return at(channel).mode; }
  // The speaker's pitch now, 0 when it is silent.
  unsigned speaker_hz() const;

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  void advance(Nanos now) override;
  // The next period of channel 0: IRQ 0.
  Nanos next_due(Nanos now) const override;

 private:
  struct Channel {
    uint32_t divisor = 65536;
    uint8_t mode = 3;
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool high_next = false;
    uint8_t low_written = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool read_high_next = false;
    Nanos loaded_at = 0;  // the count started here
  };

  // Channels 0 to 2; any other number names channel 0 rather than a fourth that is not there.
  const Channel& at(int channel) const {
    return channels_[channel >= 0 && channel < 3 ? static_cast<std::size_t>(channel) : 0];
  }
  uint64_t counts_since_load(const Channel& c, Nanos now) const;
  uint16_t current_count(const Channel& c, Nanos now) const;
  void load(int index, uint32_t divisor);
  void update_speaker();

  Machine& machine_;
  Pic8259& pic_;
  SpeakerOut* speaker_;
  std::array<Channel, 3> channels_{};
  uint64_t ticks_raised_ = 0;  // channel 0 periods already turned into IRQ 0
  uint8_t port_b_ = 0;
};

}  // namespace pc
