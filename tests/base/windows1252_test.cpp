/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 in both directions: bytes come back
 * unchanged, while text without a matching byte turns into question marks.
 */
#include "base/windows1252.h"

#include <gtest/gtest.h>

#include <string>

namespace vvd {
namespace {

TEST(Windows1252, ConvertsEachByteToItsCharacterAndBack) {
  struct Case { std::string bytes; std::string utf8; };
  const Case cases[] = {
      {"plain ASCII, 0-9", "plain ASCII, 0-9"},
      {"\xE9\x80", "\xC3\xA9\xE2\x82\xAC"},      // é €
      {"\x8A\x9F\xA0\xFF", "\xC5\xA0\xC5\xB8\xC2\xA0\xC3\xBF"},  // Š Ÿ nbsp ÿ
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Windows1252ToUTF8(c.bytes), c.utf8);
    EXPECT_EQ(UTF8ToWindows1252(c.utf8), c.bytes);
  }
}

// Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D, yet these must come back
// too.
TEST(Windows1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_EQ(UTF8ToWindows1252(Windows1252ToUTF8(all)), all);
}

TEST(Windows1252, CharactersOutsideThePageAndMalformedTextBecomeQuestionMarks) {
  struct Case { std::string utf8; std::string bytes; };
  // A well-formed character gives one question mark whatever its length, a broken sequence one for
  // each bad byte: E2 82 before "a" gives two, and the "a" is kept.
  const Case cases[] = {
      {"\xE2\x86\x92", "?"},                 // → has no byte
      {"\xF0\x9F\x98\x80x", "?x"},           // an emoji, then x
      {"\xC3", "?"},                         // cut sequence
      {"\xC0\xAF", "??"},                    // overlong "/"
      {"\xFF" "a", "?a"},                    // no lead byte
      {"\xE2\x82" "a", "??a"},               // sequence broken by "a"
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8ToWindows1252(c.utf8), c.bytes);
}

}  // namespace
}  // namespace vvd
