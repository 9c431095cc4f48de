// The CMOS real-time clock at ports 70h (index) and 71h (data), and the BIOS time services of
// interrupt 1Ah over it and the tick count: function 0 reads the ticks, 2 the clock's time and 4
// its date, in packed BCD. The clock reads the host's local time; it is never set from the PC
// (functions 3 and 5 are refused with the carry flag), so no program changes the host's clock.
#pragma once

#include <array>
#include <cstdint>

#include "machine.h"
#include "wall_clock.h"

namespace pc {

class CmosClock : public PortHandler {
 public:
  // clang-format off
  static constexpr uint16_t IndexPort = 0x70;
  static constexpr uint16_t DataPort  = 0x71;
  static constexpr uint8_t  Seconds = 0x00, Minutes = 0x02, Hours = 0x04, Weekday = 0x06,
                            Day = 0x07, Month = 0x08, Year = 0x09, StatusA = 0x0A,
                            StatusB = 0x0B, StatusC = 0x0C, StatusD = 0x0D, Century = 0x32;
  // clang-format on

  CmosClock(Machine& machine, WallClock clock);
  ~CmosClock() override;
  CmosClock(const CmosClock&) = delete;
  CmosClock& operator=(const CmosClock&) = delete;

  // A clock register as the chip reports it (BCD, 24-hour).
  uint8_t read_register(uint8_t index) const;

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

  static uint8_t to_bcd(int value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

 private:
  void int1a(REGS& r);

  Machine& machine_;
  WallClock clock_;
  uint8_t index_ = 0;
  std::array<uint8_t, 128> ram_{};
};

}  // namespace pc
