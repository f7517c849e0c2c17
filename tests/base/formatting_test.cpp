/*
 * Checks the conversion between calendar fields and seconds since 1970, and the texts made from
 * dates and numbers. Dates are written in one fixed layout that the parser reads back strictly,
 * while number texts group their digits by thousands. The cases sit at limits where a simple
 * conversion goes wrong.
 */
#include "base/formatting.h"

#include <gtest/gtest.h>

#include "base/date_time.h"

namespace vvd {
namespace {

// Times before 1970 are negative, so days must round down: -1 second is 23:59:59 of the day
// before, not of 1970-01-01. 2147483648 is one more than a signed 32-bit count can hold.
TEST(DateTime, CivilRoundTripAcrossEras) {
  struct Case { int y, mo, d, h, mi, s; std::int64_t seconds; };
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, -1},
      {2000, 2, 29, 12, 0, 0, 951825600},
      {2038, 1, 19, 3, 14, 8, 2147483648LL},
      {1601, 1, 1, 0, 0, 0, -11644473600LL},
  };
  for (const auto& c : cases) {
    const DateTime value = MakeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(value.seconds, c.seconds) << c.y;
    const CivilTime back = ToCivil(value);
    EXPECT_EQ(back.year, c.y);
    EXPECT_EQ(back.month, c.mo);
    EXPECT_EQ(back.day, c.d);
    EXPECT_EQ(back.hour, c.h);
    EXPECT_EQ(back.minute, c.mi);
    EXPECT_EQ(back.second, c.s);
  }
  EXPECT_EQ(DayOfWeek(MakeDateTime(2024, 3, 31)), 0);
  // Day fractions count from 1899-12-30, which puts 1970-01-01 at 25569. Noon adds 0.5, and half
  // of 86400 seconds is 43200.
  EXPECT_DOUBLE_EQ(ToDayFraction(MakeDateTime(1970, 1, 1, 12)), 25569.5);
  EXPECT_EQ(FromDayFraction(25569.5).seconds, 43200);
}

TEST(Formatting, DatesAndTimes) {
  const DateTime value = MakeDateTime(2024, 3, 1, 2, 5, 9);
  EXPECT_EQ(FormatShortDate(value), "2024-03-01");
  EXPECT_EQ(FormatLongTime(value), "02:05:09");
  EXPECT_EQ(FormatDateTimeText(value), "2024-03-01 02:05:09");
  EXPECT_EQ(FormatFileNameDateTime(value), "2024-03-01_02-05-09");
}

TEST(Formatting, ParseReadsWhatFormatWrites) {
  std::uint32_t ns = 1;
  auto parsed = ParseDateTimeText(" 2024-03-01 02:05:09.5 ", &ns);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, MakeDateTime(2024, 3, 1, 2, 5, 9));
  EXPECT_EQ(ns, 500000000u);
  EXPECT_EQ(ParseDateTimeText("2024-03-01"), MakeDateTime(2024, 3, 1));
  // Each field needs its full number of digits, the date must exist, a point needs digits after
  // it, and nothing may follow the text.
  for (const char* bad : {"", "2024-3-1", "2024-02-30", "2024-03-01 25:00:00", "2024-03-01 1:00:00",
                          "2024-03-01 01:00:00.", "2024-03-01x"})
    EXPECT_FALSE(ParseDateTimeText(bad, &ns)) << bad;
}

TEST(Formatting, Numbers) {
  EXPECT_EQ(FormatThousands(std::int64_t{0}), "0");
  EXPECT_EQ(FormatThousands(std::int64_t{999}), "999");
  EXPECT_EQ(FormatThousands(std::int64_t{1000}), "1,000");
  EXPECT_EQ(FormatThousands(std::int64_t{-1234567}), "-1,234,567");
  // The magnitude of INT64_MIN does not fit in int64_t, so simply negating the value would
  // overflow.
  EXPECT_EQ(FormatThousands(INT64_MIN), "-9,223,372,036,854,775,808");
  EXPECT_EQ(FormatThousands(UINT64_MAX), "18,446,744,073,709,551,615");
  EXPECT_EQ(FormatFixed(1234.5, 2), "1,234.50");
  // 0.25 is exact in binary and lies halfway between 0.2 and 0.3; the tie goes to the even digit.
  EXPECT_EQ(FormatFixed(-0.25, 1), "-0.2");
  EXPECT_EQ(FormatFixed(1.0, 0), "1");
}

}  // namespace
}  // namespace vvd
