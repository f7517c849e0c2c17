/*
 * Checks number reading that takes the longest usable start of a text and gives a result for bad
 * input instead of an error. The first test runs one table through the detailed reader, which also
 * reports the characters consumed, and through the two short forms that return the bare value. The
 * second probes the ends of the 64-bit and 32-bit ranges, and the third a hexadecimal reader that
 * accepts neither blanks, sign nor prefix.
 */
#include "base/lenient_number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vvd {
namespace {

TEST(LenientNumber, ReadsUpToTheFirstMisfit) {
  struct Case { const char* text; std::int64_t value; std::size_t consumed; };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"24", 24, 2},
      {"24x", 24, 2},
      {"  7 ", 7, 3},
      {"\t+12", 12, 4},
      {"-12", -12, 3},
      {"- 12", 0, 0},
      {"+", 0, 0},
      {"$1G", 1, 2},
      {"$ff", 255, 3},
      {"0x1f", 31, 4},
      {"0X1F", 31, 4},
      {"x10", 16, 3},
      {"X10", 16, 3},
      {"-$10", -16, 4},
      {"0x", 0, 0},
      {"$", 0, 0},
      {"0", 0, 1},
      {"007", 7, 3},
      {"1.5", 1, 1},
      {"12 34", 12, 2},
  };
  for (const auto& c : cases) {
    const LenientReading r = ReadLenientInt64(c.text);
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(r.consumed, c.consumed) << '"' << c.text << '"';
    // Blanks, a sign or a prefix count as consumed once a digit follows: "\t+12" consumes 4, while
    // "- 12" and "0x" consume 0.
    EXPECT_EQ(r.hasDigits, c.consumed != 0) << '"' << c.text << '"';
    EXPECT_EQ(LenientToInt64(c.text), c.value);
    EXPECT_EQ(LenientToInt(c.text), static_cast<std::int32_t>(c.value));
  }
}

TEST(LenientNumber, StopsBeforeLeavingTheRange) {
  // A digit that would overflow is a misfit: the value read before it stays.
  EXPECT_EQ(LenientToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(LenientToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(LenientToInt64("92233720368547758070"), INT64_MAX);
  // Eighteen nines fit; a nineteenth would pass 9223372036854775807, so it and the last one stay
  // unread.
  EXPECT_EQ(LenientToInt64("99999999999999999999"), 999999999999999999);
  EXPECT_EQ(LenientToInt("2147483647"), INT32_MAX);
  EXPECT_EQ(LenientToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(LenientToInt("99999999999"), 999999999);
  EXPECT_EQ(ReadLenientInt32("99999999999").consumed, 9u);
  // Hexadecimal fills the whole width and reads as two's complement.
  EXPECT_EQ(LenientToInt("$FFFFFFFF"), -1);
  EXPECT_EQ(LenientToInt("$80000000"), INT32_MIN);
  EXPECT_EQ(LenientToInt("$1FFFFFFFF"), 0x1FFFFFFF);
  EXPECT_EQ(LenientToInt64("$FFFFFFFFFFFFFFFF"), -1);
  // The sixteen digits give -1 and the sign then negates that to 1.
  EXPECT_EQ(LenientToInt64("-$FFFFFFFFFFFFFFFF"), 1);
  EXPECT_EQ(LenientToInt64("-$8000000000000000"), INT64_MIN);
  EXPECT_EQ(LenientToInt("-$80000000"), INT32_MIN);
}

TEST(LenientNumber, HexFieldsReadFromTheFirstCharacter) {
  EXPECT_EQ(LenientHexToUInt64("1a"), 0x1Au);
  EXPECT_EQ(LenientHexToUInt64("1G"), 1u);
  EXPECT_EQ(LenientHexToUInt64(""), 0u);
  EXPECT_EQ(LenientHexToUInt64(" 1"), 0u);
  EXPECT_EQ(LenientHexToUInt64("-1"), 0u);
  EXPECT_EQ(LenientHexToUInt64("0x12"), 0u);
  EXPECT_EQ(LenientHexToUInt64("FFFFFFFFFFFFFFFF1"), ~std::uint64_t{0});
}

}  // namespace
}  // namespace vvd
