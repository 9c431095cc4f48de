/*
 * Both functions disable interrupts, then call the handler unless it is null.
 */
#include "intchain.h"

void jump_intr_chain(isr_t handler) {
  disable();
  if (handler != nullptr) handler();
}

void call_intr_chain(isr_t handler) {
  disable();
  if (handler != nullptr) handler();
}
