#include "base/date_time.h"

#include <cmath>
#include <ctime>

namespace vvd {

// Civil-from-days and days-from-civil after the well-known era algorithm: exact for every year.
std::int64_t DaysFromCivil(int year, int month, int day) noexcept {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) noexcept {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

DateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second) noexcept {
  return DateTime{DaysFromCivil(year, month, day) * DateTime::kSecondsPerDay + hour * 3600LL +
                  minute * 60LL + second};
}

DateTime MakeDateTime(const CivilTime& c) noexcept {
  return MakeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

CivilTime ToCivil(DateTime value) noexcept {
  std::int64_t days = value.seconds / DateTime::kSecondsPerDay;
  std::int64_t rest = value.seconds % DateTime::kSecondsPerDay;
  if (rest < 0) {
    rest += DateTime::kSecondsPerDay;
    --days;
  }
  CivilTime c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

bool IsValidCivil(const CivilTime& c) noexcept {
  if (c.month < 1 || c.month > 12 || c.day < 1) return false;
  if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  const int limit = kDays[c.month - 1] + (c.month == 2 && leap ? 1 : 0);
  return c.day <= limit;
}

int DayOfWeek(DateTime value) noexcept {
  std::int64_t days = value.seconds / DateTime::kSecondsPerDay;
  if (value.seconds % DateTime::kSecondsPerDay < 0) --days;
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

namespace {
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kDayFractionEpochOffset = 25569;
}  // namespace

double ToDayFraction(DateTime value) noexcept {
  return static_cast<double>(value.seconds) / static_cast<double>(DateTime::kSecondsPerDay) +
         static_cast<double>(kDayFractionEpochOffset);
}

DateTime FromDayFraction(double days) noexcept {
  const double seconds = (days - static_cast<double>(kDayFractionEpochOffset)) *
                         static_cast<double>(DateTime::kSecondsPerDay);
  return DateTime{static_cast<std::int64_t>(std::llround(seconds))};
}

DateTime NowUTC() { return DateTime{static_cast<std::int64_t>(std::time(nullptr))}; }

DateTime NowLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DateTime{static_cast<std::int64_t>(now) + local.tm_gmtoff};
}

}  // namespace vvd
