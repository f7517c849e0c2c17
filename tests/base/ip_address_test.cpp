/*
 * Fixes the behaviour of IPv4 addresses with prefixes, of addresses that can be either IPv4 or
 * IPv6, and of the pairs and lists built from them. Texts are read through V4 and IP, and the
 * results are compared as values, as texts or as dictionary keys. Several rules here are uneven on
 * purpose of the checks: readers differ in strictness, and the operators treat the prefix
 * differently from one another. Sorting therefore goes through the compare functions. Tests with
 * random addresses set the seed first, so that a failure can be repeated.
 */
#include "base/ip_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/errors.h"
#include "base/random.h"

namespace vvd {
namespace {

// A text that cannot be read is reported as a failure but does not stop the test, so the caller
// goes on with the address the failed reading left behind.
tIPv4Address V4(const char* text, std::uint8_t prefix = 32) {
  tIPv4Address address;
  EXPECT_TRUE(address.setValueFromString(text, prefix)) << text;
  return address;
}

TEST(IPv4Text, CheckAndRead) {
  struct Case { const char* text; bool valid; std::uint32_t value; };
  const Case cases[] = {
      {"1.2.3.4", true, 0x01020304},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"1..2.3.4", true, 0x01020304},    // empty parts are dropped
      {".1.2.3.4", true, 0x01020304},
      {"1.2.3.4.", true, 0x01020304},
      {"1.2.3.256", false, 0x01020300},  // TextToIPv4 keeps the low byte
      {"01.2.3.4", false, 0x01020304},   // leading zero: refused, but readable
      {"1.02.003.4", false, 0x01020304},
      {"10.0.0.00", false, 0x0A000000},
      {"1.2.3.4.5", false, 0x01020304},  // the first four parts are read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPv4Text(c.text), c.valid) << c.text;
    EXPECT_EQ(TextToIPv4(c.text), c.value) << c.text;
  }
  for (const char* text : {"1.2.3", "", "99999999999", "1.2.3.4/24", " 1.2.3.4", "1.2.3.-4", "a.b.c.d",
                           "1.2.3.4444", "...."})
    EXPECT_FALSE(IsIPv4Text(text)) << text;

  EXPECT_EQ(TextToIPv4(""), 0u);
  // Too few parts raise RangeError and a part that is no 32-bit number raises ConversionError, so
  // a caller has to be ready for both. An empty text raises neither and gives 0.
  EXPECT_THROW(TextToIPv4("1.2.3"), RangeError);
  EXPECT_THROW(TextToIPv4("99999999999"), ConversionError);  // too large for 32 bits
  EXPECT_THROW(TextToIPv4("4294967295"), RangeError);        // fits, but one part only
  EXPECT_THROW(TextToIPv4("99999999999.1.2.3"), ConversionError);
  EXPECT_THROW(TextToIPv4("1.2.x.4"), ConversionError);
  // 257 is 0x101; shifted left by 24 bits, its upper bit falls out of the 32-bit value and 0x01
  // remains.
  EXPECT_EQ(TextToIPv4("257.1.2.3"), 0x01010203u);  // the first part is shifted, not masked
}

TEST(IPv4Text, Writing) {
  EXPECT_EQ(IPv4ToText(0xC0A80001), "192.168.0.1");
  EXPECT_EQ(IPv4ToText(0), "0.0.0.0");
  EXPECT_EQ(IPv4ToText(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(V4("10.0.0.0", 8).ValueAsCIDRString(), "10.0.0.0/8");
  // Addresses that differ only in prefix share a key, although == tells them apart.
  EXPECT_EQ(V4("10.1.2.3", 24).DictionaryKey(), "10.1.2.3");  // no prefix in the key
}

TEST(IPv4Mask, PrefixLengthsAndBitCounts) {
  struct Case { int prefix; std::uint32_t mask; };
  // Lengths above 32 act as 32 and negative ones as 0. Length 0 is a case of its own, because
  // shifting a 32-bit value by 32 is undefined in C++.
  const Case cases[] = {{0, 0}, {1, 0x80000000}, {24, 0xFFFFFF00}, {31, 0xFFFFFFFE}, {32, 0xFFFFFFFF},
                        {40, 0xFFFFFFFF}, {255, 0xFFFFFFFF}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(PrefixLengthToMask(c.prefix), c.mask) << c.prefix;
  EXPECT_EQ(CountMaskBits(0xFF00FF00), 16);  // contiguity is not tested
  EXPECT_EQ(CountMaskBits(0xFFFFFFFF), 32);

  tIPv4Address a = V4("10.1.2.3", 20);
  EXPECT_EQ(a.MaskAsString(), "255.255.240.0");
  EXPECT_EQ(a.LowestNetIP().ValueAsCIDRString(), "10.1.0.0/32");
  EXPECT_EQ(a.HighestNetIP().ValueAsCIDRString(), "10.1.15.255/32");
  EXPECT_EQ(a.NetWildCard().ValueAsCIDRString(), "0.0.15.255/32");
  a.setMaskFromLong(0xFF00FF00);
  // The setter counts the set bits, so a mask with gaps becomes the prefix 16 and its pattern is
  // lost.
  EXPECT_EQ(a.MaskBitCount, 16);
  a.setMaskFromString("255.255.255.0");
  EXPECT_EQ(a.MaskBitCount, 24);
  // The field can be set directly, and the network limits follow it at the next call.
  a.MaskBitCount = 32;
  EXPECT_EQ(a.LowestNetIP().ValueAsLong, a.ValueAsLong);
  a.MaskBitCount = 0;
  EXPECT_EQ(a.HighestNetIP().ValueAsLong, 0xFFFFFFFFu);
}

TEST(IPv4Address, SettersFromTexts) {
  tIPv4Address a = V4("1.2.3.4", 0);
  EXPECT_EQ(a.MaskBitCount, 0);  // kept even when 0
  // A failed reading does not keep the old value or the prefix passed in; the address becomes
  // undefined, which means value 0 with prefix 32.
  EXPECT_FALSE(a.setValueFromString("abc", 24));
  EXPECT_TRUE(a.isUndefined());

  struct Case { const char* text; const char* cidr; };
  // The prefix after the slash is read leniently: no digits give 0, trailing letters are ignored,
  // "$" starts a hexadecimal number, and 300 is cut to 300 - 256 = 44. An unreadable address
  // resets the whole object instead of throwing.
  const Case cases[] = {
      {"10.0.0.0/8", "10.0.0.0/8"},
      {"10.0.0.0/24x", "10.0.0.0/24"},  // lenient prefix
      {"10.0.0.0/", "10.0.0.0/0"},
      {"10.0.0.0/300", "10.0.0.0/44"},  // cut to 8 bits
      {"10.0.0.0/$10", "10.0.0.0/16"},
      {"bad/8", "0.0.0.0/32"},
  };
  for (const auto& c : cases) {
    a.setValueFromCIDRString(c.text);
    EXPECT_EQ(a.ValueAsCIDRString(), c.cidr) << c.text;
  }
  // Without a slash the call throws before it changes anything, unlike the "bad/8" case above,
  // which overwrites the old value.
  a = V4("1.2.3.4", 7);
  try {
    a.setValueFromCIDRString("10.0.0.0");
    ADD_FAILURE() << "no exception";
  } catch (const IOError& e) {
    EXPECT_STREQ(e.what(), "Error: Invalid IPv4 address CIDR format detected.");
  }
  EXPECT_EQ(a, V4("1.2.3.4", 7));  // unchanged
}

TEST(IPv4Address, ByteArrayRoundTrip) {
  tIPv4Address a = V4("192.168.1.2", 20);
  const tIPv4ByteArray bytes = a.ValueAsByteArray();
  // The bytes are in network order, the most significant first, whatever the order of the machine.
  EXPECT_EQ(bytes, (tIPv4ByteArray{192, 168, 1, 2}));
  tIPv4Address b;
  b.MaskBitCount = 9;
  b.setValueFromByteArray(bytes);
  EXPECT_EQ(b.ValueAsString(), "192.168.1.2");
  EXPECT_EQ(b.MaskBitCount, 9);  // prefix unchanged
}

TEST(IPv4Address, Subnets) {
  EXPECT_TRUE(V4("10.1.2.3", 8).BelongsToSubnet(V4("10.0.0.0", 8)));
  EXPECT_FALSE(V4("10.1.2.3", 8).BelongsToSubnet(V4("10.0.0.1", 8)));  // host bits in the subnet
  EXPECT_FALSE(V4("11.1.2.3").BelongsToSubnet(V4("10.0.0.0", 8)));
  EXPECT_TRUE(V4("11.1.2.3").BelongsToSubnet(V4("0.0.0.0", 0)));
  EXPECT_TRUE(V4("10.0.0.1").BelongsToSubnet(V4("10.0.0.1", 32)));
}

TEST(IPv4Address, Classification) {
  struct Case {
    const char* text;
    std::uint8_t prefix;
    bool isPrivate, apipa, loopback, multicast, broadcast, common, documentation, legalSource, legalDestination;
  };
  const Case cases[] = {
      //                       priv   apipa  loop   mcast  bcast  common doc    lsrc   ldst
      {"10.1.2.3", 32,         true,  false, false, false, false, true,  false, true,  true},
      {"172.16.0.1", 32,       true,  false, false, false, false, true,  false, true,  true},
      {"172.31.255.255", 32,   true,  false, false, false, false, true,  false, true,  true},
      {"172.32.0.1", 32,       false, false, false, false, false, true,  false, true,  true},
      {"192.168.5.5", 32,      true,  false, false, false, false, true,  false, true,  true},
      {"169.254.1.1", 32,      false, true,  false, false, false, true,  false, true,  true},
      {"171.254.1.1", 32,      false, false, false, false, false, true,  false, true,  true},
      {"127.0.0.1", 32,        false, false, true,  false, false, false, false, false, false},
      {"255.1.2.3", 32,        false, false, false, false, false, true,  false, false, false},
      {"224.0.0.5", 32,        false, false, false, true,  false, false, false, false, true},
      {"239.255.255.255", 32,  false, false, false, true,  false, false, false, false, true},
      {"255.255.255.255", 32,  false, false, false, false, true,  false, false, false, true},
      {"10.1.255.255", 16,     true,  false, false, false, true,  false, false, true,  true},
      {"10.1.255.254", 16,     true,  false, false, false, false, true,  false, true,  true},
      {"10.1.2.3", 40,         true,  false, false, false, false, true,  false, true,  true},
      {"255.255.255.255", 40,  false, false, false, false, true,  false, false, false, true},
      {"0.0.0.0", 32,          false, false, false, false, false, false, false, false, false},
      {"192.0.2.7", 32,        false, false, false, false, false, true,  true,  true,  true},
      {"198.51.100.7", 32,     false, false, false, false, false, true,  true,  true,  true},
      {"203.0.113.7", 32,      false, false, false, false, false, true,  true,  true,  true},
      {"203.0.114.7", 32,      false, false, false, false, false, true,  false, true,  true},
  };
  for (const auto& c : cases) {
    const tIPv4Address a = V4(c.text, c.prefix);
    // Adds the address to every failure message in this pass, since the expectations do not name
    // it.
    SCOPED_TRACE(a.ValueAsCIDRString());
    EXPECT_EQ(a.IsPrivate(), c.isPrivate);
    EXPECT_EQ(a.IsAPIPA(), c.apipa);
    EXPECT_EQ(a.isLoopback(), c.loopback);
    EXPECT_EQ(a.IsMulticast(), c.multicast);
    EXPECT_EQ(a.IsBroadcast(), c.broadcast);
    EXPECT_EQ(a.isCommon(), c.common);
    EXPECT_EQ(a.isDocumentationAddress(), c.documentation);
    EXPECT_EQ(a.IsLegalSource(), c.legalSource);
    EXPECT_EQ(a.IsLegalDestination(), c.legalDestination);
  }
  // A zero address is any address with value 0, while an undefined one must also have prefix 32.
  EXPECT_TRUE(V4("0.0.0.0", 8).isZeroAddress());
  EXPECT_FALSE(V4("0.0.0.0", 8).isUndefined());
  EXPECT_TRUE(V4("0.0.0.0", 32).isUndefined());
}

TEST(IPv4Address, OperatorsOfPrefixVariants) {
  const tIPv4Address net = V4("1.2.3.4", 24), host = V4("1.2.3.4", 32), other = V4("1.2.3.5", 24);
  // The same value with two prefixes: = and != look at the prefix, >= and <= do not.
  EXPECT_FALSE(net == host);
  EXPECT_TRUE(net != host);
  EXPECT_TRUE(net >= host);
  EXPECT_TRUE(net <= host);
  // With equal values, > and < let the longer prefix win, so net < host and net >= host are both
  // true. Code must not derive one operator from the negation of another.
  EXPECT_TRUE(host > net);
  EXPECT_FALSE(net > host);
  EXPECT_TRUE(net < host);
  EXPECT_FALSE(host < net);
  // Different values: the value decides.
  EXPECT_TRUE(other > host);
  EXPECT_TRUE(host < other);
  EXPECT_FALSE(other <= host);
  EXPECT_TRUE(V4("200.0.0.1") > V4("100.0.0.1"));  // unsigned
  // The compare function follows value first and then prefix, and gives 0 only when both are
  // equal.
  EXPECT_EQ(CompareIPv4Addresses(net, host), -1);
  EXPECT_EQ(CompareIPv4Addresses(host, net), 1);
  EXPECT_EQ(CompareIPv4Addresses(net, net), 0);
}

TEST(IPv4AddressPair, DirectionNeutralEqualityAndKey) {
  tIPv4AddressPair ab, ba;
  // The text holds source and destination around "="; the flag tells whether both carry a prefix.
  ab.initialize("10.0.0.1=10.0.0.2", false);
  ba.initialize("10.0.0.2=10.0.0.1", false);
  EXPECT_TRUE(ab == ba);
  // The key puts the smaller address first, so both directions of a conversation find the same
  // entry. ValueAsString keeps the stored direction.
  EXPECT_EQ(ab.DictionaryKey(), "10.0.0.1-10.0.0.2");
  EXPECT_EQ(ba.DictionaryKey(), "10.0.0.1-10.0.0.2");
  EXPECT_EQ(ba.ValueAsString(false), "10.0.0.2 - 10.0.0.1");
  EXPECT_EQ(ba.ValueAsString(true), "10.0.0.2-10.0.0.1");
  // The ordering still sees the direction, so two pairs can be equal by == and yet one be greater
  // than the other.
  EXPECT_TRUE(ba > ab);
  EXPECT_TRUE(ab < ba);
  // Swaps the stored addresses where needed, so the direction is lost for good; the key gives the
  // same order without changing the pair.
  ba.normalize();
  EXPECT_EQ(ba.ValueAsString(true), "10.0.0.1-10.0.0.2");

  tIPv4AddressPair cidr;
  cidr.initialize("10.0.0.0/8=192.168.0.0/16", true);
  EXPECT_EQ(cidr.Source.ValueAsCIDRString(), "10.0.0.0/8");
  EXPECT_EQ(cidr.Destination.ValueAsCIDRString(), "192.168.0.0/16");
  EXPECT_THROW(cidr.initialize("10.0.0.0=192.168.0.0/16", true), IOError);
  cidr.initialize();
  EXPECT_TRUE(cidr.isUndefined());

  // Same sources: the destinations decide; >= and <= ignore the prefix there too.
  tIPv4AddressPair p, q;
  p.Source = q.Source = V4("1.1.1.1");
  p.Destination = V4("2.2.2.2", 24);
  q.Destination = V4("2.2.2.2", 32);
  EXPECT_TRUE(q > p);
  // The destinations have equal values, so >= and <= both hold although q > p is true as well.
  EXPECT_TRUE(p >= q);
  EXPECT_TRUE(p <= q);
}

TEST(IPv4SimpleAddressList, CountsFromOne) {
  tIPv4SimpleAddressList list;
  list.Add(V4("1.1.1.1"));
  list.Add(V4("2.2.2.2", 8));
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.GetEntry(1), V4("1.1.1.1"));
  EXPECT_EQ(list.GetEntry(2), V4("2.2.2.2", 8));
  // An index outside 1 to count gives an address with value 0 and prefix 0 instead of throwing.
  for (int index : {0, -1, 3}) {
    EXPECT_EQ(list.GetEntry(index).ValueAsLong, 0u);
    EXPECT_EQ(list.GetEntry(index).MaskBitCount, 0);
  }
  // The old entries are replaced, not added to: the count falls from 2 to 1.
  list.copyFrom({V4("3.3.3.3")});
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.GetEntry(1), V4("3.3.3.3"));
}

TEST(IPv4Address, RandomAddressesKeepToTheirRanges) {
  // A fixed seed makes the sequence repeatable, so the check that all three private ranges turn up
  // does not depend on luck.
  SeedRandom(20240601);
  tIPv4Address a;
  bool seenRange[3] = {};
  for (int i = 0; i < 3000; ++i) {
    // Set to an unusual value before each call, so that the next check proves initialize sets the
    // prefix itself.
    a.MaskBitCount = 7;
    a.initialize(true, iprsPrivate);
    ASSERT_EQ(a.MaskBitCount, 32);
    ASSERT_TRUE(a.IsPrivate()) << a.ValueAsString();
    ASSERT_NE(a.ValueAsLong & 0xFF, 255u) << a.ValueAsString();
    const std::uint32_t first = a.ValueAsLong >> 24;
    // Index 2 stands for 192.168 here, because the assertion above has already ruled out
    // everything that is not private.
    seenRange[first == 10 ? 0 : first == 172 ? 1 : 2] = true;
  }
  EXPECT_TRUE(seenRange[0] && seenRange[1] && seenRange[2]);
  for (int i = 0; i < 3000; ++i) {
    a.initialize(true, iprsAll);
    ASSERT_EQ(a.MaskBitCount, 32);
    const std::uint32_t first = a.ValueAsLong >> 24;
    // First bytes 0 and 127, multicast addresses and the all-ones address must not be drawn, even
    // from the full range.
    ASSERT_NE(first, 0u);
    ASSERT_NE(first, 127u);
    ASSERT_FALSE(a.IsMulticast()) << a.ValueAsString();
    ASSERT_NE(a.ValueAsLong, 0xFFFFFFFFu);
  }
  a.initialize();
  EXPECT_TRUE(a.isUndefined());
}

// ---------------------------------------------------------------------------------------------

tIPAddress IP(const char* text, std::uint8_t prefix = 0) {
  // The outcome is not checked here, unlike in V4, because some tests pass unreadable texts. A
  // prefix of 0 asks for the default, 32 for IPv4 and 64 for IPv6, whereas V4 takes 0 literally.
  tIPAddress address;
  address.setValueFromString(text, prefix);
  return address;
}

TEST(IPAddress, FromTextsAndTexts) {
  const tIPAddress v6 = IP("fe80::1");
  EXPECT_EQ(v6.IPVersion, 6);
  EXPECT_EQ(v6.IPv6Address.MaskBitCount, 64);
  EXPECT_EQ(v6.ValueAsString(), "fe80::1");
  // A single IPv6 address has its key written out in full, while its display text is compressed.
  EXPECT_EQ(v6.DictionaryKey(), "fe80:0:0:0:0:0:0:1");
  EXPECT_TRUE(v6.IPv4Address.isUndefined());

  const tIPAddress v4 = IP("10.0.0.1");
  EXPECT_EQ(v4.IPVersion, 4);
  EXPECT_EQ(v4.IPv4Address.MaskBitCount, 32);
  EXPECT_EQ(v4.ValueAsString(), "10.0.0.1");
  EXPECT_EQ(v4.DictionaryKey(), "10.0.0.1");
  EXPECT_EQ(IP("10.0.0.0", 8).IPv4Address.MaskBitCount, 8);
  EXPECT_EQ(IP("2001:db8::", 48).IPv6Address.MaskBitCount, 48);

  const tIPAddress bad = IP("abc");
  EXPECT_EQ(bad.IPVersion, 0);
  EXPECT_EQ(bad.ValueAsString(), "0.0.0.0");
  EXPECT_TRUE(bad.isUndefined());
  // Starts from a valid IPv6 address to show that a failed reading clears what was there before.
  tIPAddress reset = v6;
  reset.setValueFromString("fe80::1/64", 0);  // a prefix is no address text
  EXPECT_EQ(reset.IPVersion, 0);
  EXPECT_TRUE(reset.IPv6Address.IsUnspecifiedAddress());

  tIPAddress a;
  a.initialize(0x0A000001u);
  // Equality includes the prefix, so this also proves that an address made from a bare number gets
  // 32, and the one made from bytes below gets 64.
  EXPECT_EQ(a, v4);
  a.initialize(tIPv6AddressByteStruct{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(a, v6);
  EXPECT_TRUE(IP("::").isZeroAddress());
  EXPECT_TRUE(IP("0.0.0.0").isZeroAddress());
  EXPECT_FALSE(v6.isZeroAddress());
}

TEST(IPAddress, Operators) {
  const tIPAddress v4 = IP("10.0.0.1"), v6 = IP("::1"), undefined;
  EXPECT_TRUE(v6 > v4);  // the higher version is greater
  EXPECT_TRUE(v4 < v6);
  EXPECT_TRUE(v4 > undefined);
  EXPECT_FALSE(v4 == IP("10.0.0.1", 24));
  EXPECT_TRUE(IP("10.0.0.1", 24) < v4);
  EXPECT_TRUE(IP("10.0.0.1", 24) <= v4);
  EXPECT_TRUE(v4 >= IP("10.0.0.1", 24));
  // IPv6 with equal words and different prefixes: > both ways, so < neither way.
  const tIPAddress p48 = IP("2001:db8::", 48), p64 = IP("2001:db8::", 64);
  // Since > holds in both directions here, these operators give no usable order for std::sort,
  // which needs a strict one. IPAddressLess exists for that.
  EXPECT_TRUE(p48 > p64);
  EXPECT_TRUE(p64 > p48);
  EXPECT_FALSE(p48 < p64);
  EXPECT_FALSE(p64 < p48);
}

TEST(IPAddress, ComparerSortsMixedListsStrictly) {
  EXPECT_EQ(CompareIPAddresses(IP("10.0.0.1"), IP("::1")), -1);
  EXPECT_EQ(CompareIPAddresses(IP("::1"), IP("10.0.0.1")), 1);
  EXPECT_EQ(CompareIPAddresses(tIPAddress{}, tIPAddress{}), 0);
  // Where the operators contradict each other, the comparer decides by prefix, the shorter one
  // first.
  EXPECT_EQ(CompareIPAddresses(IP("2001:db8::", 48), IP("2001:db8::", 64)), -1);
  EXPECT_EQ(CompareIPAddresses(IP("2001:db8::", 64), IP("2001:db8::", 48)), 1);

  SeedRandom(7);
  std::vector<tIPAddress> list;
  for (int i = 0; i < 300; ++i) {
    tIPAddress a;
    // Four kinds of address are mixed so that ties and changes of version are frequent: every
    // fifth entry is undefined, one in five is IPv4, one in five is the same IPv6 network, and the
    // rest are random IPv6.
    switch (i % 5) {
      case 0: break;  // undefined
      case 1: {
        tIPv4Address v4;
        v4.initialize(true, iprsPrivate);
        // Gives prefixes from 24 to 32, so that equal values also meet with different prefixes.
        v4.MaskBitCount = static_cast<std::uint8_t>(24 + i % 9);
        v4.ValueAsLong &= 0xFFFFFF0F;  // many equal values
        a.initialize(v4);
        break;
      }
      // For these indexes the prefix takes eight values between 34 and 69, so the 60 entries
      // include exact duplicates as well as addresses that differ only in prefix.
      case 2: a = IP("2001:db8::", static_cast<std::uint8_t>(32 + i % 40)); break;  // equal words
      default: {
        tIPv6Address v6;
        v6.initialize(true, iprsAll);
        a.initialize(v6);
        break;
      }
    }
    list.push_back(a);
  }
  std::sort(list.begin(), list.end(), IPAddressLess{});
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), IPAddressLess{}));
  // IPv4 first, then undefined, then IPv6.
  auto rank = [](const tIPAddress& a) { return a.IPVersion == 4 ? 0 : a.IPVersion == 6 ? 2 : 1; };
  // This order differs from the operators, for which an IPv4 address is greater than an undefined
  // one. A list sorted with IPAddressLess must not be searched using <.
  for (std::size_t i = 1; i < list.size(); ++i) ASSERT_LE(rank(list[i - 1]), rank(list[i]));
  // Every pair is compared both ways, and each address with itself, which must give 0. A comparer
  // that answered "greater" both ways would fail here even if the sort happened to look right.
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = 0; j < list.size(); ++j)
      ASSERT_EQ(CompareIPAddresses(list[i], list[j]), -CompareIPAddresses(list[j], list[i]));
}

TEST(IPAddressPair, KeysUseCompressedIPv6Texts) {
  tIPAddressPair pair;
  pair.initialize();
  EXPECT_TRUE(pair.isUndefined());
  pair.Source = IP("fe80::2");
  pair.Destination = IP("fe80::1");
  EXPECT_EQ(pair.ValueAsString(false), "fe80::2 - fe80::1");
  // Pair keys use the compressed text, unlike the key of a single address, so a pair key cannot be
  // built by joining two single keys.
  EXPECT_EQ(pair.DictionaryKey(), "fe80::1-fe80::2");
  tIPAddressPair reversed = pair;
  reversed.swap();
  EXPECT_TRUE(reversed == pair);
  // Swapping the ends changes neither equality nor key, but the next check shows that it does
  // change the order.
  EXPECT_EQ(reversed.DictionaryKey(), pair.DictionaryKey());
  EXPECT_TRUE(pair > reversed);
  pair.normalize();
  EXPECT_EQ(pair.ValueAsString(true), "fe80::1-fe80::2");

  tIPAddressPair mixed;
  mixed.Source = IP("::1");
  mixed.Destination = IP("10.0.0.1");
  // The IPv4 address comes first because the lower version counts as smaller, whichever end it was
  // stored in.
  EXPECT_EQ(mixed.DictionaryKey(), "10.0.0.1-::1");
}

}  // namespace
}  // namespace vvd
