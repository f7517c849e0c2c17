/*
 * Checks that the strict integer readers take a text only if all of it is one number that fits the
 * width, and throw ConversionError otherwise.
 */
#include "base/strict_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/errors.h"

namespace vvd {
namespace {

TEST(StrictNumber, TakesTheLenientFormsWhenTheWholeTextIsTheNumber) {
  struct Case { const char* text; std::int32_t value; };
  // Hex may fill all 32 bits, so "$FFFFFFFF" is the pattern of -1, while a decimal must fit the
  // signed range.
  const Case cases[] = {
      {"0", 0}, {"80", 80}, {"  7", 7}, {"+12", 12}, {"-12", -12}, {"$ff", 255},
      {"0x10", 16}, {"X1F", 31}, {"007", 7}, {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrictToInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(StrictNumber, RefusesEverythingElseWithAConversionErrorNamingTheText) {
  // Leading blanks pass but a trailing one does not; "$1FFFFFFFF" needs 33 bits.
  const char* const refused[] = {"", " ", "abc", "80abc", "7 ", "1.5", "0x", "$", "+", "- 1",
                                 "2147483648", "-2147483649", "$1FFFFFFFF", "12 34"};
  for (const char* text : refused) {
    try {
      StrictToInt32(text);
      ADD_FAILURE() << '"' << text << "\" was taken";
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(StrictNumber, SixtyFourBitReadingKeepsItsWholeRange) {
  // INT64_MAX itself is taken; one more, 9223372036854775808, must throw instead of wrapping to a
  // negative value.
  EXPECT_EQ(StrictToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrictToInt64("70000"), 70000);
  EXPECT_THROW(StrictToInt64("9223372036854775808"), ConversionError);
  EXPECT_THROW(StrictToInt64("1e3"), ConversionError);
}

}  // namespace
}  // namespace vvd
