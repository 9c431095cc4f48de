// Local civil time as the PC's clocks read it: hundredths of a second since 1 January 1970,
// 00:00 local time, with the calendar conversions the CMOS and DOS clocks share.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

using LocalCentis = int64_t;
using WallClock = std::function<LocalCentis()>;

// The host's local time now.
LocalCentis host_local_time();

struct CivilTime {
  int year = 1970, month = 1, day = 1;  // month 1 to 12
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int weekday = 4;  // 0 = Sunday
};

CivilTime to_civil(LocalCentis t);
LocalCentis from_civil(const CivilTime& c);
int days_in_month(int year, int month);

}  // namespace pc
