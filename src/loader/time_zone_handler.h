#pragma once
// Time-zone bias for frame times, from the system's time-zone database. Every loader and
// writer owns one. Bias is in minutes with the sign the design uses (local = UTC - bias); the
// offset is its negation (local = UTC + offset). Looks are cached per interval of constant
// offset.
#include <cstdint>

#include "base/date_time.h"
#include "platform/time_zone.h"

namespace vvd {

class tTimeZoneHandler {
public:
  // The bias at the UTC instant Date.
  std::int32_t GetBiasForDate(DateTime Date) noexcept { return -GetUTCOffsetMinutes(Date); }
  // Minutes east of UTC at the UTC instant Date.
  std::int32_t GetUTCOffsetMinutes(DateTime Date) noexcept { return cache_.minutesAt(Date.seconds); }
  // Minutes east of UTC for a local wall-clock time (a repeated hour gets the earlier offset).
  std::int32_t GetUTCOffsetMinutesForLocal(DateTime LocalDate) noexcept {
    return cache_.minutesAtLocal(LocalDate.seconds);
  }

private:
  platform::UtcOffsetCache cache_;
};

}  // namespace vvd
