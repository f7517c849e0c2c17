#include "platform/time_zone.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "base/date_time.h"
#include "support/test_support.h"

namespace vvd::platform {
namespace {

TEST(TimeZone, OffsetsComeFromTheZoneDatabase) {
  struct Case {
    const char* zone;
    DateTime utc;
    std::int32_t minutes;
  } cases[] = {
      {"UTC", MakeDateTime(2024, 7, 1), 0},
      {"Europe/Berlin", MakeDateTime(2024, 1, 15), 60},
      {"Europe/Berlin", MakeDateTime(2024, 7, 15), 120},
      {"Australia/Sydney", MakeDateTime(2024, 1, 15), 660},
      {"Australia/Sydney", MakeDateTime(2024, 7, 15), 600},
      {"Asia/Kolkata", MakeDateTime(2024, 7, 15), 330},
      {"America/St_Johns", MakeDateTime(2024, 1, 15), -210},
  };
  for (const auto& c : cases) {
    test::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(UtcOffsetMinutesAt(c.utc.seconds), c.minutes) << c.zone;
    UtcOffsetCache cache;
    EXPECT_EQ(cache.minutesAt(c.utc.seconds), c.minutes) << c.zone;
  }
}

// The cache answers exactly as the database at every instant, including the seconds on
// either side of every change, in whatever order it is asked.
TEST(TimeZone, CacheAgreesWithTheDatabase) {
  for (const char* name : {"Europe/Berlin", "Australia/Sydney", "America/St_Johns", "Asia/Kolkata"}) {
    test::ScopedTimeZone zone(name);
    UtcOffsetCache cache;
    const std::int64_t start = MakeDateTime(2023, 1, 1).seconds;
    const std::int64_t end = MakeDateTime(2025, 1, 1).seconds;
    for (std::int64_t t = start; t < end; t += 600) {
      ASSERT_EQ(cache.minutesAt(t), UtcOffsetMinutesAt(t)) << name << " " << t;
      if (UtcOffsetMinutesAt(t) != UtcOffsetMinutesAt(t + 600)) {
        for (std::int64_t s = t; s <= t + 600; ++s) ASSERT_EQ(cache.minutesAt(s), UtcOffsetMinutesAt(s)) << name << " " << s;
      }
    }
    for (std::int64_t t = end; t > start; t -= 86'399 * 3) ASSERT_EQ(cache.minutesAt(t), UtcOffsetMinutesAt(t)) << name;
  }
}

// Times that jump back and forth between years and seasons (captures joined one after the
// other) get the database's offset each time, from intervals found before or looked up anew;
// after a change of zone and a reset, none of the old intervals answers.
TEST(TimeZone, CacheKeepsIntervalsOfTimesThatJumpBackAndForth) {
  test::ScopedTimeZone berlin("Europe/Berlin");
  UtcOffsetCache cache;
  const std::int64_t instants[] = {
      MakeDateTime(2024, 1, 15).seconds,           MakeDateTime(2019, 7, 1, 12).seconds,
      MakeDateTime(2024, 3, 31, 0, 59, 59).seconds, MakeDateTime(2024, 3, 31, 1).seconds,
      MakeDateTime(2021, 10, 31, 0, 59, 59).seconds, MakeDateTime(2021, 10, 31, 1).seconds,
      MakeDateTime(2024, 1, 17).seconds,           MakeDateTime(2010, 12, 24, 18).seconds,
      MakeDateTime(2019, 7, 2, 12).seconds,        MakeDateTime(2024, 1, 13).seconds,
  };
  for (int round = 0; round < 3; ++round)
    for (const std::int64_t t : instants)
      for (const std::int64_t step : {std::int64_t{0}, std::int64_t{3'600}, std::int64_t{-86'400}, std::int64_t{2 * 86'400}})
        ASSERT_EQ(cache.minutesAt(t + step), UtcOffsetMinutesAt(t + step)) << round << " " << t << " " << step;

  test::ScopedTimeZone sydney("Australia/Sydney");
  cache.reset();
  for (const std::int64_t t : instants) ASSERT_EQ(cache.minutesAt(t), UtcOffsetMinutesAt(t)) << t;
}

TEST(TimeZone, OffsetForLocalTimes) {
  test::ScopedTimeZone zone("Europe/Berlin");
  UtcOffsetCache cache;
  EXPECT_EQ(cache.minutesAtLocal(MakeDateTime(2024, 1, 10, 12).seconds), 60);
  EXPECT_EQ(cache.minutesAtLocal(MakeDateTime(2024, 7, 10, 12).seconds), 120);
  // The repeated autumn hour takes the earlier (summer) offset; the skipped spring hour the
  // offset before the change.
  EXPECT_EQ(cache.minutesAtLocal(MakeDateTime(2024, 10, 27, 2, 30).seconds), 120);
  EXPECT_EQ(cache.minutesAtLocal(MakeDateTime(2024, 10, 27, 3, 0).seconds), 60);
  EXPECT_EQ(cache.minutesAtLocal(MakeDateTime(2024, 3, 31, 2, 30).seconds), 60);
  EXPECT_EQ(cache.minutesAtLocal(MakeDateTime(2024, 3, 31, 3, 0).seconds), 120);
  // Times from damaged files at the ends of the 64-bit range get no offset (and no overflow).
  for (const std::int64_t extreme : {INT64_MIN, INT64_MIN + 1, INT64_MAX - 1, INT64_MAX})
    EXPECT_EQ(cache.minutesAtLocal(extreme), 0) << extreme;
}

}  // namespace
}  // namespace vvd::platform
