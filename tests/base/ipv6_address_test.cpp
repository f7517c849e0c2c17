/*
 * Checks how IPv6 addresses, address pairs and address lists turn into text and back, compare,
 * classify themselves and take random values. Two helpers build the inputs: one goes through the
 * text parser, the other writes the words directly, so parsing and printing can be checked against
 * values that don't depend on them. Most tests walk a table of inputs and expected results and
 * name the failing input in the message. Some tests reuse one object from step to step, so their
 * statements depend on the order in which they stand.
 */
#include "base/ipv6_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/errors.h"
#include "base/random.h"

namespace vvd {
namespace {

// Takes the prefix as a separate argument because the parser behind it refuses slashed text such
// as "fe80::1/64". Refused text raises an IOError, which ends the calling test unless it is caught
// there. The default of 64 matters wherever whole addresses are compared, since equality includes
// the prefix.
tIPv6Address V6(const char* text, std::uint8_t prefix = 64) {
  tIPv6Address address;
  address.setValueFromString(text, prefix);
  return address;
}

// Sets the fields directly and checks nothing, so it also serves for expected values that must not
// come from the parser.
tIPv6Address Words(tIPv6AddressWordStruct words, std::uint8_t prefix = 64) {
  tIPv6Address address;
  address.ValueAsWordStruct = words;
  address.MaskBitCount = prefix;
  return address;
}

TEST(IPv6Text, AcceptSet) {
  struct Case { const char* text; bool valid; };
  const Case cases[] = {
      {"fe80::1", true},
      {"::", true},
      {"::1", true},
      {"1::", true},
      {"::ffff:1.2.3.4", true},
      {"2001:db8:0:0:1:0:0:1", true},
      {"2001:DB8:0:0:1:0:0:ABCD", true},
      {"1:2:3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:1.2.3.4", true},
      {"::1.2.3.4", true},
      {"1:2:3:4:5::1.2.3.4", true},        // with a dotted tail "::" may stand for one word
      {"::2:3:4:5:6:1.2.3.4", true},
      {":1::2", false},
      {"1:2", false},
      {"1::2::3", false},
      {"1:::2", false},                    // ":::" counts as two "::"
      {"12345::1", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"fe80::1/64", false},
      {"1.2.3.4", false},
      {"1:2:3:4:5:6:7::8", false},         // nine groups
      {"1:2:3:4:5:6:7::", false},          // "::" for a single word is refused without a tail
      {"::2:3:4:5:6:7:8", false},
      {"1::2:3:4:5:6:1.2.3.4", false},     // eight fields with the tail
      {"fe80::01.2.3.4", false},           // the tail must pass the IPv4 check
      {"1:2:3:4:5:1.2.3.4", false},        // too few words before the tail
      {"1:2:3:4:5:6:7:1.2.3.4", false},
      {"::ffff:1.2.3", false},
      {"1.2::3", false},                   // "." before the last ":"
      {"1.2.3.4::", false},
      {"", false},
      {":", false},
      {"1", false},
      {"1:", false},
      {":1", false},
      {"::g", false},
      {" ::1", false},
      {"::1 ", false},
      {"1:2:3:4:5:6:7:8:", false},
      {".::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIPv6Text(c.text), c.valid) << c.text;
}

TEST(IPv6Text, Expansion) {
  struct Case { const char* text; const char* expanded; };
  const Case cases[] = {
      {"fe80::1", "fe80:0:0:0:0:0:0:1"},
      {"::1", "0:0:0:0:0:0:0:1"},
      {"1::", "1:0:0:0:0:0:0:0"},
      {"a:b::c:d", "a:b:0:0:0:0:c:d"},
      {"::", "0:0:0:0:0:0:0:0"},
      {"::ffff:1.2.3.4", "0:0:0:0:0:ffff:1.2.3.4"},
      {"::1.2.3.4", "0:0:0:0:0:0:1.2.3.4"},
      {"1::1.2.3.4", "1:0:0:0:0:0:1.2.3.4"},
      {"1:2:3:4:5::1.2.3.4", "1:2:3:4:5:0:1.2.3.4"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::8", "1:2:3:4:5:6:7:8"},  // nothing left to insert
      {"abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandIPv6Text(c.text), c.expanded) << c.text;
}

// The longest run of at least two zero words becomes "::", and the leftmost wins a tie. Leaving
// single zeros alone keeps printing and checking in step: shortening the last word of
// 1:2:3:4:5:6:7:0 would give "1:2:3:4:5:6:7::", which IsIPv6Text refuses.
TEST(IPv6Text, Compression) {
  struct Case { tIPv6AddressWordStruct words; const char* compressed; };
  const Case cases[] = {
      {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},  // first of two equal runs
      {{0, 1, 0, 1, 0, 1, 0, 1}, "0:1:0:1:0:1:0:1"},            // single zero words stay
      {{1, 0, 0, 1, 0, 0, 0, 0}, "1:0:0:1::"},                  // the longer run wins
      {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
      {{0xfe80, 0, 0, 0, 0, 0, 0, 1}, "fe80::1"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{1, 2, 0, 0, 0, 0, 3, 4}, "1:2::3:4"},
      {{1, 0, 2, 3, 4, 5, 6, 7}, "1:0:2:3:4:5:6:7"},
      {{0, 0, 1, 2, 3, 4, 5, 6}, "::1:2:3:4:5:6"},
      {{1, 2, 3, 4, 5, 6, 0, 0}, "1:2:3:4:5:6::"},
      {{0xFFFF, 0xABC, 0xF0, 0xF, 0x1000, 0, 0, 0}, "ffff:abc:f0:f:1000::"},
  };
  // Each row is checked three ways: the words print as the expected text, the validator accepts
  // that text, and parsing it gives the same words back.
  for (const auto& c : cases) {
    const tIPv6Address a = Words(c.words);
    EXPECT_EQ(a.ValueAsString(), c.compressed);
    EXPECT_TRUE(IsIPv6Text(c.compressed)) << c.compressed;
    EXPECT_EQ(V6(c.compressed).ValueAsWordStruct, c.words) << c.compressed;
  }
  EXPECT_EQ(IPv6WordToText(0), "0");
  EXPECT_EQ(IPv6WordToText(0xF), "f");
  EXPECT_EQ(IPv6WordToText(0x0DB8), "db8");
  EXPECT_EQ(IPv6WordToText(0xFFFF), "ffff");
}

TEST(IPv6Text, RandomWordsRoundTripThroughTexts) {
  SeedRandom(12345);
  for (int i = 0; i < 5000; ++i) {
    tIPv6AddressWordStruct words;
    for (auto& w : words) {
      // Plenty of zero words so that runs of every length and place occur.
      const auto kind = RandomInRange(0, 3);
      // Kinds 0 and 1 both yield zero, kind 2 a single hex digit and kind 3 a value from the full
      // word range, so leading zeros to be dropped also occur.
      w = kind < 2 ? 0 : static_cast<std::uint16_t>(RandomInRange(0, kind == 2 ? 0xF : 0xFFFF));
    }
    // Draws the prefix as well, which is why the parsing steps below must be handed a.MaskBitCount
    // before whole addresses can be equal.
    const tIPv6Address a = Words(words, static_cast<std::uint8_t>(RandomInRange(0, 128)));
    const std::string compressed = a.ValueAsString();
    const std::string expanded = a.getExpandedValue();
    ASSERT_TRUE(IsIPv6Text(compressed)) << compressed;
    ASSERT_TRUE(IsIPv6Text(expanded)) << expanded;
    ASSERT_EQ(ExpandIPv6Text(compressed), expanded);
    ASSERT_EQ(V6(compressed.c_str(), a.MaskBitCount), a) << compressed;
    ASSERT_EQ(V6(expanded.c_str(), a.MaskBitCount), a) << expanded;
    // A run of zeros shortened without dropping a neighbouring separator would show up as three
    // colons.
    ASSERT_EQ(compressed.find(":::"), std::string::npos);
    // Only the words are compared here, because the helper falls back to prefix 64 while the
    // address carries a random one.
    ASSERT_EQ(V6(a.getIPv4NotationValue().c_str()).ValueAsWordStruct, words) << a.getIPv4NotationValue();
  }
}

TEST(IPv6Address, TextsAndKeys) {
  EXPECT_EQ(V6("::1").DictionaryKey(), "0:0:0:0:0:0:0:1");
  EXPECT_EQ(V6("::").DictionaryKey(), "0:0:0:0:0:0:0:0");
  EXPECT_EQ(V6("2001:DB8::1", 48).DictionaryKey(), "2001:db8:0:0:0:0:0:1");
  EXPECT_EQ(V6("2001:db8::", 48).ValueAsSlashedNotationString(), "2001:db8::/48");
  EXPECT_EQ(V6("::ffff:192.168.0.1").getIPv4NotationValue(), "0:0:0:0:0:ffff:192.168.0.1");
  // The dotted form is accepted on input but not kept: 192.168 becomes 0xc0a8 and 0.1 becomes
  // 0x0001, so the plain text ends in "c0a8:1".
  EXPECT_EQ(V6("::ffff:192.168.0.1").ValueAsString(), "::ffff:c0a8:1");
}

TEST(IPv6Address, SettersFromTexts) {
  const tIPv6Address a = V6("1:2:3:4:5:6:7:8", 48);
  EXPECT_EQ(a.ValueAsWordStruct, (tIPv6AddressWordStruct{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(a.MaskBitCount, 48);
  EXPECT_EQ(V6("::ffff:10.0.0.1").ValueAsWordStruct, (tIPv6AddressWordStruct{0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0001}));
  EXPECT_EQ(V6("1::1.2.3.4").ValueAsWordStruct, (tIPv6AddressWordStruct{1, 0, 0, 0, 0, 0, 0x0102, 0x0304}));

  // Works on a copy so that the original can prove a refused text changes neither the words nor
  // the prefix.
  tIPv6Address b = a;
  try {
    b.setValueFromString("fe80::1/64", 64);
    ADD_FAILURE() << "no exception";
  } catch (const IOError& e) {
    EXPECT_STREQ(e.what(), "Error: Invalid IPv6 address format detected.");
  }
  EXPECT_EQ(b, a);  // unchanged

  b.setValueFromStringWithMask("fe80::/10");
  EXPECT_EQ(b.ValueAsSlashedNotationString(), "fe80::/10");
  // The mask is read leniently: digits count up to the first other character, so "64x" gives 64,
  // and an empty mask gives 0. Only the address part and the presence of the slash are enforced.
  b.setValueFromStringWithMask("fe80::/64x");
  EXPECT_EQ(b.MaskBitCount, 64);
  b.setValueFromStringWithMask("fe80::/");
  EXPECT_EQ(b.MaskBitCount, 0);
  b.setValueFromStringWithMask("fe80::/300");
  // 300 does not fit into 8 bits, so 300 - 256 = 44 remains. The later check for 44 relies on this
  // step.
  EXPECT_EQ(b.MaskBitCount, 44);  // cut to 8 bits
  try {
    b.setValueFromStringWithMask("fe80::1");
    ADD_FAILURE() << "no exception";
  } catch (const IOError& e) {
    EXPECT_STREQ(e.what(), "Error: Invalid IPv6 address slashed notation format detected.");
  }
  EXPECT_THROW(b.setValueFromStringWithMask("fe80::g/64"), IOError);

  // Bytes are in network order, high byte first: 0x20, 0x01 form the word 0x2001.
  const tIPv6AddressByteStruct bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
  b.SetValueFromByteStruct(bytes);
  EXPECT_EQ(b.ValueAsString(), "2001:db8::1234:5678");
  // The 44 dates from the "/300" step, so this also shows that the two refused slashed texts in
  // between left the prefix alone.
  EXPECT_EQ(b.MaskBitCount, 44);  // unchanged
  EXPECT_EQ(b.ValueAsByteStruct(), bytes);
}

// The target starts as all ones, so every bit that was not copied stands out. With prefix 56,
// three words are copied whole and the fourth takes only its top 8 bits: 0x4444 over 0xFFFF gives
// 0x44FF. With prefix 3, the top bits 000 of 0x1111 leave 0x1FFF, and with 127 the last bit stays
// 1, turning 0x8888 into 0x8889.
TEST(IPv6Address, CopyPrefixFrom) {
  const tIPv6Address source = Words({0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888});
  struct Case { int prefix; tIPv6AddressWordStruct words; std::uint8_t recorded; };
  const Case cases[] = {
      {56, {0x1111, 0x2222, 0x3333, 0x44FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 56},
      {0, {0x1111, 0x2222, 0x3333, 0x4444, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0},  // 64 bits, records 0
      {16, {0x1111, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 16},
      {3, {0x1FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 3},
      {127, {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8889}, 127},
      {128, {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888}, 128},
  };
  for (const auto& c : cases) {
    // The starting prefix 99 occurs in no expected result, so a prefix that was not recorded is
    // noticed.
    tIPv6Address target = Words({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 99);
    target.CopyPrefixFrom(source, c.prefix);
    EXPECT_EQ(target.ValueAsWordStruct, c.words) << c.prefix;
    EXPECT_EQ(target.MaskBitCount, c.recorded) << c.prefix;
  }
  // Negative lengths are refused with the same message as those above 128, and before anything is
  // written to the target.
  for (int bad : {129, 255, -1}) {
    tIPv6Address target = Words({9, 9, 9, 9, 9, 9, 9, 9}, 99);
    try {
      target.CopyPrefixFrom(source, bad);
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Error: Prefix length exceeds 128 bits (tIPv6Address.CopyPrefixFrom)");
    }
    EXPECT_EQ(target, Words({9, 9, 9, 9, 9, 9, 9, 9}, 99)) << bad;  // nothing changed
  }
}

// The upper 64 bits come from the given prefix address and the lower ones from the MAC: ff:fe goes
// between its third and fourth byte and bit 0x02 of the first byte is flipped. So
// 00:1a:2b:3c:4d:5e becomes 021a:2bff:fe3c:4d5e, and getEUI64BaseMAC reverses both steps. The old
// prefix 17 is replaced by 64.
TEST(IPv6Address, MACDerivedAddresses) {
  tMACAddress mac;
  mac.RangeBytes = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  tIPv6Address a = V6("2001:db8::1", 17);
  a.setValueFromMAC(V6("fe80::"), mac);
  EXPECT_EQ(a.ValueAsString(), "fe80::21a:2bff:fe3c:4d5e");
  EXPECT_EQ(a.MaskBitCount, 64);
  EXPECT_TRUE(a.IsEUI64Address());
  EXPECT_EQ(a.getEUI64BaseMAC(), mac);
  EXPECT_FALSE(V6("fe80::21a:2bff:fe3c:4d5e").getEUI64BaseMAC() != mac);
  // The marker bytes must stand in the order ff, fe; here they are swapped.
  EXPECT_FALSE(V6("fe80::21a:2bfe:ff3c:4d5e").IsEUI64Address());

  // Only the low 24 bits of the address survive: 2345:6789 gives 45:67:89, placed behind
  // ff02::1:ff. The result has prefix 64 whatever the source had, here 48.
  const tIPv6Address solicited = V6("2001:db8::1:2345:6789", 48).getSolicitedNodeAddress();
  EXPECT_EQ(solicited.ValueAsString(), "ff02::1:ff45:6789");
  EXPECT_EQ(solicited.MaskBitCount, 64);
  EXPECT_TRUE(solicited.isSolicitedNodeMCast());
  // The multicast MAC is 33:33 followed by the last four bytes of the address, FF:45:67:89.
  EXPECT_EQ(solicited.getMCastBaseMAC().DictionaryKey(), "33:33:FF:45:67:89");
  EXPECT_FALSE(V6("ff02::1:fe45:6789").isSolicitedNodeMCast());
  EXPECT_FALSE(V6("ff02::2:ff45:6789").isSolicitedNodeMCast());
}

TEST(IPv6Address, Classification) {
  // Link-local is judged more narrowly than by fe80::/10: fe81::1 lies in that range but is
  // refused, and so is an address with a nonzero second word.
  EXPECT_TRUE(V6("fe80::1").IsLinkLocalAddress());
  EXPECT_FALSE(V6("fe80:1::1").IsLinkLocalAddress());
  EXPECT_FALSE(V6("fe81::1").IsLinkLocalAddress());
  EXPECT_TRUE(V6("::1").IsLocalHost());
  EXPECT_FALSE(V6("::1:0").IsLocalHost());
  EXPECT_TRUE(V6("::").IsUnspecifiedAddress());
  // An all-zero address is undefined whatever its prefix, as the next line shows with 0.
  EXPECT_TRUE(V6("::").isUndefined());
  EXPECT_TRUE(V6("::", 0).isUndefined());
  EXPECT_TRUE(V6("ff00::").IsMulticast());
  EXPECT_FALSE(V6("feff::").IsMulticast());
  EXPECT_TRUE(V6("2001:db8:1::").IsDocumentationAddress());
  EXPECT_FALSE(V6("2001:db9::").IsDocumentationAddress());
  EXPECT_TRUE(V6("ff12::1").IsTemporaryMCast());
  EXPECT_FALSE(V6("ff02::1").IsTemporaryMCast());

  // The scope is the low four bits of the first word and the flag bits beside it are ignored: ff1d
  // has scope d, although its flag digit is 1.
  struct Scope { const char* text; IPv6MulticastScope scope; };
  const Scope scopes[] = {{"ff00::", msReserved},          {"ff01::", msInterfaceLocal}, {"ff02::", msLinkLocal},
                          {"ff03::", msReserved},          {"ff04::", msAdminLocal},     {"ff05::", msSiteLocal},
                          {"ff06::", msNotAssigned},       {"ff08::", msOrganizationLocal},
                          {"ff0e::", msGlobal},            {"ff0f::", msReserved},       {"ff1d::", msNotAssigned}};
  for (const auto& s : scopes) EXPECT_EQ(V6(s.text).getMulticastScope(), s.scope) << s.text;

  // The three answers are independent of each other: "::" is legal at both ends without being
  // common, while "::1" is common but legal at neither end.
  struct Case { const char* text; bool common, legalSource, legalDestination; };
  const Case cases[] = {
      {"2001:db8::1", true, true, true},
      {"::", false, true, true},
      {"::1", true, false, false},
      {"ff02::1", false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V6(c.text).isCommon(), c.common) << c.text;
    EXPECT_EQ(V6(c.text).IsLegalSource(), c.legalSource) << c.text;
    EXPECT_EQ(V6(c.text).IsLegalDestination(), c.legalDestination) << c.text;
  }
}

// Whole zero words at the end count 16 each. The word before them adds its trailing zeros only if
// it is an unbroken run of ones from the top: 0xff00 adds 8 to 64 and gives 72, while 0xdb8 adds
// nothing to 96. IsPrefixInformation holds where this count equals the stored prefix and is at
// most 64.
TEST(IPv6Address, EmptyHostBitsAndPrefixInformation) {
  struct Case { const char* text; std::uint8_t prefix; int emptyBits; bool prefixInformation; };
  const Case cases[] = {
      {"::", 64, 128, false},
      {"2001:db8::", 32, 96, false},                // 0xdb8 is no run of ones
      {"ffff:ffff:ffff:ff00::", 64, 72, false},
      {"ffff:ffff:ffff:ffff::", 64, 64, true},
      {"ffff:ffff:ffff:fffe::", 64, 65, false},
      {"ffff:ffff:ffff:8000::", 49, 79, false},
      {"ffff:ffff:ffff:c000::", 64, 78, false},
      {"ffff:ffff:ffff:ffff:8000::", 49, 63, false},
      {"ffff:ffff:ffff:ffff:8000::", 63, 63, true},
      {"::8000", 15, 15, true},
      {"::1", 0, 0, true},
      {"fe80::", 112, 112, false},                  // at most 64
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V6(c.text, c.prefix).getEmptyHostBitCount(), c.emptyBits) << c.text;
    EXPECT_EQ(V6(c.text, c.prefix).IsPrefixInformation(), c.prefixInformation) << c.text;
  }
}

// The address is cut to the subnet's prefix and then compared with the whole subnet address, so a
// subnet with bits set behind its prefix matches nothing. For /56 the word 0x0002 keeps only its
// high byte, which is 0, and matches 2001:db8:1:0::.
TEST(IPv6Address, Subnets) {
  EXPECT_TRUE(V6("2001:db8:1:2::5").BelongsToSubnet(V6("2001:db8::", 32)));
  EXPECT_FALSE(V6("2001:db9:1:2::5").BelongsToSubnet(V6("2001:db8::", 32)));
  EXPECT_FALSE(V6("2001:db8:1:2::5").BelongsToSubnet(V6("2001:db8::1", 32)));  // bits behind the prefix
  EXPECT_TRUE(V6("2001:db8:1:2::5").BelongsToSubnet(V6("2001:db8:1:2::", 64)));
  EXPECT_TRUE(V6("2001:db8:1:2::5").BelongsToSubnet(V6("2001:db8:1:2::5", 128)));
  EXPECT_TRUE(V6("2001:db8:1:2::5").BelongsToSubnet(V6("2001:db8:1:0::", 56)));
  EXPECT_FALSE(V6("2001:db8:1:2::5").BelongsToSubnet(V6("2001:db8:1:2::", 200)));  // no such subnet
}

// The operators look at the prefix only for equality. With the same words and different prefixes,
// > holds in both directions and < in neither, so > gives no usable sort order.
// CompareIPv6Addresses does order such addresses, by prefix.
TEST(IPv6Address, OperatorsKeepTheirRules) {
  const tIPv6Address p64 = V6("2001:db8::", 64), p48 = V6("2001:db8::", 48);
  EXPECT_FALSE(p64 == p48);
  EXPECT_TRUE(p64 != p48);
  EXPECT_TRUE(p64 > p48);
  EXPECT_TRUE(p48 > p64);
  EXPECT_FALSE(p64 < p48);
  EXPECT_FALSE(p48 < p64);
  EXPECT_TRUE(p64 >= p48);
  EXPECT_FALSE(p64 <= p48);

  const tIPv6Address low = V6("1:2::"), high = V6("1:3::", 16);
  EXPECT_TRUE(low < high);
  EXPECT_TRUE(high > low);
  EXPECT_TRUE(low <= high);
  EXPECT_FALSE(low >= high);
  // Words are compared from the left: the seventh word, 0 against 1, decides before the larger
  // last word is looked at.
  EXPECT_TRUE(V6("::ffff") < V6("::1:0"));
  EXPECT_TRUE(V6("::8") > V6("::7"));  // the last word decides

  EXPECT_EQ(CompareIPv6Addresses(p48, p64), -1);
  EXPECT_EQ(CompareIPv6Addresses(p64, p48), 1);
  EXPECT_EQ(CompareIPv6Addresses(p64, p64), 0);
  // The words take precedence over the prefix: low sorts first although its prefix 64 is larger
  // than 16.
  EXPECT_EQ(CompareIPv6Addresses(low, high), -1);
}

// A pair is written as source=destination, and the flag of initialize tells whether both sides
// carry a slashed mask. Without masks the prefix becomes 64.
TEST(IPv6AddressPair, KeysAndTexts) {
  tIPv6AddressPair pair;
  pair.initialize("fe80::2=fe80::1", false);
  EXPECT_EQ(pair.Source.MaskBitCount, 64);
  EXPECT_EQ(pair.ValueAsString(false), "fe80::2 - fe80::1");
  EXPECT_EQ(pair.getExpandedValue(true), "fe80:0:0:0:0:0:0:2-fe80:0:0:0:0:0:0:1");
  // The key puts the lower address first, so both directions of a conversation share one key,
  // while the texts keep the direction.
  EXPECT_EQ(pair.DictionaryKey(), "fe80:0:0:0:0:0:0:1-fe80:0:0:0:0:0:0:2");
  tIPv6AddressPair other = pair;
  other.swap();
  // Equality ignores the direction, but < and > do not: the same two pairs are equal and yet
  // ordered by the checks below.
  EXPECT_TRUE(other == pair);
  EXPECT_EQ(other.DictionaryKey(), pair.DictionaryKey());
  EXPECT_TRUE(pair > other);
  EXPECT_TRUE(other < pair);
  pair.normalize();
  EXPECT_EQ(pair.ValueAsString(true), "fe80::1-fe80::2");

  pair.initialize("2001:db8::/32=fe80::/10", true);
  EXPECT_EQ(pair.ValueAsString(true), "2001:db8::-fe80::");
  EXPECT_EQ(pair.Source.MaskBitCount, 32);
  EXPECT_EQ(pair.Destination.MaskBitCount, 10);
  // With the flag set, each side needs its own mask; here the source lacks one.
  EXPECT_THROW(pair.initialize("2001:db8::=fe80::/10", true), IOError);
  EXPECT_THROW(pair.initialize("2001:db8::=nonsense", false), IOError);
  pair.initialize();
  EXPECT_TRUE(pair.isUndefined());
  EXPECT_EQ(pair.Source, V6("::"));
}

TEST(IPv6SimpleAddressList, CountsFromOne) {
  tIPv6SimpleAddressList list;
  list.Add(V6("::1"));
  list.Add(V6("fe80::1", 10));
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.GetEntry(2), V6("fe80::1", 10));
  // An index outside 1 to count(), including 0 and negative ones, yields "::" with prefix 64
  // instead of an exception.
  for (int index : {0, 3, -5}) EXPECT_EQ(list.GetEntry(index), V6("::"));
  // Copying replaces the content, so an empty source empties the list.
  list.copyFrom({});
  EXPECT_EQ(list.count(), 0);
}

TEST(IPv6Address, RandomAddressesKeepToTheirRanges) {
  SeedRandom(99);
  tIPv6Address a;
  for (int i = 0; i < 2000; ++i) {
    // Spoils the prefix before each draw, so that the 64 checked below must have been set by
    // initialize.
    a.MaskBitCount = 3;
    a.initialize(true, iprsPrivate);
    ASSERT_EQ(a.MaskBitCount, 64);
    ASSERT_GE(a.ValueAsWordStruct[0], 0xFC00);
    ASSERT_LE(a.ValueAsWordStruct[0], 0xFDFF);
  }
  int uniqueLocal = 0, global = 0;
  for (int i = 0; i < 2000; ++i) {
    // The full range draws from two blocks, fc00::/7 (first word FC00 to FDFF) and 2000::/3 (2000
    // to 3FFF); any other first word ends the test.
    a.initialize(true, iprsAll);
    ASSERT_EQ(a.MaskBitCount, 64);
    const std::uint16_t first = a.ValueAsWordStruct[0];
    if (first >= 0xFC00 && first <= 0xFDFF)
      ++uniqueLocal;
    else if (first >= 0x2000 && first <= 0x3FFF)
      ++global;
    else
      FAIL() << a.ValueAsString();
  }
  // An even split of 2000 draws gives about 1000 each with a standard deviation near 22, so 800
  // leaves ample room for chance.
  EXPECT_GT(uniqueLocal, 800);
  EXPECT_GT(global, 800);

  const tIPv6Address prefix = V6("2001:db8:aaaa:bbbb:1:2:3:4", 48);
  // The first four words are kept whole although the given prefix is 48, so bbbb, which lies
  // behind bit 48, survives too. The resulting prefix is 64, not 48.
  a.initialize(prefix, true);
  EXPECT_EQ(a.MaskBitCount, 64);
  EXPECT_TRUE(std::equal(a.ValueAsWordStruct.begin(), a.ValueAsWordStruct.begin() + 4, prefix.ValueAsWordStruct.begin()));
  a.initialize();
  EXPECT_EQ(a, V6("::"));
}

}  // namespace
}  // namespace vvd
