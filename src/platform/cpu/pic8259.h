// The two 8259 interrupt controllers of the PC/AT: the first at 20h/21h serving IRQ 0 to 7, the
// second at A0h/A1h serving IRQ 8 to 15 through the first one's line 2. Requests are edge
// triggered and latched whatever the mask; the lowest line number wins; a request is let
// through only while no line of higher or equal priority is in service (fully nested mode).
#pragma once

#include <array>
#include <cstdint>

#include "machine.h"

namespace pc {

class Pic8259 : public InterruptController, public PortHandler {
 public:
  // clang-format off
  static constexpr uint16_t MasterCommand = 0x20;
  static constexpr uint16_t MasterData    = 0x21;
  static constexpr uint16_t SlaveCommand  = 0xA0;
  static constexpr uint16_t SlaveData     = 0xA1;
  static constexpr uint8_t  NonSpecificEoi = 0x20;
  // What the BIOS leaves: timer, keyboard, cascade and floppy open on the first controller;
  // on the second only IRQ 9, which the BIOS hands on as IRQ 2.
  static constexpr uint8_t  BiosMasterMask = 0xB8;
  static constexpr uint8_t  BiosSlaveMask  = 0xFD;
  static constexpr uint8_t  CascadeLine    = 2;
  // clang-format on

  Pic8259();
  void attach(PortBus& bus);
  void detach(PortBus& bus);

  // A device's interrupt line goes active. IRQ 2 is wired to the second controller's line 1
  // (IRQ 9) on the AT, so a card set to IRQ 2 raises IRQ 9.
  void raise(int irq);

  // For tests and the devices' own pacing; `irq` 0 to 15.
  bool requested(int irq) const;
  bool in_service(int irq) const;
  bool masked(int irq) const;
  uint8_t vector_base(bool slave) const { return chips_[slave ? 1 : 0].vector_base; }

  int acknowledge() override;
  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  struct Chip {
    uint8_t irr = 0;  // requests latched
    uint8_t isr = 0;  // in service until end of interrupt
    uint8_t imr = 0;  // mask
    uint8_t vector_base = 0;
    bool read_isr = false;  // OCW3: the command port reads ISR instead of IRR
    int init_step = 0;      // 0 = running; else the ICW expected next (2, 3 or 4)
    bool expect_icw3 = false;
    bool expect_icw4 = false;
  };

  // The line the chip would present now, or -1. `extra` adds input lines (the cascade).
  static int best(const Chip& chip, uint8_t extra);
  static void command(Chip& chip, uint8_t value);
  static void data(Chip& chip, uint8_t value);

  std::array<Chip, 2> chips_{};
};

}  // namespace pc
