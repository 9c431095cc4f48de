// The PC as the program sees it: the interrupt flag, the interrupt vectors, port I/O and time.
// Every call here is an interrupt point: the PC's devices catch up with its clock and pending
// interrupts are delivered, on the program's own thread, before the call returns.
#pragma once

#include <cstdint>

// An interrupt routine, as stored in the vector table.
using isr_t = void (*)();

void disable();  // clear the interrupt flag
void enable();   // set the interrupt flag; pending interrupts are delivered at once

// The interrupt flag as the CPU's flags word holds it (0x200 when set), to save and restore around
// a section that runs with interrupts disabled.
inline constexpr unsigned PC_IF = 0x200;
unsigned pc_flags();
void pc_restore_flags(unsigned flags);

isr_t getvect(int vector);
void setvect(int vector, isr_t isr);

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// Waits `ms` milliseconds while interrupts are delivered.
void delay(unsigned ms);

// The interrupt point of a loop that waits for an interrupt to change something: the PC's
// clock runs on (on the scripted host by 1 ms, as a poll that finds nothing).
void pc_idle();
