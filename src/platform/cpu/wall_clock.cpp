/*
 * Converts between the host's clock, civil dates and one signed count of hundredths of a second.
 * host_local_time takes the host's broken-down local time and packs it with from_civil; to_civil
 * splits such a count into days and time of day. Both directions rest on a pair of day-number
 * helpers whose years start in March, so that a leap day falls at the end.
 */
#include "wall_clock.h"

#include <chrono>
#include <ctime>

namespace pc {

namespace {

constexpr int64_t CENTIS_PER_DAY = 24 * 60 * 60 * 100;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  // Taking off 399 makes the division round down for negative years: -1 gives era -1 and year 399
  // within it.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes 145999
  // and gives year 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

LocalCentis host_local_time() {
  const auto now = std::chrono::system_clock::now();
  const auto since = now.time_since_epoch();
  const std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const auto centis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000 / 10;
  std::tm local{};
  localtime_r(&secs, &local);
  CivilTime c;
  c.year = local.tm_year + 1900;
  c.month = local.tm_mon + 1;
  c.day = local.tm_mday;
  c.hour = local.tm_hour;
  c.minute = local.tm_min;
  // tm_sec can be 60 in a leap second, which the PC's clocks have no place for.
  c.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  c.hundredths = static_cast<int>(centis);
  return from_civil(c);
}

CivilTime to_civil(LocalCentis t) {
  int64_t days = t / CENTIS_PER_DAY;
  int64_t rest = t % CENTIS_PER_DAY;
  // Division truncates towards zero, so a time before 1970 needs moving back a day: -1 becomes day
  // -1 at 23:59:59.99.
  if (rest < 0) {
    rest += CENTIS_PER_DAY;
    --days;
  }
  CivilTime c;
  civil_from_days(days, c.year, c.month, c.day);
  // The remainder runs from -6 to 6, and adding 11 keeps it positive: day 0 gives 4, day -1 gives
  // 3.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  c.hundredths = static_cast<int>(rest % 100);
  rest /= 100;
  c.second = static_cast<int>(rest % 60);
  rest /= 60;
  c.minute = static_cast<int>(rest % 60);
  c.hour = static_cast<int>(rest / 60);
  return c;
}

LocalCentis from_civil(const CivilTime& c) {
  const int64_t days = days_from_civil(c.year, c.month, c.day);
  return days * CENTIS_PER_DAY + ((c.hour * 60 + c.minute) * 60 + c.second) * 100 + c.hundredths;
}

int days_in_month(int year, int month) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace pc
