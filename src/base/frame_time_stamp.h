#pragma once
// The time of a frame: a DateTime of whole seconds plus nanoseconds, exact to the nanosecond,
// with integer arithmetic throughout (nothing here uses a floating day fraction).
#include <compare>
#include <cstdint>
#include <climits>
#include <string>
#include <string_view>

#include "base/date_time.h"

namespace vvd {

struct tFrameTimeStamp {
  DateTime datetime{};           // whole seconds
  std::int32_t nanoseconds = 0;  // 0 to 999,999,999 (the difference operator may leave it negative)

  void initialize() noexcept {
    datetime = DateTime{};
    nanoseconds = 0;
  }

  // "yyyy-mm-dd hh:nn:ss" (no nanoseconds).
  std::string asDateTimeString() const;
  // asDateTimeString, "." and the nanoseconds as nine digits.
  std::string asFullString() const;
  // asFullString without ":" and blanks: the key of dictionaries keyed by time.
  std::string DictionaryKey() const;
  // Reads the asFullString form. Without a blank nothing changes. The date is the text before
  // the first blank; the rest is split at its first ".": the time before it, the nanoseconds
  // (a decimal number of 1 to 9 digits, 0 to 999,999,999) after it; without a "." the
  // nanoseconds are 0. A date, time or nanosecond text that does not convert throws
  // ConversionError and changes nothing.
  void setFromString(std::string_view Value);

  // Ordered by datetime, then nanoseconds.
  friend constexpr bool operator==(const tFrameTimeStamp&, const tFrameTimeStamp&) = default;
  friend constexpr auto operator<=>(const tFrameTimeStamp&, const tFrameTimeStamp&) = default;
};

// Field by field, not normalised: the nanoseconds may come out negative.
constexpr tFrameTimeStamp operator-(const tFrameTimeStamp& a, const tFrameTimeStamp& b) noexcept {
  return tFrameTimeStamp{DateTime{a.datetime.seconds - b.datetime.seconds}, a.nanoseconds - b.nanoseconds};
}

// -1, 0 or 1 by datetime, then nanoseconds.
constexpr int CompareFrameTimeStamps(const tFrameTimeStamp& a, const tFrameTimeStamp& b) noexcept {
  return a < b ? -1 : (a == b ? 0 : 1);
}

// A - B in nanoseconds: whole seconds difference times 10^9 plus the nanosecond difference.
// Times too far apart for 64 bits (only from damaged files) give the largest or smallest value.
constexpr std::int64_t FrameTimeDiffNanoSeconds(const tFrameTimeStamp& a, const tFrameTimeStamp& b) noexcept {
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  std::int64_t result = 0;
  const bool negative = a.datetime.seconds < b.datetime.seconds;
  if (__builtin_sub_overflow(a.datetime.seconds, b.datetime.seconds, &seconds) ||
      __builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &nanos) ||
      __builtin_add_overflow(nanos, static_cast<std::int64_t>(a.nanoseconds) - b.nanoseconds, &result))
    return negative ? kMin : kMax;
  return result;
}
// The nanosecond difference divided by 10^6, truncated toward zero.
constexpr std::int64_t FrameTimeDiffMilliSeconds(const tFrameTimeStamp& a, const tFrameTimeStamp& b) noexcept {
  return FrameTimeDiffNanoSeconds(a, b) / 1'000'000;
}

// The duration from B to the later A: "hh:mm:ss.nnnnnnnnn", hours with at least two digits
// (more beyond 99). With A earlier than B, "-" and the duration from A to B.
std::string FrameDeltaText(const tFrameTimeStamp& a, const tFrameTimeStamp& b);

// A 64-bit NTP time (seconds since 1900-01-01 00:00:00 in the high half, the binary fraction of
// a second in the low half) as a time stamp; the nanoseconds are the fraction truncated.
tFrameTimeStamp NTPToFrameTimeStamp(std::uint64_t Value) noexcept;

// The difference of two time stamps, split into its parts. The parts hold the magnitude;
// NanoTicks keeps the sign.
struct tFrameDeltaTime {
  std::uint32_t Hours = 0;
  std::uint16_t Minutes = 0;
  std::uint16_t Seconds = 0;
  std::uint16_t Milliseconds = 0;
  std::uint16_t Microseconds = 0;
  std::uint16_t Nanoseconds = 0;
  std::int64_t NanoTicks = 0;  // the whole difference in nanoseconds

  void initialize() noexcept { *this = tFrameDeltaTime{}; }
  // NanoTicks := aNow - aThen; the parts from its magnitude.
  void DetermineDelta(const tFrameTimeStamp& aNow, const tFrameTimeStamp& aThen) noexcept;
  // NanoTicks in seconds.
  double toFloat() const noexcept;

  friend constexpr bool operator==(const tFrameDeltaTime& a, const tFrameDeltaTime& b) noexcept {
    return a.NanoTicks == b.NanoTicks;
  }
  friend constexpr auto operator<=>(const tFrameDeltaTime& a, const tFrameDeltaTime& b) noexcept {
    return a.NanoTicks <=> b.NanoTicks;
  }
};

// A raw frame's tick time split into days, hours, minutes, seconds and microseconds.
struct tDeltaTickTime {
  std::int64_t deltaDay = 0;
  std::int64_t iHour = 0;
  std::int64_t iMin = 0;
  std::int64_t iSec = 0;
  std::int64_t iMicSec = 0;

  void initialize() noexcept { *this = tDeltaTickTime{}; }
};

}  // namespace vvd
