/*
 * Holds the controller's registers, which the program writes through ports and a device uses
 * through read(). The program loads address, count, page and mode and unmasks the channel; read()
 * then copies bytes and moves the live address and count on. The end of a transfer sets a status
 * bit and either reloads the base values or masks the channel. One flip-flop, shared by the
 * channels, picks the low or high byte of an address or count access, so it has to be cleared
 * before a register is written if its state is unknown.
 */
#include "dma8237.h"

#include "dosmem.h"

namespace pc {

Dma8237::Dma8237() {
  reset();
}

void Dma8237::attach(PortBus& bus) {
  bus.attach(0x00, 0x0F, this);
  for (uint16_t p : PagePort) bus.attach(p, p, this);
}

void Dma8237::detach(PortBus& bus) {
  bus.detach(this);
}

void Dma8237::reset() {
  // Masking is enough to stop transfers; addresses, counts, pages and modes keep their values.
  for (Channel& c : channels_) c.masked = true;
  flip_flop_ = false;
  status_ = 0;
  command_ = 0;
}

bool Dma8237::ready(unsigned channel) const {
  if (channel >= CHANNELS) return false;
  const Channel& c = channels_[channel];
  return !c.masked && (c.mode & ModeTypeMask) == ModeTypeRead;
}

Dma8237::Transfer Dma8237::read(unsigned channel, uint8_t* out, std::size_t max) {
  Transfer t;
  if (!ready(channel)) return t;
  Channel& c = channels_[channel];
  const uint32_t page_base = uint32_t{c.page} << 16;
  while (t.bytes < max) {
    out[t.bytes++] = *pc_at(page_base | c.address);
    // The address register is 16 bits: it wraps inside the page, never into the next one.
    c.address = static_cast<uint16_t>((c.mode & ModeDecrement) ? c.address - 1 : c.address + 1);
    // Tested before the decrement, so a count of 3 moves four bytes and a count of 0 moves one.
    if (c.count-- == 0) {
      t.terminal_count = true;
      status_ |= static_cast<uint8_t>(1u << channel);
      if (c.mode & ModeAutoInit) {
        c.address = c.base_address;
        c.count = c.base_count;
      } else {
        c.masked = true;  // the chip masks the channel at the end of a single transfer
      }
      break;
    }
  }
  return t;
}

// Each byte goes into the base and the live register alike, so auto-init later returns to the
// values written here.
void Dma8237::write_word(uint16_t& base, uint16_t& current, uint8_t value) {
  if (!flip_flop_)
    base = static_cast<uint16_t>((base & 0xFF00) | value);
  else
    base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
  current = base;
  flip_flop_ = !flip_flop_;
}

uint8_t Dma8237::read_word(uint16_t value) {
  const uint8_t b = static_cast<uint8_t>(flip_flop_ ? value >> 8 : value & 0xFF);
  flip_flop_ = !flip_flop_;
  return b;
}

uint8_t Dma8237::in(uint16_t port) {
  if (port < 0x08) {
    // Two ports per channel, the odd one for the count: port 05h is the count of channel 2.
    Channel& c = channels_[port >> 1];
    return read_word((port & 1) ? c.count : c.address);
  }
  for (unsigned i = 0; i < CHANNELS; ++i)
    if (port == PagePort[i]) return channels_[i].page;
  if (port == StatusCommand) {
    const uint8_t s = status_;
    status_ = 0;
    return s;
  }
  if (port == WriteMasks) {
    // The unused upper bits read as ones: with channels 0 and 2 masked the result is F5h.
    uint8_t m = 0xF0;
    for (unsigned i = 0; i < CHANNELS; ++i)
      if (channels_[i].masked) m |= static_cast<uint8_t>(1u << i);
    return m;
  }
  return 0xFF;
}

void Dma8237::out(uint16_t port, uint8_t value) {
  if (port < 0x08) {
    Channel& c = channels_[port >> 1];
    if (port & 1)
      write_word(c.base_count, c.count, value);
    else
      write_word(c.base_address, c.address, value);
    return;
  }
  for (unsigned i = 0; i < CHANNELS; ++i) {
    if (port == PagePort[i]) {
      channels_[i].page = value;
      return;
    }
  }
  switch (port) {
    case StatusCommand:
      command_ = value;
      break;
    case SingleMask:
      channels_[value & 3].masked = (value & MaskOn) != 0;
      break;
    case Mode:
      channels_[value & 3].mode = value;
      break;
    case ClearFlipFlop:
      flip_flop_ = false;
      break;
    case MasterClear:
      reset();
      break;
    case ClearMasks:
      for (Channel& c : channels_) c.masked = false;
      break;
    case WriteMasks:
      for (unsigned i = 0; i < CHANNELS; ++i) channels_[i].masked = (value >> i) & 1;
      break;
    default:  // software request (09h): no memory-to-memory or requests by software here
      break;
  }
}

}  // namespace pc
