// The 8237 DMA controller of the PC/AT, first controller (8-bit channels 0 to 3), with the page
// registers. A device that holds a request on a channel takes its bytes with read(); the
// controller reads only conventional memory and, as the chip does, never carries the address
// out of its 64 KB page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine.h"

namespace pc {

class Dma8237 : public PortHandler {
 public:
  static constexpr unsigned CHANNELS = 4;
  // clang-format off
  static constexpr uint16_t StatusCommand = 0x08;  // read: status, write: command
  static constexpr uint16_t Request       = 0x09;
  static constexpr uint16_t SingleMask    = 0x0A;
  static constexpr uint16_t Mode          = 0x0B;
  static constexpr uint16_t ClearFlipFlop = 0x0C;
  static constexpr uint16_t MasterClear   = 0x0D;
  static constexpr uint16_t ClearMasks    = 0x0E;
  static constexpr uint16_t WriteMasks    = 0x0F;
  // Address, count and page register of each channel.
  static constexpr std::array<uint16_t, CHANNELS> AddressPort = {0x00, 0x02, 0x04, 0x06};
  static constexpr std::array<uint16_t, CHANNELS> CountPort   = {0x01, 0x03, 0x05, 0x07};
  static constexpr std::array<uint16_t, CHANNELS> PagePort    = {0x87, 0x83, 0x81, 0x82};
  // SingleMask: the channel number, plus MaskOn to mask it. Mode: the channel number plus these.
  static constexpr uint8_t MaskOn        = 0x04;
  static constexpr uint8_t ModeTypeMask  = 0x0C;
  static constexpr uint8_t ModeTypeRead  = 0x08;  // memory to device
  static constexpr uint8_t ModeAutoInit  = 0x10;
  static constexpr uint8_t ModeDecrement = 0x20;
  static constexpr uint8_t ModeSingle    = 0x40;
  // clang-format on

  struct Channel {
    uint16_t base_address = 0;
    uint16_t base_count = 0;
    uint16_t address = 0;
    uint16_t count = 0;  // bytes left minus one; wraps to 0xFFFF at terminal count
    uint8_t page = 0;
    uint8_t mode = 0;
    bool masked = true;
  };

  // What one read() did: the bytes moved, and whether the last of them was the transfer's last
  // (terminal count), the event the device answers with its interrupt.
  struct Transfer {
    std::size_t bytes = 0;
    bool terminal_count = false;
  };

  Dma8237();
  void attach(PortBus& bus);
  void detach(PortBus& bus);

  // The channel would serve a memory-to-device request now: unmasked and programmed for reading.
  bool ready(unsigned channel) const;
  // Moves up to `max` bytes of a memory-to-device transfer to `out`, stopping after terminal
  // count. Nothing moves on a masked channel or one in another transfer type.
  Transfer read(unsigned channel, uint8_t* out, std::size_t max);

  const Channel& channel(unsigned c) const { return channels_[c % CHANNELS]; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  void write_word(uint16_t& base, uint16_t& current, uint8_t value);
  uint8_t read_word(uint16_t value);
  void reset();

  std::array<Channel, CHANNELS> channels_{};
  bool flip_flop_ = false;  // false: the next byte is the low one
  uint8_t status_ = 0;      // bits 0-3: terminal count reached, cleared by reading
  uint8_t command_ = 0;
};

}  // namespace pc
