// PCTIMER: timer channel 0 at a faster rate, the user function on the extra ticks, and the BIOS
// clock still fed one tick per 65536 timer counts.
#include "pctimer.h"

#include <cstdint>

#include "dos.h"
#include "intchain.h"
#include "pc.h"

namespace {

// clang-format off
constexpr uint32_t TIMER_HZ = 1'193'180;
constexpr int TIMER_VECTOR = 8;
constexpr uint16_t PIT_COUNTER0 = 0x40;
constexpr uint16_t PIT_CONTROL  = 0x43;
constexpr uint8_t  PIT_COUNTER0_SQUARE_WAVE = 0x36;  // low then high byte, mode 3, binary
constexpr uint16_t PIC1_COMMAND = 0x20;
constexpr uint8_t  PIC_EOI      = 0x20;
constexpr int CLOCK_INT = 0x1A;  // the BIOS clock services
constexpr int DOS_INT   = 0x21;
constexpr uint8_t CLOCK_READ_TIME = 2;  // from the CMOS clock, in BCD
constexpr uint8_t CLOCK_READ_DATE = 4;
constexpr uint8_t DOS_SET_DATE    = 0x2B;
constexpr uint8_t DOS_SET_TIME    = 0x2D;
// clang-format on

isr_t oldtimerisr = nullptr;
bool hooked = false;  // the saved vector may itself be null
uint16_t timer_setting = 0xFFFF;
uint16_t subticks = 0;
void (*user_int)(int*) = nullptr;

void timerisr() {
  if (subticks < 0xFFFF - timer_setting) {
    int eoi_done = 0;
    if (user_int != nullptr) user_int(&eoi_done);
    subticks = static_cast<uint16_t>(subticks + timer_setting);
    pcclk_eoi(&eoi_done);
    return;
  }
  subticks = static_cast<uint16_t>(subticks + timer_setting);
  return jump_intr_chain(oldtimerisr);
}

void hook() {
  if (hooked) return;
  oldtimerisr = getvect(TIMER_VECTOR);
  setvect(TIMER_VECTOR, timerisr);
  hooked = true;
}

int bcd(uint8_t v) {
  return (v >> 4) * 10 + (v & 0x0F);
}

// The DOS clock from the CMOS real-time clock.
void reset_sw_clock() {
  REGS r{};
  r.h.ah = CLOCK_READ_DATE;
  int86(CLOCK_INT, &r, &r);
  const int year = bcd(r.h.ch) * 100 + bcd(r.h.cl);
  const int month = bcd(r.h.dh);
  const int day = bcd(r.h.dl);
  REGS t{};
  t.h.ah = CLOCK_READ_TIME;
  int86(CLOCK_INT, &t, &t);
  REGS s{};
  s.h.ah = DOS_SET_TIME;
  s.h.ch = static_cast<uint8_t>(bcd(t.h.ch));
  s.h.cl = static_cast<uint8_t>(bcd(t.h.cl));
  s.h.dh = static_cast<uint8_t>(bcd(t.h.dh));
  s.h.dl = 0;
  int86(DOS_INT, &s, &s);
  REGS d{};
  d.h.ah = DOS_SET_DATE;
  d.x.cx = static_cast<uint16_t>(year);
  d.h.dh = static_cast<uint8_t>(month);
  d.h.dl = static_cast<uint8_t>(day);
  int86(DOS_INT, &d, &d);
}

}  // namespace

void pcclk_set_rate(unsigned int hertz) {
  hook();
  const auto divisor = static_cast<uint16_t>(hertz >= 19 ? TIMER_HZ / hertz : 0xFFFF);
  if (divisor == timer_setting) return;
  subticks = 0xFFFF;  // the next tick goes to the BIOS
  const unsigned flags = pc_flags();
  disable();
  timer_setting = divisor;
  outportb(PIT_CONTROL, PIT_COUNTER0_SQUARE_WAVE);
  outportb(PIT_COUNTER0, static_cast<uint8_t>(divisor & 0xFF));
  outportb(PIT_COUNTER0, static_cast<uint8_t>(divisor >> 8));
  pc_restore_flags(flags);
}

int pcclk_user_function(void (*func)(int* eoi_done)) {
  user_int = func;
  hook();
  return 1;
}

void pcclk_eoi(int* eoi_done) {
  if (*eoi_done != 0) return;
  *eoi_done = 1;
  enable();
  outportb(PIC1_COMMAND, PIC_EOI);
}

void pcclk_restore() {
  timer_setting = 0xFFFF;
  subticks = 0;
  disable();
  outportb(PIT_CONTROL, PIT_COUNTER0_SQUARE_WAVE);
  outportb(PIT_COUNTER0, 0xFF);
  outportb(PIT_COUNTER0, 0xFF);
  enable();
  if (hooked) {
    setvect(TIMER_VECTOR, oldtimerisr);
    oldtimerisr = nullptr;
    hooked = false;
  }
  reset_sw_clock();
}
