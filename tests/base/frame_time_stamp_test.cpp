/*
 * Pins down how a frame time stamp, whole seconds plus a nanosecond count, is ordered, subtracted,
 * printed and read back. Inputs are built by Stamp or straight from a seconds count when the span
 * would be awkward as a calendar date. Differences appear in several forms that treat sign and
 * carry differently: a single nanosecond total, a field-by-field subtraction, a text, and a delta
 * object split into parts. The tests share no state, so they can run in any order.
 */
#include "base/frame_time_stamp.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace vvd {
namespace {

// Puts ns into the stamp unchanged, so a caller has to keep it within 0 to 999,999,999 to get a
// normalised stamp.
tFrameTimeStamp Stamp(int y, int mo, int d, int h, int mi, int s, std::int32_t ns) {
  return tFrameTimeStamp{MakeDateTime(y, mo, d, h, mi, s), ns};
}

TEST(FrameTimeStamp, OrderingAtTheNanosecondEdge) {
  const auto later = Stamp(2024, 5, 1, 0, 0, 1, 100);
  const auto earlier = Stamp(2024, 5, 1, 0, 0, 1, 99);
  EXPECT_TRUE(later > earlier);
  EXPECT_TRUE(later >= earlier);
  EXPECT_TRUE(earlier < later);
  EXPECT_TRUE(earlier <= later);
  EXPECT_FALSE(later == earlier);
  EXPECT_TRUE(later != earlier);
  EXPECT_EQ(CompareFrameTimeStamps(later, earlier), 1);
  EXPECT_EQ(CompareFrameTimeStamps(earlier, later), -1);
  EXPECT_EQ(CompareFrameTimeStamps(later, later), 0);
  // The seconds decide before the nanoseconds.
  EXPECT_TRUE(Stamp(2024, 5, 1, 0, 0, 2, 0) > Stamp(2024, 5, 1, 0, 0, 1, 999'999'999));
}

TEST(FrameTimeStamp, DifferencesInNanoAndMilliseconds) {
  const auto a = Stamp(2024, 5, 1, 10, 0, 0, 900'000'000);
  const auto b = Stamp(2024, 5, 1, 10, 0, 1, 100'000'000);
  // The borrow across the second is resolved into one signed total: 0.9 s minus 1.1 s is
  // -200,000,000 ns.
  EXPECT_EQ(FrameTimeDiffNanoSeconds(a, b), -200'000'000);
  EXPECT_EQ(FrameTimeDiffNanoSeconds(b, a), 200'000'000);
  EXPECT_EQ(FrameTimeDiffMilliSeconds(a, b), -200);
  EXPECT_EQ(FrameTimeDiffMilliSeconds(b, a), 200);
  // Truncation toward zero.
  const auto c = Stamp(2024, 5, 1, 10, 0, 0, 1'999'999);
  const auto d = Stamp(2024, 5, 1, 10, 0, 0, 0);
  // The gap is 1,999,999 ns, which cuts to 1 ms. Rounding down would give -2 for the reversed
  // pair, so the two expectations together fix truncation in both directions.
  EXPECT_EQ(FrameTimeDiffMilliSeconds(c, d), 1);
  EXPECT_EQ(FrameTimeDiffMilliSeconds(d, c), -1);
  // Across years and days, exact.
  EXPECT_EQ(FrameTimeDiffNanoSeconds(Stamp(2025, 1, 1, 0, 0, 0, 1), Stamp(2024, 1, 1, 0, 0, 0, 0)),
            366LL * 86'400 * 1'000'000'000 + 1);
  // Times from damaged files that are too far apart saturate instead of overflowing.
  const tFrameTimeStamp far{DateTime{INT64_MAX / 2}, 0};
  const tFrameTimeStamp past{DateTime{-(INT64_MAX / 2)}, 0};
  // The seconds differ by almost INT64_MAX, so turning them into nanoseconds cannot fit in 64
  // bits. The result is held at the limit that matches the sign.
  EXPECT_EQ(FrameTimeDiffNanoSeconds(far, past), INT64_MAX);
  EXPECT_EQ(FrameTimeDiffNanoSeconds(past, far), INT64_MIN);

  const auto diff = a - b;  // field by field, not normalised
  // Seconds give 0 - 1 = -1 and nanoseconds give 900,000,000 - 100,000,000 = 800,000,000. Together
  // they still mean -0.2 s, but the two fields can carry opposite signs, so neither may be read
  // alone.
  EXPECT_EQ(diff.datetime.seconds, -1);
  EXPECT_EQ(diff.nanoseconds, 800'000'000);
  const auto diff2 = b - a;
  EXPECT_EQ(diff2.datetime.seconds, 1);
  EXPECT_EQ(diff2.nanoseconds, -800'000'000);
}

TEST(FrameTimeStamp, DeltaTextTable) {
  const auto base = Stamp(2024, 5, 1, 10, 0, 0, 0);
  struct Case {
    const char* name;
    tFrameTimeStamp a;
    tFrameTimeStamp b;
    const char* text;
  };
  // Hours are not wrapped into days and have at least two digits, growing as needed, as in
  // 12345:01:01. A negative difference prints the text of its magnitude with a minus sign in
  // front.
  const Case cases[] = {
      {"100 hours and 5 ns", tFrameTimeStamp{DateTime{base.datetime.seconds + 100 * 3600}, 5}, base,
       "100:00:00.000000005"},
      {"1 s less 1 ns", Stamp(2024, 5, 1, 10, 0, 1, 0), Stamp(2024, 5, 1, 10, 0, 0, 1), "00:00:00.999999999"},
      {"borrow", Stamp(2024, 5, 1, 10, 0, 1, 100'000'000), Stamp(2024, 5, 1, 10, 0, 0, 900'000'000),
       "00:00:00.200000000"},
      {"equal", base, base, "00:00:00.000000000"},
      {"h m s", Stamp(2024, 5, 1, 11, 2, 3, 4), base, "01:02:03.000000004"},
      {"99 hours", tFrameTimeStamp{DateTime{base.datetime.seconds + 99 * 3600 + 59 * 60 + 59}, 0}, base,
       "99:59:59.000000000"},
      {"many days", tFrameTimeStamp{DateTime{base.datetime.seconds + 12'345LL * 3600 + 61}, 7}, base,
       "12345:01:01.000000007"},
      {"earlier first", Stamp(2024, 5, 1, 10, 0, 0, 900'000'000), Stamp(2024, 5, 1, 10, 0, 1, 100'000'000),
       "-00:00:00.200000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameDeltaText(c.a, c.b), c.text) << c.name;
}

TEST(FrameDeltaTime, PartsKeepTheMagnitudeAndTheSign) {
  tFrameDeltaTime delta;
  const auto then = Stamp(2024, 5, 1, 0, 0, 0, 0);
  // The same object is used again below with other times, so each call has to replace the parts
  // left by the one before.
  delta.DetermineDelta(Stamp(2024, 5, 1, 20, 0, 0, 0), then);
  EXPECT_EQ(delta.Hours, 20u);
  EXPECT_EQ(delta.Minutes, 0);
  EXPECT_DOUBLE_EQ(delta.toFloat(), 72'000.0);

  const auto now = Stamp(2024, 5, 1, 1, 2, 3, 4'005'006);
  delta.DetermineDelta(now, then);
  EXPECT_EQ(delta.Hours, 1u);
  EXPECT_EQ(delta.Minutes, 2);
  EXPECT_EQ(delta.Seconds, 3);
  EXPECT_EQ(delta.Milliseconds, 4);
  EXPECT_EQ(delta.Microseconds, 5);
  EXPECT_EQ(delta.Nanoseconds, 6);
  // 1 h 2 min 3 s is 3,723 s, and 4 ms, 5 us and 6 ns add 4,005,006 ns.
  EXPECT_EQ(delta.NanoTicks, 3'723'004'005'006LL);
  EXPECT_DOUBLE_EQ(delta.toFloat(), 3723.004005006);

  tFrameDeltaTime backwards;
  backwards.DetermineDelta(then, now);
  // Only NanoTicks and toFloat carry the sign. The part fields hold the magnitude and are the same
  // in both directions, so code that reads only them cannot tell which time came first.
  EXPECT_EQ(backwards.NanoTicks, -3'723'004'005'006LL);
  EXPECT_EQ(backwards.Hours, 1u);
  EXPECT_EQ(backwards.Minutes, 2);
  EXPECT_EQ(backwards.Seconds, 3);
  EXPECT_EQ(backwards.Milliseconds, 4);
  EXPECT_EQ(backwards.Microseconds, 5);
  EXPECT_EQ(backwards.Nanoseconds, 6);
  EXPECT_DOUBLE_EQ(backwards.toFloat(), -3723.004005006);
  EXPECT_TRUE(backwards < delta);

  backwards.initialize();
  EXPECT_EQ(backwards.NanoTicks, 0);
  EXPECT_EQ(backwards.Hours, 0u);
}

TEST(FrameTimeStamp, NTPTimes) {
  struct Case {
    std::uint64_t ntp;
    const char* text;
  };
  // The upper 32 bits count seconds since 1900 and the lower 32 are a fraction of a second in
  // units of 1/2^32. The fraction is cut, not rounded: 0xFFFFFFFF stays at 999,999,999 ns without
  // carrying into the next second, and 1, about 0.23 ns, becomes 0.
  const Case cases[] = {
      {0, "1900-01-01 00:00:00.000000000"},
      {(3'913'056'000ULL << 32) | 0x80000000u, "2024-01-01 00:00:00.500000000"},
      {(3'913'056'000ULL << 32) | 0xFFFFFFFFu, "2024-01-01 00:00:00.999999999"},
      {(3'913'056'000ULL << 32) | 1u, "2024-01-01 00:00:00.000000000"},
      {(2'208'988'800ULL << 32) | 0x40000000u, "1970-01-01 00:00:00.250000000"},
      {0xFFFFFFFF00000000ULL, "2036-02-07 06:28:15.000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(NTPToFrameTimeStamp(c.ntp).asFullString(), c.text) << c.ntp;
}

TEST(FrameTimeStamp, TextsAndReadingThemBack) {
  const auto stamp = Stamp(2024, 3, 31, 2, 59, 7, 5);
  EXPECT_EQ(stamp.asDateTimeString(), "2024-03-31 02:59:07");
  EXPECT_EQ(stamp.asFullString(), "2024-03-31 02:59:07.000000005");
  EXPECT_EQ(stamp.DictionaryKey(), "2024-03-31025907.000000005");

  tFrameTimeStamp read;
  // The full text has nine digits after the point, so reading them as a plain count restores the
  // exact value.
  read.setFromString(stamp.asFullString());
  EXPECT_EQ(read, stamp);
  read.setFromString("2024-03-31 02:59:07.123");
  EXPECT_EQ(read.nanoseconds, 123);  // the digits are a count of nanoseconds
  read.setFromString("2024-03-31 02:59:08");
  EXPECT_EQ(read, Stamp(2024, 3, 31, 2, 59, 8, 0));

  const auto before = read;
  read.setFromString("2024-03-31T02:59:07.5");  // no blank: nothing changes
  EXPECT_EQ(read, before);
  for (const char* bad : {"2024-02-30 00:00:00.0", "2024-03-31 25:00:00.0", "2024-03-31 02:59:07.abc",
                          "2024-03-31 02:59:07.", "2024-03-31 02:59:07.1234567890", "31.03.2024 02:59:07.0"}) {
    // Reading is all or nothing: the stamp keeps its earlier value when the date, the hour or the
    // digits after the point are refused. A text without a blank is different, as it is ignored
    // without an exception.
    EXPECT_THROW(read.setFromString(bad), ConversionError) << bad;
    EXPECT_EQ(read, before) << bad;
  }

  tFrameTimeStamp cleared = stamp;
  cleared.initialize();
  EXPECT_EQ(cleared, tFrameTimeStamp{});
  EXPECT_EQ(cleared.asFullString(), "1970-01-01 00:00:00.000000000");
}

}  // namespace
}  // namespace vvd
