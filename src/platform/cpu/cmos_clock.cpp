/*
 * Serves port reads and the time functions of interrupt 1Ah through read_register, which asks the
 * wall clock afresh on each call. A port access takes two steps: the index port selects a
 * register, then the data port reads or writes it. The tick functions bypass the registers and go
 * to the BIOS data area.
 */
#include "cmos_clock.h"

#include "bios.h"

namespace pc {

CmosClock::CmosClock(Machine& machine, WallClock clock)
    : machine_(machine), clock_(std::move(clock)) {
  // out() ignores writes to the status registers, so a program cannot switch the format away from
  // what read_register produces.
  ram_[StatusB] = 0x02;  // 24-hour, BCD
  ram_[StatusD] = 0x80;  // battery good
  machine_.ports.attach(IndexPort, DataPort, this);
  machine_.services[0x1A] = [this](REGS& r) { int1a(r); };
}

CmosClock::~CmosClock() {
  machine_.ports.detach(this);
  // The service captured this object's pointer, so it must go before the object does.
  machine_.services[0x1A] = nullptr;
}

uint8_t CmosClock::read_register(uint8_t index) const {
  index &= 0x7F;
  const CivilTime t = to_civil(clock_());
  switch (index) {
    case Seconds:
      return to_bcd(t.second);
    case Minutes:
      return to_bcd(t.minute);
    case Hours:
      return to_bcd(t.hour);
    case Weekday:
      return to_bcd(t.weekday + 1);
    case Day:
      return to_bcd(t.day);
    case Month:
      return to_bcd(t.month);
    case Year:
      return to_bcd(t.year % 100);
    case Century:
      // Year 1997 gives century 19, reported as 19h, and the Year register gives 97h.
      return to_bcd(t.year / 100 % 100);
    case StatusA:
      return 0x26;  // no update in progress
    default:
      return ram_[index];
  }
}

uint8_t CmosClock::in(uint16_t port) {
  if (port == IndexPort) return 0xFF;
  return read_register(index_);
}

void CmosClock::out(uint16_t port, uint8_t value) {
  if (port == IndexPort) {
    index_ = value & 0x7F;  // bit 7 is the NMI mask
    return;
  }
  switch (index_) {
    case Seconds:
    case Minutes:
    case Hours:
    case Weekday:
    case Day:
    case Month:
    case Year:
    case Century:
    case StatusA:
    case StatusB:
    case StatusC:
    case StatusD:
      return;  // the clock is the host's; the PC does not set it
    default:
      ram_[index_] = value;
  }
}

void CmosClock::int1a(REGS& r) {
  r.x.cflag = 0;
  switch (r.h.ah) {
    case 0x00: {
      const uint32_t ticks = bios_ticks();
      r.x.cx = static_cast<uint16_t>(ticks >> 16);
      r.x.dx = static_cast<uint16_t>(ticks);
      // Taking the flag clears it, so only the first read after midnight returns 1 in AL.
      r.h.al = bios_take_midnight();
      break;
    }
    case 0x01:
      bios_set_ticks((uint32_t{r.x.cx} << 16) | r.x.dx);
      break;
    case 0x02:
      r.h.ch = read_register(Hours);
      r.h.cl = read_register(Minutes);
      r.h.dh = read_register(Seconds);
      r.h.dl = 0;
      break;
    case 0x04:
      r.h.ch = read_register(Century);
      r.h.cl = read_register(Year);
      r.h.dh = read_register(Month);
      r.h.dl = read_register(Day);
      break;
    default:
      r.x.cflag = 1;
  }
}

}  // namespace pc
