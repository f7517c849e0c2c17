#include "platform/time_zone.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <new>
#include <initializer_list>

namespace vvd::platform {

namespace {

constexpr std::int64_t kProbeStep = 3 * 3600;  // seconds between two probes
constexpr int kProbeCount = 16;                // 2 days on either side

// Instants so far out that the C library cannot convert them get no offset.
constexpr std::int64_t kLowestInstant = -(std::int64_t{1} << 40);
constexpr std::int64_t kHighestInstant = std::int64_t{1} << 40;

}  // namespace

std::int32_t UtcOffsetMinutesAt(std::int64_t utcSeconds) noexcept {
  if (utcSeconds < kLowestInstant || utcSeconds > kHighestInstant) return 0;
  const auto instant = static_cast<std::time_t>(utcSeconds);
  std::tm local{};
  if (!::localtime_r(&instant, &local)) return 0;
  // Offsets with seconds (old local mean times) are cut to whole minutes toward zero.
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

void UtcOffsetCache::Keep(const Interval& Found) noexcept {
  validFrom_ = Found.from;
  validTo_ = Found.to;
  offset_ = Found.offset;
  try {
    if (kept_.size() >= kKeptIntervals) kept_.clear();
    const auto at = std::upper_bound(kept_.begin(), kept_.end(), Found.from,
                                     [](std::int64_t from, const Interval& entry) { return from < entry.from; });
    kept_.insert(at, Found);
  } catch (const std::bad_alloc&) {
    kept_.clear();  // without memory, only the current interval is known
  }
}

std::int32_t UtcOffsetCache::lookUp(std::int64_t utcSeconds) noexcept {
  // An interval found before: the last one starting at or before the instant (intervals found
  // around nearby instants may overlap; they agree where they do).
  const auto after = std::upper_bound(kept_.begin(), kept_.end(), utcSeconds,
                                      [](std::int64_t at, const Interval& entry) { return at < entry.from; });
  if (after != kept_.begin() && utcSeconds <= std::prev(after)->to) {
    const Interval& known = *std::prev(after);
    validFrom_ = known.from;
    validTo_ = known.to;
    offset_ = known.offset;
    return offset_;
  }
  const std::int32_t offset = UtcOffsetMinutesAt(utcSeconds);
  if (utcSeconds < kLowestInstant || utcSeconds > kHighestInstant) {
    validFrom_ = validTo_ = utcSeconds;
    offset_ = offset;
    return offset;
  }
  // Walks from the instant in steps while the offset stays; at the first step that differs,
  // halves the step until the last second of the old offset is found.
  auto edge = [&](std::int64_t direction) {
    std::int64_t same = utcSeconds;
    for (int i = 0; i < kProbeCount; ++i) {
      const std::int64_t probe = same + direction * kProbeStep;
      if (UtcOffsetMinutesAt(probe) != offset) {
        std::int64_t differs = probe;
        while ((differs - same) * direction > 1) {
          const std::int64_t middle = same + (differs - same) / 2;
          if (UtcOffsetMinutesAt(middle) == offset)
            same = middle;
          else
            differs = middle;
        }
        return same;
      }
      same = probe;
    }
    return same;
  };
  Keep(Interval{edge(-1), edge(1), offset});
  return offset;
}

std::int32_t UtcOffsetCache::minutesAtLocal(std::int64_t localSeconds) noexcept {
  // Far outside the zone database no offset applies; the day steps below would also leave
  // the 64-bit range for times taken from damaged files.
  if (localSeconds < kLowestInstant || localSeconds > kHighestInstant) return minutesAt(localSeconds);
  // The offsets in force a day before and after bound the candidates; the first that maps
  // back onto the same local time wins, trying the earlier one first.
  const std::int32_t before = minutesAt(localSeconds - 86'400);
  const std::int32_t after = minutesAt(localSeconds + 86'400);
  for (std::int32_t candidate : {before, after}) {
    if (minutesAt(localSeconds - std::int64_t{candidate} * 60) == candidate) return candidate;
  }
  return before;
}

}  // namespace vvd::platform
