// INTCHAIN: lets an interrupt handler hand the interrupt on to the handler it replaced.
#pragma once

#include "pc.h"

// Hands the interrupt to `handler` as if the hardware had called it: interrupts disabled, and
// its return goes back to the interrupted program. The calling handler ends with it:
// `return jump_intr_chain(old);`.
void jump_intr_chain(isr_t handler);
// Calls `handler` like an interrupt and comes back to the calling handler, whose interrupted
// program then sees the interrupt flag as `handler` left it.
void call_intr_chain(isr_t handler);
