#pragma once
// The system's time-zone database (the zone named by TZ, else the system's local zone).
// Offsets are in minutes east of UTC: local wall-clock time = UTC + offset.
#include <cstdint>

namespace vvd::platform {

// The offset in force at a UTC instant (seconds since 1970-01-01 00:00:00 UTC).
std::int32_t UtcOffsetMinutesAt(std::int64_t utcSeconds) noexcept;

// Looks offsets up once per interval in which the offset stays the same, so that the
// millions of frames of a file cost one comparison each. The interval around an instant is
// found by probing the database every three hours for two days on either side and narrowing
// down to the exact second of a change (zones do not change their offset twice within a few
// hours). A cache belongs to one reader; it is not shared between threads.
class UtcOffsetCache {
public:
  std::int32_t minutesAt(std::int64_t utcSeconds) noexcept {
    if (utcSeconds >= validFrom_ && utcSeconds <= validTo_) return offset_;
    return lookUp(utcSeconds);
  }
  // The offset for a local wall-clock time (seconds since 1970-01-01 of local time). A
  // time repeated when clocks go back gets the earlier (daylight) offset; a time skipped when
  // they go forward gets the offset in force before the change.
  std::int32_t minutesAtLocal(std::int64_t localSeconds) noexcept;
  // Forgets the cached interval (after the process changed its zone).
  void reset() noexcept {
    validFrom_ = 1;
    validTo_ = 0;
  }

private:
  std::int32_t lookUp(std::int64_t utcSeconds) noexcept;

  std::int64_t validFrom_ = 1;  // empty interval: nothing cached yet
  std::int64_t validTo_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace vvd::platform
