/*
 * Installs the interrupt handlers and keeps the BIOS clock. Machine::deliver calls the handlers as
 * plain functions, so each must end its own interrupt through the controller ports. The tick count
 * and midnight flag live only in PC memory, where handlers, interrupt 1Ah and the program share
 * the same bytes.
 */
#include "bios.h"

#include "dosmem.h"
#include "pic8259.h"

namespace pc {

namespace {

constexpr int IRQ2_VECTOR = BIOS_IRQ0_VECTOR + 2;
constexpr int IRQ9_VECTOR = BIOS_IRQ8_VECTOR + 1;

void master_eoi() {
  outportb(Pic8259::MasterCommand, Pic8259::NonSpecificEoi);
}

void slave_eoi() {
  outportb(Pic8259::SlaveCommand, Pic8259::NonSpecificEoi);
  master_eoi();
}

void timer_tick() {
  uint32_t ticks = bios_ticks() + 1;
  if (ticks >= BIOS_TICKS_PER_DAY) {
    ticks = 0;
    *pc_at(BIOS_MIDNIGHT_ADDRESS) = 1;
  }
  bios_set_ticks(ticks);
  if (isr_t user = getvect(BIOS_USER_TICK_VECTOR)) user();
  master_eoi();
}

// IRQ 9 is the old IRQ 2 line: the second controller is done with, the rest is vector 0Ah's.
void irq2_redirect() {
  outportb(Pic8259::SlaveCommand, Pic8259::NonSpecificEoi);
  if (isr_t irq2 = getvect(IRQ2_VECTOR))
    irq2();
  else
    master_eoi();
}

}  // namespace

void install_bios_handlers(Machine& machine) {
  for (std::size_t line = 0; line < 8; ++line) {
    machine.vectors[BIOS_IRQ0_VECTOR + line] = master_eoi;
    machine.vectors[BIOS_IRQ8_VECTOR + line] = slave_eoi;
  }
  // Must follow the loop, which would overwrite it.
  machine.vectors[BIOS_IRQ0_VECTOR] = timer_tick;
  machine.vectors[IRQ9_VECTOR] = irq2_redirect;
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
