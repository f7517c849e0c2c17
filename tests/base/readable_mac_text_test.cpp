// The MAC-address check of the settings forms: every text it passes is read by
// tMACAddress::setfromString(text, ":") into exactly the address written, and it refuses the
// texts that reading would turn into another address.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/mac_address.h"
#include "base/text_checks.h"

namespace vvd {
namespace {

using Bytes = std::array<std::uint8_t, 6>;

TEST(ReadableMACText, PassesExactlyTheFormsThatReadBackAsWritten) {
  struct Case {
    const char* text;
    Bytes bytes;  // what the text means when it passes
  };
  const Case readable[] = {
      {"00:00:00:00:00:00", {0, 0, 0, 0, 0, 0}},
      {"00:11:22:33:44:55", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"0:1:2:3:4:5", {0, 1, 2, 3, 4, 5}},
      {"aB:cD:eF:0a:F:9", {0xab, 0xcd, 0xef, 0x0a, 0x0f, 0x09}},
      {"001122334455", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"FFfe0D0c0B0a", {0xff, 0xfe, 0x0d, 0x0c, 0x0b, 0x0a}},
  };
  for (const Case& c : readable) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(IsReadableMACText(c.text));
    tMACAddress address;
    address.setfromString(c.text, ":");
    EXPECT_EQ(address.RangeBytes, c.bytes);
  }
}

TEST(ReadableMACText, RefusesTextsThatReadAsAnotherAddress) {
  const char* const unreadable[] = {
      "0102:0304:0506",        // three groups of four: read as 02:04:06:00:00:00
      "00-11-22-33-44-55",     // no ":": read pairwise as "00", "-1", "1-", ...
      "00:11:22:33:44",        // a group missing
      "00:11:22:33:44:55:66",  // a group too many
      "00:11:22:33:44:",       // the last group empty
      ":00:11:22:33:44",       // the first group empty
      "00::11:22:33:44",       // a group empty inside
      "000:11:22:33:44:55",    // three digits: read as its low byte
      "00:11:22:33:44:5g",     // not hexadecimal
      "00:11:22:33:44: 5",     // blanks are trimmed by the reading, not written by users
      " 001122334455",
      "00112233445",           // eleven digits
      "0011223344556",         // thirteen digits
      "0x1122334455",
      "00.11.22.33.44.55",
      "",
      ":",
      ":::::",
  };
  for (const char* text : unreadable) EXPECT_FALSE(IsReadableMACText(text)) << text;
}

}  // namespace
}  // namespace vvd
