/*
 * Checks the text forms, lenient reading, classification and ordering of hardware addresses, and
 * of address pairs with a VLAN id. A pair's key puts the two addresses in a fixed order, so both
 * directions of a conversation share one key. Equality ignores the direction too but also looks at
 * the VLAN id, while the ordering operators depend on the direction. Reading a text overwrites the
 * whole record, so values from an earlier read must not show through.
 */
#include "base/mac_address.h"

#include <gtest/gtest.h>

namespace vvd {
namespace {

// Bytes left out keep the zero of a new address. Pass six values at most, because the index is not
// checked.
tMACAddress Mac(std::initializer_list<int> bytes) {
  tMACAddress mac;
  std::size_t i = 0;
  for (int b : bytes) mac.RangeBytes[i++] = static_cast<std::uint8_t>(b);
  return mac;
}

TEST(MACAddress, TextsAndKey) {
  const tMACAddress mac = Mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  EXPECT_EQ(mac.DictionaryKey(), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(mac.asString(":", true), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(mac.asString("", false), "001A2B3C4D5E");
  EXPECT_EQ(mac.asString(" - ", false), "00 - 1A - 2B - 3C - 4D - 5E");
  EXPECT_EQ(tMACAddress{}.DictionaryKey(), "00:00:00:00:00:00");
}

TEST(MACAddress, ReadsTextsLeniently) {
  struct Case { const char* text; const char* separator; const char* key; };
  const Case cases[] = {
      {"00:1a:2B:3c:4d:5e", ":", "00:1A:2B:3C:4D:5E"},
      {"00-1a-2b-3c-4d-5e", "-", "00:1A:2B:3C:4D:5E"},
      {"1:2:3", ":", "01:02:03:00:00:00"},              // missing fields give 0
      {"1G:123:zz: 7 :-1:$5", ":", "01:23:00:07:00:00"}, // lenient fields, low byte kept
      {"001a2b3c4d5e", ":", "00:1A:2B:3C:4D:5E"},       // separator absent: twelve digits
      {"001a2b3c4d5e", "", "00:1A:2B:3C:4D:5E"},
      {"001a2b", "", "00:1A:2B:00:00:00"},               // short text: missing pairs give 0
      {"0G1a2b3c4d5e", "", "00:1A:2B:3C:4D:5E"},         // "0G" reads 0
      {"", ":", "00:00:00:00:00:00"},
  };
  for (const auto& c : cases) {
    // Starting from nines shows that fields missing in the text are written as 0 and not left as
    // they were.
    tMACAddress mac = Mac({9, 9, 9, 9, 9, 9});
    mac.setfromString(c.text, c.separator);
    EXPECT_EQ(mac.DictionaryKey(), c.key) << c.text;
  }
}

TEST(MACAddress, ClassificationAndOrder) {
  EXPECT_TRUE(Mac({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).isBroadcast());
  EXPECT_FALSE(Mac({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}).isBroadcast());
  EXPECT_TRUE(Mac({0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFF}).isMulticast());
  EXPECT_FALSE(Mac({0x01, 0x00, 0x5E, 0x80, 0x00, 0x00}).isMulticast());
  EXPECT_TRUE(Mac({0x33, 0x33, 0x00, 0x00, 0x00, 0x01}).isMulticast());
  EXPECT_FALSE(Mac({0x01, 0x80, 0xC2, 0x00, 0x00, 0x00}).isMulticast());  // other group address
  EXPECT_FALSE(Mac({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).isMulticast());

  // The second byte is larger in low, so these checks hold only if the first byte decides.
  const tMACAddress low = Mac({0x00, 0xFF, 0, 0, 0, 0}), high = Mac({0x01, 0x00, 0, 0, 0, 0});
  EXPECT_TRUE(low < high);
  EXPECT_TRUE(low <= high);
  EXPECT_TRUE(high > low);
  EXPECT_TRUE(high >= low);
  EXPECT_TRUE(low != high);
  EXPECT_EQ(CompareMACAddresses(low, high), -1);
  EXPECT_EQ(CompareMACAddresses(high, low), 1);
  EXPECT_EQ(CompareMACAddresses(low, low), 0);
}

TEST(MACAddressPair, KeyIgnoresDirectionAndVLAN) {
  tMACAddressPair a;
  a.Source = Mac({0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB});
  a.Destination = Mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  a.VLANID = 5;
  tMACAddressPair b = a;
  std::swap(b.Source, b.Destination);
  b.VLANID = 7;

  EXPECT_EQ(a.DictionaryKey(), "00:1a:2b:3c:4d:5e-66:77:88:99:aa:bb");
  EXPECT_EQ(b.DictionaryKey(), a.DictionaryKey());
  EXPECT_EQ(a.Source.DictionaryKey(), "66:77:88:99:AA:BB");  // the pair key does not change it
  EXPECT_FALSE(a == b);  // VLAN ids differ
  b.VLANID = 5;
  EXPECT_TRUE(a == b);   // same addresses in the other direction
  EXPECT_FALSE(a != b);
  // Ordering looks at the direction.
  EXPECT_TRUE(a > b);
  // With equal VLAN ids the sources decide, 00:1A against 66:77. Two pairs that compare equal can
  // therefore still be ordered, so equality must not be derived from < and >.
  EXPECT_TRUE(b < a);
  b.VLANID = 6;
  EXPECT_TRUE(b > a);    // VLAN id first

  EXPECT_EQ(a.asString(":", false), "66:77:88:99:AA:BB-00:1A:2B:3C:4D:5E");
  EXPECT_EQ(a.asString("", true), "66778899aabb-001a2b3c4d5e");
  // Unlike building the key, this reorders the record itself.
  a.normalize();
  EXPECT_EQ(a.asString(":", false), "00:1A:2B:3C:4D:5E-66:77:88:99:AA:BB");
}

TEST(MACAddressPair, ReadsReplacementLines) {
  tMACAddressPair pair;
  pair.VLANID = 3;
  pair.initialize("00-1a-2b-3c-4d-5e=66:77:88:99:aa:bb");
  EXPECT_EQ(pair.Source.DictionaryKey(), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(pair.Destination.DictionaryKey(), "66:77:88:99:AA:BB");
  EXPECT_EQ(pair.VLANID, 0);
  // The same record is read again, so the destination left by the first line has to be cleared.
  pair.initialize("001a2b3c4d5e");  // no "=": the destination is zero
  EXPECT_EQ(pair.Source.DictionaryKey(), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(pair.Destination, tMACAddress{});
}

}  // namespace
}  // namespace vvd
