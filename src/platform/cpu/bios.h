// The BIOS interrupt handlers a PC starts with: the timer tick on vector 8 (counts the BIOS tick
// in the data area at 0040:006Ch, calls the user tick vector 1Ch, ends the interrupt), an
// end-of-interrupt-only handler on every other IRQ vector, and IRQ 9 handed on to vector 0Ah as
// the AT BIOS does for cards set to IRQ 2.
#pragma once

#include <cstdint>

#include "machine.h"

namespace pc {

inline constexpr uint32_t BIOS_TICKS_ADDRESS = 0x46C;
inline constexpr uint32_t BIOS_MIDNIGHT_ADDRESS = 0x470;
inline constexpr uint32_t BIOS_TICKS_PER_DAY = 0x1800B0;
// Where the BIOS puts the lines of the two interrupt controllers, and the tick's user vector.
inline constexpr int BIOS_IRQ0_VECTOR = 0x08;
inline constexpr int BIOS_IRQ8_VECTOR = 0x70;
inline constexpr int BIOS_USER_TICK_VECTOR = 0x1C;

// Vectors 08h-0Fh and 70h-77h, and the tick count at zero.
void install_bios_handlers(Machine& machine);

uint32_t bios_ticks();
void bios_set_ticks(uint32_t ticks);
// The midnight flag, cleared by reading it.
uint8_t bios_take_midnight();

}  // namespace pc
