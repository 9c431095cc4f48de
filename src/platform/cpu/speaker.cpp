/*
 * Drives the PC speaker as a program of the day would: timer channel 2 makes the square wave, and
 * two bits of port 61h connect it or cut it off.
 */
#include "dos.h"
#include "pc.h"
#include "pit8254.h"

void sound(unsigned hz) {
  if (hz == 0) {
    nosound();
    return;
  }
  // Below 19 Hz the divisor does not fit in 16 bits; 0 counts 65536, the lowest pitch there is.
  const uint32_t divisor = pc::Pit8254::INPUT_HZ / hz;
  const auto d = static_cast<uint16_t>(divisor > 0xFFFF ? 0 : divisor);
  // The control word goes first, as it makes the channel expect the low byte, then the high: 1000
  // Hz gives 1193, sent as A9h, 04h.
  outportb(pc::Pit8254::Control, pc::Pit8254::Counter2SquareWave);
  outportb(pc::Pit8254::Counter2, static_cast<uint8_t>(d));
  outportb(pc::Pit8254::Counter2, static_cast<uint8_t>(d >> 8));
  outportb(pc::Pit8254::PortB,
           inportb(pc::Pit8254::PortB) | pc::Pit8254::PortBGate2 | pc::Pit8254::PortBSpeaker);
}

void nosound() {
  outportb(pc::Pit8254::PortB,
           inportb(pc::Pit8254::PortB) &
               static_cast<uint8_t>(~(pc::Pit8254::PortBGate2 | pc::Pit8254::PortBSpeaker)));
}
