#pragma once
// The system's time-zone database (the zone named by TZ, else the system's local zone).
// Offsets are in minutes east of UTC: local wall-clock time = UTC + offset.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vvd::platform {

// The offset in force at a UTC instant (seconds since 1970-01-01 00:00:00 UTC).
std::int32_t UtcOffsetMinutesAt(std::int64_t utcSeconds) noexcept;

// Looks offsets up once per interval in which the offset stays the same, so that the
// millions of frames of a file cost one comparison each. The interval around an instant is
// found by probing the database every three hours for two days on either side and narrowing
// down to the exact second of a change (zones do not change their offset twice within a few
// hours). Intervals found before are kept (up to kKeptIntervals), so that files whose times
// jump back and forth between days (captures joined or merged) look each one up once. A cache
// belongs to one reader; it is not shared between threads.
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
  // Forgets the cached intervals (after the process changed its zone).
  void reset() noexcept {
    validFrom_ = 1;
    validTo_ = 0;
    kept_.clear();
  }

  static constexpr std::size_t kKeptIntervals = 4096;

private:
  struct Interval {
    std::int64_t from;
    std::int64_t to;
    std::int32_t offset;
  };

  std::int32_t lookUp(std::int64_t utcSeconds) noexcept;
  // Makes the interval the current one and keeps it, sorted by its start.
  void Keep(const Interval& Found) noexcept;

  std::vector<Interval> kept_;

  std::int64_t validFrom_ = 1;  // empty interval: nothing cached yet
  std::int64_t validTo_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace vvd::platform
