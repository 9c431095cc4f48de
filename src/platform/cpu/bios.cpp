#include "bios.h"

#include "dosmem.h"

namespace pc {

namespace {

void timer_tick() {
  uint32_t ticks = bios_ticks() + 1;
  if (ticks >= BIOS_TICKS_PER_DAY) {
    ticks = 0;
    *pc_at(BIOS_MIDNIGHT_ADDRESS) = 1;
  }
  bios_set_ticks(ticks);
  if (isr_t user = getvect(0x1C)) user();
  outportb(0x20, 0x20);
}

void master_eoi() {
  outportb(0x20, 0x20);
}

void slave_eoi() {
  outportb(0xA0, 0x20);
  outportb(0x20, 0x20);
}

// IRQ 9 is the old IRQ 2 line: the second controller is done with, the rest is vector 0Ah's.
void irq2_redirect() {
  outportb(0xA0, 0x20);
  if (isr_t irq2 = getvect(0x0A))
    irq2();
  else
    outportb(0x20, 0x20);
}

}  // namespace

void install_bios_handlers(Machine& machine) {
  for (int v = 0x08; v <= 0x0F; ++v) machine.vectors[static_cast<std::size_t>(v)] = master_eoi;
  for (int v = 0x70; v <= 0x77; ++v) machine.vectors[static_cast<std::size_t>(v)] = slave_eoi;
  machine.vectors[0x08] = timer_tick;
  machine.vectors[0x71] = irq2_redirect;
  bios_set_ticks(0);
  *pc_at(BIOS_MIDNIGHT_ADDRESS) = 0;
}

uint32_t bios_ticks() {
  const uint8_t* p = pc_at(BIOS_TICKS_ADDRESS);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void bios_set_ticks(uint32_t ticks) {
  uint8_t* p = pc_at(BIOS_TICKS_ADDRESS);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(ticks >> (8 * i));
}

uint8_t bios_take_midnight() {
  uint8_t* p = pc_at(BIOS_MIDNIGHT_ADDRESS);
  const uint8_t v = *p;
  *p = 0;
  return v;
}

}  // namespace pc
