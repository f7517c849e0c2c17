#pragma once
// The system's one calendar date-time: whole seconds counted from 1970-01-01 00:00:00 on a
// proleptic Gregorian calendar, with no time zone of its own. Frame times carry it plus
// nanoseconds; whether a value is UTC or local wall-clock time is said by whoever holds it.
// All arithmetic is integer: no floating day fractions anywhere on the frame path.
#include <cstdint>
#include <compare>

namespace vvd {

struct CivilTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
};

struct DateTime {
  std::int64_t seconds = 0;  // since 1970-01-01 00:00:00

  static constexpr std::int64_t kSecondsPerDay = 86'400;

  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;
};

// Days since 1970-01-01 of a civil date (any year, negative before 1970).
std::int64_t DaysFromCivil(int year, int month, int day) noexcept;
// The civil date of a day count since 1970-01-01.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) noexcept;

DateTime MakeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) noexcept;
DateTime MakeDateTime(const CivilTime& civil) noexcept;
CivilTime ToCivil(DateTime value) noexcept;

// True when the fields form a real calendar date and time of day.
bool IsValidCivil(const CivilTime& civil) noexcept;

// Day of week, 0 = Sunday.
int DayOfWeek(DateTime value) noexcept;

// The platform's day-fraction date-time (days since 1899-12-30 plus the fraction of the
// day) for the few places that must reproduce its results; never used per frame.
double ToDayFraction(DateTime value) noexcept;
DateTime FromDayFraction(double days) noexcept;

// The current time in UTC and as local wall-clock time.
DateTime NowUTC();
DateTime NowLocal();

}  // namespace vvd
