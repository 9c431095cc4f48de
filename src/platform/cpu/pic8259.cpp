#include "pic8259.h"

#include "bios.h"

namespace pc {

namespace {

// OCW2's command bits; the specific ones name their line in the low three bits.
// clang-format off
constexpr uint8_t Ocw2Command          = 0xE0;
constexpr uint8_t SpecificEoi          = 0x60;
constexpr uint8_t RotateNonSpecificEoi = 0xA0;
constexpr uint8_t RotateSpecificEoi    = 0xE0;
// clang-format on

int lowest_bit(uint8_t bits) {
  for (int i = 0; i < 8; ++i)
    if (bits & (1u << i)) return i;
  return -1;
}

}  // namespace

Pic8259::Pic8259() {
  chips_[0].vector_base = BIOS_IRQ0_VECTOR;
  chips_[0].imr = BiosMasterMask;
  chips_[1].vector_base = BIOS_IRQ8_VECTOR;
  chips_[1].imr = BiosSlaveMask;
}

void Pic8259::attach(PortBus& bus) {
  bus.attach(MasterCommand, MasterData, this);
  bus.attach(SlaveCommand, SlaveData, this);
}

void Pic8259::detach(PortBus& bus) {
  bus.detach(this);
}

void Pic8259::raise(int irq) {
  if (irq == CascadeLine) irq = 9;
  if (irq < 0 || irq > 15) return;
  chips_[irq >> 3].irr |= static_cast<uint8_t>(1u << (irq & 7));
}

bool Pic8259::requested(int irq) const {
  return irq >= 0 && irq < 16 && (chips_[irq >> 3].irr >> (irq & 7)) & 1;
}
bool Pic8259::in_service(int irq) const {
  return irq >= 0 && irq < 16 && (chips_[irq >> 3].isr >> (irq & 7)) & 1;
}
bool Pic8259::masked(int irq) const {
  return irq >= 0 && irq < 16 && (chips_[irq >> 3].imr >> (irq & 7)) & 1;
}

int Pic8259::best(const Chip& chip, uint8_t extra) {
  if (chip.init_step != 0) return -1;
  const int request = lowest_bit(static_cast<uint8_t>((chip.irr | extra) & ~chip.imr));
  if (request < 0) return -1;
  const int serving = lowest_bit(chip.isr);
  if (serving >= 0 && serving <= request) return -1;
  return request;
}

int Pic8259::acknowledge() {
  Chip& master = chips_[0];
  Chip& slave = chips_[1];
  // The second controller's line, if any, is offered to the first on its cascade line.
  const int s = best(slave, 0);
  const uint8_t cascade = s >= 0 ? uint8_t{1u << CascadeLine} : uint8_t{0};
  const int line = best(master, cascade);
  if (line < 0) return -1;
  const auto bit = static_cast<uint8_t>(1u << line);
  master.isr |= bit;
  if (line != CascadeLine || s < 0) {
    master.irr &= static_cast<uint8_t>(~bit);
    return master.vector_base + line;
  }
  const auto sbit = static_cast<uint8_t>(1u << s);
  slave.irr &= static_cast<uint8_t>(~sbit);
  slave.isr |= sbit;
  return slave.vector_base + s;
}

void Pic8259::command(Chip& chip, uint8_t value) {
  if (value & 0x10) {
    // ICW1: initialisation; the mask and the requests are cleared, the words follow on the
    // data port.
    chip.imr = 0;
    chip.isr = 0;
    chip.irr = 0;
    chip.read_isr = false;
    chip.expect_icw3 = (value & 0x02) == 0;
    chip.expect_icw4 = (value & 0x01) != 0;
    chip.init_step = 2;
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) chip.read_isr = (value & 0x01) != 0;
    return;
  }
  // OCW2: end of interrupt, non-specific or for one line; a rotation is taken as the plain EOI.
  switch (value & Ocw2Command) {
    case NonSpecificEoi:
    case RotateNonSpecificEoi: {
      const int serving = lowest_bit(chip.isr);
      if (serving >= 0) chip.isr &= static_cast<uint8_t>(~(1u << serving));
      break;
    }
    case SpecificEoi:
    case RotateSpecificEoi:
      chip.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
      break;
    default:
      break;  // rotation and priority commands: fixed priority is kept
  }
}

void Pic8259::data(Chip& chip, uint8_t value) {
  switch (chip.init_step) {
    case 2:
      chip.vector_base = value & 0xF8;
      chip.init_step = chip.expect_icw3 ? 3 : (chip.expect_icw4 ? 4 : 0);
      return;
    case 3:
      chip.init_step = chip.expect_icw4 ? 4 : 0;
      return;
    case 4:
      chip.init_step = 0;
      return;
    default:
      chip.imr = value;
  }
}

uint8_t Pic8259::in(uint16_t port) {
  const Chip& chip = chips_[port >= SlaveCommand ? 1 : 0];
  if (port & 1) return chip.imr;
  return chip.read_isr ? chip.isr : chip.irr;
}

void Pic8259::out(uint16_t port, uint8_t value) {
  Chip& chip = chips_[port >= SlaveCommand ? 1 : 0];
  if (port & 1)
    data(chip, value);
  else
    command(chip, value);
}

}  // namespace pc
