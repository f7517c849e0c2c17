/*
 * Checks how subnet definitions map original addresses to replacement ones, how the IPv4 and IPv6
 * handlers find the definition for an address, and how the lists are read from and written to CSV.
 * The small builders turn texts into addresses and owned definitions, which a test hands to a
 * handler and then looks up by address or by index. Indexes start at 1, and 0 or a null pointer
 * stands for no match. A handler sorts by subnet address unless told otherwise, so the index of a
 * definition can change with each addition. The file tests work in temporary folders and compare
 * exact bytes.
 */
#include "anonymization/subnet_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/random.h"
#include "support/test_support.h"

namespace vvd {
namespace {

// A text that does not parse is reported as a failure with the text itself, but the test runs on
// with whatever the address then holds. The default length of 32 makes a host address, which is
// what a replacement is compared with.
tIPv4Address V4(std::string_view text, std::uint8_t prefixLength = 32) {
  tIPv4Address address;
  EXPECT_TRUE(address.setValueFromString(text, prefixLength)) << text;
  return address;
}

// The default length is 64 because IPv6 replacements come back with 64 mask bits, so expected
// values can be built without naming it.
tIPv6Address V6(std::string_view text, std::uint8_t prefixLength = 64) {
  tIPv6Address address;
  address.setValueFromString(text, prefixLength);
  return address;
}

// The constructor takes just the subnet and its name, so the replacement network is set
// afterwards. The caller owns the result and can move it straight into a handler.
std::unique_ptr<tIPv4SubnetDefinition> Subnet4(std::string_view cidr, std::string_view replacement = "0.0.0.0",
                                               std::string name = {}) {
  tIPv4Address subnet;
  subnet.setValueFromCIDRString(cidr);
  auto definition = std::make_unique<tIPv4SubnetDefinition>(subnet, std::move(name));
  definition->ReplacementNetAddress = V4(replacement);
  return definition;
}

// The prefix text carries its own length, as in "2001:db8::/32", while the replacement is parsed
// as a plain address.
std::unique_ptr<tIPv6SubnetDefinition> Subnet6(std::string_view prefix, std::string_view replacement = "::",
                                               std::string name = {}) {
  tIPv6Address subnet;
  subnet.setValueFromStringWithMask(prefix);
  auto definition = std::make_unique<tIPv6SubnetDefinition>(subnet, std::move(name));
  definition->ReplacementNetAddress = V6(replacement);
  return definition;
}

// ---------------------------------------------------------------------------------------------
// Masks and definitions

TEST(SubnetMasks, IPv6PrefixAndHostMasks) {
  // 20 bits fill the first 16-bit word and the top 4 bits of the second, hence 0xFFFF, 0xF000.
  EXPECT_EQ(IPv6PrefixMask(20), (tIPv6AddressWordStruct{0xFFFF, 0xF000, 0, 0, 0, 0, 0, 0}));
  // The host mask is the exact complement: the second word keeps its low 12 bits, 0x0FFF, and all
  // words after it are full.
  EXPECT_EQ(IPv6HostMask(20), (tIPv6AddressWordStruct{0, 0x0FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(IPv6PrefixMask(1), (tIPv6AddressWordStruct{0x8000, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(IPv6PrefixMask(64), (tIPv6AddressWordStruct{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0}));
  EXPECT_EQ(IPv6PrefixMask(127), (tIPv6AddressWordStruct{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE}));
  EXPECT_EQ(IPv6PrefixMask(128), (tIPv6AddressWordStruct{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  // The two ends, where no word is split: a prefix of 0 leaves no network bits and one of 128
  // leaves no host bits.
  EXPECT_EQ(IPv6PrefixMask(0), tIPv6AddressWordStruct{});
  EXPECT_EQ(IPv6HostMask(128), tIPv6AddressWordStruct{});
}

TEST(SubnetDefinition, ConstructorsTakeTheMaskAsPrefixLength) {
  const tIPv4SubnetDefinition fromTexts("10.1.0.0", "255.255.0.0", "Lab");
  EXPECT_EQ(fromTexts.SubnetAddress, V4("10.1.0.0", 16));
  EXPECT_EQ(fromTexts.Name, "Lab");
  EXPECT_EQ(fromTexts.ReplacementNetAddress, (tIPv4Address{0, 0}));

  const tIPv4SubnetDefinition fromValues(0x0A000000u, 0xFF000000u, "Ten");
  EXPECT_EQ(fromValues.SubnetAddress, V4("10.0.0.0", 8));

  const tIPv4SubnetDefinition invalidAddress("10.1.0.x", "255.255.0.0", "");
  EXPECT_EQ(invalidAddress.SubnetAddress, V4("0.0.0.0", 16));

  const tIPv6SubnetDefinition ipv6(V6("2001:db8:1::", 48), "Branch");
  EXPECT_EQ(ipv6.SubnetAddress.MaskBitCount, 48);
  EXPECT_EQ(ipv6.ReplacementNetAddress, (tIPv6Address{{}, 0}));
}

TEST(SubnetDefinition, EqualityAndCopyLeaveTheReplacementOut) {
  // Same subnet and name but different replacements, so equality here shows that the replacement
  // is not compared.
  auto a = Subnet4("10.1.0.0/16", "192.168.0.0", "Lab");
  auto b = Subnet4("10.1.0.0/16", "172.16.0.0", "Lab");
  EXPECT_TRUE(a->isEqualTo(*b));
  // Names are compared with regard to case. Each difference is undone before the next, so that one
  // property at a time decides the result.
  b->Name = "lab";
  EXPECT_FALSE(a->isEqualTo(*b));
  b->Name = "Lab";
  b->SubnetAddress.MaskBitCount = 17;
  EXPECT_FALSE(a->isEqualTo(*b));

  tIPv4SubnetDefinition target;
  // A replacement set beforehand makes it visible that copyTo leaves the target's own value alone
  // rather than clearing it.
  target.ReplacementNetAddress = V4("1.2.3.4");
  a->copyTo(target);
  EXPECT_EQ(target.Name, "Lab");
  EXPECT_EQ(target.SubnetAddress, a->SubnetAddress);
  EXPECT_EQ(target.ReplacementNetAddress, V4("1.2.3.4"));

  auto six = Subnet6("2001:db8::/32", "fd00::", "x");
  tIPv6SubnetDefinition sixTarget;
  six->copyTo(sixTarget);
  EXPECT_TRUE(six->isEqualTo(sixTarget));
  EXPECT_TRUE(sixTarget.ReplacementNetAddress.IsUnspecifiedAddress());
}

TEST(SubnetDefinition, IPv4ReplacementKeepsOrRandomisesTheHostPart) {
  // A fixed seed makes the random host parts, and so the count of distinct ones below, the same in
  // each run.
  SeedRandom(36);
  const auto definition = Subnet4("10.1.0.0/16", "192.168.0.0");
  EXPECT_EQ(definition->getReplacementIPForSubnet(V4("10.1.2.3")), V4("192.168.2.3"));
  // The prefix length of the original plays no part; the result is a host address.
  EXPECT_EQ(definition->getReplacementIPForSubnet(V4("10.1.2.3", 16)), V4("192.168.2.3"));

  std::set<std::uint32_t> hostParts;
  for (int i = 0; i < 20; ++i) {
    // The all-zero address asks for a random host part instead of keeping its own; the network
    // half must still be 0xC0A8, which is 192.168.
    const tIPv4Address random = definition->getReplacementIPForSubnet(V4("0.0.0.0"));
    EXPECT_EQ(random.ValueAsLong >> 16, 0xC0A8u) << random.ValueAsString();
    EXPECT_EQ(random.MaskBitCount, 32);
    hostParts.insert(random.ValueAsLong & 0xFFFFu);
  }
  // Repeats among the 20 draws are allowed for; the bound rules out a host part that is constant
  // or nearly so.
  EXPECT_GT(hostParts.size(), 10u);

  // The replacement value is ORed in as it is, host bits included; a /32 keeps no host bits.
  EXPECT_EQ(Subnet4("10.1.0.0/16", "192.168.0.1")->getReplacementIPForSubnet(V4("10.1.2.2")), V4("192.168.2.3"));
  // With 32 network bits the host mask is zero, so the replacement comes back whole.
  EXPECT_EQ(Subnet4("10.1.2.3/32", "192.168.9.9")->getReplacementIPForSubnet(V4("10.1.2.3")), V4("192.168.9.9"));
  // The opposite end: with a /0 the whole address is host part, and ORed with a zero replacement
  // it comes back unchanged.
  EXPECT_EQ(Subnet4("0.0.0.0/0", "0.0.0.0")->getReplacementIPForSubnet(V4("10.1.2.3")), V4("10.1.2.3"));
}

TEST(SubnetDefinition, IPv6ReplacementKeepsOrRandomisesTheInterfaceId) {
  SeedRandom(36);
  const auto definition = Subnet6("2001:db8:1::/48", "fd00:1:2::");
  // A /48 replaces the first three words and keeps the rest, so the 5 in the fourth word and the
  // final 1 survive.
  const tIPv6Address replaced = definition->getReplacementIPForSubnet(V6("2001:db8:1:5::1"));
  EXPECT_EQ(replaced.ValueAsString(), "fd00:1:2:5::1");
  EXPECT_EQ(replaced.MaskBitCount, 64);
  // The result has 64 mask bits even when the definition is a /120 and the address passed in has
  // 128.
  EXPECT_EQ(Subnet6("2001:db8:1::/120", "fd00::")->getReplacementIPForSubnet(V6("2001:db8:1::1:2", 128)).MaskBitCount, 64);

  std::set<std::string> interfaceIds;
  for (int i = 0; i < 10; ++i) {
    const tIPv6Address random = definition->getReplacementIPForSubnet(V6("::"));
    EXPECT_EQ(random.ValueAsWordStruct[0], 0xFD00);
    EXPECT_EQ(random.ValueAsWordStruct[1], 1);
    EXPECT_EQ(random.ValueAsWordStruct[2], 2);
    // The set holds whole addresses, so a difference in any word after the fixed three counts as a
    // new value.
    interfaceIds.insert(random.ValueAsString());
  }
  EXPECT_EQ(interfaceIds.size(), 10u);
}

// ---------------------------------------------------------------------------------------------
// Lookups

TEST(SubnetHandler, LongestPrefixWinsAndDuplicatesKeepTheLowerIndex) {
  tIPv4SubnetHandler handler;
  handler.AddSubnet(Subnet4("10.1.0.0/16", "192.168.0.0", "sixteen"));
  handler.AddSubnet(Subnet4("10.0.0.0/8", "172.16.0.0", "eight"));
  ASSERT_EQ(handler.Count(), 2);
  EXPECT_EQ(handler.GetSubnetByIndex(1)->Name, "eight");  // sorted by subnet address
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V4("10.1.2.3")), 2);
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V4("10.1.2.3")), 2);  // the remembered hit
  // Asked right after a hit on the /16: this address lies outside it, so the remembered definition
  // must not be returned and the /8 has to be found.
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V4("10.2.0.1")), 1);
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V4("11.0.0.1")), 0);
  EXPECT_EQ(handler.FindSubnetForIPAddress(V4("10.1.2.3"))->Name, "sixteen");

  // An equal subnet is placed behind the one already there, so the first one added keeps index 2
  // and goes on answering lookups.
  handler.AddSubnet(Subnet4("10.1.0.0/16", "192.168.0.0", "second sixteen"));
  ASSERT_EQ(handler.Count(), 3);
  const int index = handler.GetSubnetIndexForIPAddress(V4("10.1.2.3"));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(handler.GetSubnetByIndex(index)->Name, "sixteen");
  EXPECT_EQ(handler.GetSubnetByIndex(3)->Name, "second sixteen");
}

TEST(SubnetHandler, ZeroAddressesAreNeverInASubnet) {
  tIPv4SubnetHandler v4;
  v4.AddSubnet(Subnet4("0.0.0.0/0", "192.168.0.0"));
  // Even a /0, which matches any bits, does not hold the zero address. That fits its use in the
  // replacement methods, where zero asks for a random host part.
  EXPECT_EQ(v4.GetSubnetIndexForIPAddress(V4("0.0.0.0")), 0);
  EXPECT_EQ(v4.GetSubnetIndexForIPAddress(V4("0.0.0.0", 8)), 0);
  EXPECT_EQ(v4.FindSubnetForIPAddress(V4("0.0.0.0")), nullptr);
  EXPECT_EQ(v4.GetSubnetIndexForIPAddress(V4("8.8.8.8")), 1);  // /0 holds every other address

  tIPv6SubnetHandler v6;
  v6.AddSubnet(Subnet6("::/0", "fd00::"));
  EXPECT_EQ(v6.GetSubnetIndexForIPAddress(V6("::")), 0);
  EXPECT_EQ(v6.GetSubnetIndexForIPAddress(V6("::1")), 1);
}

TEST(SubnetHandler, SubnetsThatCannotHoldAnAddressNeverMatch) {
  tIPv4SubnetHandler v4;
  v4.AddSubnet(Subnet4("10.1.2.3/16"));  // host bits set
  auto tooLong = Subnet4("10.1.2.3/32");
  // The length is overwritten after parsing to get a value beyond 32. The address looked up is
  // identical to the stored one, so the length alone must rule out the match.
  tooLong->SubnetAddress.MaskBitCount = 40;
  v4.AddSubnet(std::move(tooLong));
  EXPECT_EQ(v4.GetSubnetIndexForIPAddress(V4("10.1.2.3")), 0);

  tIPv6SubnetHandler v6;
  v6.AddSubnet(Subnet6("2001:db8::1/64"));
  auto tooLong6 = Subnet6("2001:db8::2/128");
  // The same for IPv6, where 200 is beyond the 128 bits of an address.
  tooLong6->SubnetAddress.MaskBitCount = 200;
  v6.AddSubnet(std::move(tooLong6));
  EXPECT_EQ(v6.GetSubnetIndexForIPAddress(V6("2001:db8::1")), 0);
  EXPECT_EQ(v6.GetSubnetIndexForIPAddress(V6("2001:db8::2")), 0);
}

TEST(SubnetHandler, IPv6PrefixLookup) {
  tIPv6SubnetHandler handler;
  handler.AddSubnet(Subnet6("2001:db8:1::/48", "fd00:1:2::", "Branch"));
  const int index = handler.GetSubnetIndexForIPAddress(V6("2001:db8:1:5::1"));
  // A fatal check, because the next statement dereferences the definition at this index and index
  // 0 gives a null pointer.
  ASSERT_EQ(index, 1);
  EXPECT_EQ(handler.GetSubnetByIndex(index)->getReplacementIPForSubnet(V6("2001:db8:1:5::1")).ValueAsString(),
            "fd00:1:2:5::1");
  // The first address differs in the leading word, the second in the third word, the last one that
  // a /48 covers; both must miss.
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V6("3001:db8:1::1")), 0);
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V6("2001:db8:2::1")), 0);
  // The prefix length of the address looked up plays no part.
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V6("2001:db8:1:5::1", 128)), 1);
}

TEST(SubnetHandler, IndexOutsideTheListGivesNothing) {
  tIPv4SubnetHandler handler;
  EXPECT_EQ(handler.GetSubnetByIndex(1), nullptr);
  handler.AddSubnet(Subnet4("10.0.0.0/8"));
  // A null definition is dropped without being counted, so code that walks the list from 1 to
  // Count() meets no null entry.
  handler.AddSubnet(nullptr);
  ASSERT_EQ(handler.Count(), 1);
  // 0 is what a failed lookup returns, so passing that result straight on must give a null pointer
  // and not the first definition.
  EXPECT_EQ(handler.GetSubnetByIndex(0), nullptr);
  EXPECT_EQ(handler.GetSubnetByIndex(-1), nullptr);
  EXPECT_NE(handler.GetSubnetByIndex(1), nullptr);
  EXPECT_EQ(handler.GetSubnetByIndex(handler.Count() + 1), nullptr);
}

// A remembered hit must not survive a change of the list: an index would then name another
// definition, and a more specific prefix added later would be missed.
TEST(SubnetHandler, RememberedHitIsForgottenWhenTheListChanges) {
  tIPv4SubnetHandler v4;
  v4.AddSubnet(Subnet4("10.1.0.0/16", "192.168.0.0", "lab"));
  ASSERT_EQ(v4.GetSubnetIndexForIPAddress(V4("10.1.2.3")), 1);
  v4.AddSubnet(Subnet4("9.0.0.0/8", "172.16.0.0", "nine"));  // sorts before: "lab" moves to 2
  const int index = v4.GetSubnetIndexForIPAddress(V4("10.1.2.3"));
  ASSERT_EQ(index, 2);
  EXPECT_EQ(v4.GetSubnetByIndex(index)->Name, "lab");
  // Clearing must drop the remembered hit too, or the same lookup would still report index 2 in an
  // empty list.
  v4.Clear();
  EXPECT_EQ(v4.Count(), 0);
  EXPECT_EQ(v4.GetSubnetIndexForIPAddress(V4("10.1.2.3")), 0);

  tIPv6SubnetHandler v6;
  v6.AddSubnet(Subnet6("2001:db8:1::/48", "fd00:1::", "site"));
  ASSERT_EQ(v6.GetSubnetIndexForIPAddress(V6("2001:db8:1:5::1")), 1);
  // The /64 lies inside the /48 just remembered, and both hold the address. Reusing the old hit
  // would return "site" although a longer prefix now matches.
  v6.AddSubnet(Subnet6("2001:db8:1:5::/64", "fd00:2::", "generated"));
  const int v6Index = v6.GetSubnetIndexForIPAddress(V6("2001:db8:1:5::1"));
  ASSERT_NE(v6Index, 0);
  EXPECT_EQ(v6.GetSubnetByIndex(v6Index)->Name, "generated");
}

TEST(SubnetHandler, UnsortedHandlerKeepsTheOrderOfAdding) {
  tIPv4SubnetHandler handler;
  handler.setSorted(false);
  handler.AddSubnet(Subnet4("10.0.0.0/8", "0.0.0.0", "ten"));
  handler.AddSubnet(Subnet4("9.0.0.0/8", "0.0.0.0", "nine"));
  EXPECT_EQ(handler.GetSubnetByIndex(1)->Name, "ten");
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V4("9.1.1.1")), 2);
  handler.Sort();
  EXPECT_EQ(handler.GetSubnetByIndex(1)->Name, "nine");
  EXPECT_EQ(handler.GetSubnetIndexForIPAddress(V4("9.1.1.1")), 1);
}

// The replacement manager adds one prefix per /64 it meets; lookups must stay right (and fast)
// with many of them.
TEST(SubnetHandler, ManyGeneratedPrefixes) {
  tIPv6SubnetHandler handler;
  // This /32 contains all the generated prefixes, so a lookup that misses a /64 shows up as the
  // wrong name, "configured".
  handler.AddSubnet(Subnet6("2001:db8::/32", "fd00::", "configured"));
  constexpr int kPrefixes = 5000;
  // Counting down makes each new prefix sort ahead of the earlier generated ones, directly behind
  // the /32, so the position of all the others shifts with each addition.
  for (int i = kPrefixes; i >= 1; --i) {
    tIPv6Address prefix = V6("2001:db8::", 64);
    // The high byte of i goes into the third word and the low byte into the fourth: 5000 is
    // 0x1388, giving 2001:db8:13:88::/64. The address order thus equals the order of i.
    prefix.ValueAsWordStruct[2] = static_cast<std::uint16_t>(i >> 8);
    prefix.ValueAsWordStruct[3] = static_cast<std::uint16_t>(i & 0xFF);
    handler.AddSubnet(std::make_unique<tIPv6SubnetDefinition>(prefix, "p" + std::to_string(i)));
    tIPv6Address inside = prefix;
    inside.ValueAsWordStruct[7] = 1;
    // Looking up between additions means that each pass starts with a hit remembered from the one
    // before, which the addition has made stale.
    ASSERT_EQ(handler.FindSubnetForIPAddress(inside)->Name, "p" + std::to_string(i));
  }
  ASSERT_EQ(handler.Count(), kPrefixes + 1);
  for (int i = 1; i <= kPrefixes; i += 499) {
    tIPv6Address inside = V6("2001:db8::1");
    inside.ValueAsWordStruct[2] = static_cast<std::uint16_t>(i >> 8);
    inside.ValueAsWordStruct[3] = static_cast<std::uint16_t>(i & 0xFF);
    const int index = handler.GetSubnetIndexForIPAddress(inside);
    EXPECT_EQ(index, i + 1);  // the /32 sorts first
    EXPECT_EQ(handler.GetSubnetByIndex(index)->Name, "p" + std::to_string(i));
  }
  // The third word of the generated prefixes goes no higher than 0x13, so ffff lies in none of
  // them and the lookup falls back to the /32.
  EXPECT_EQ(handler.FindSubnetForIPAddress(V6("2001:db8:ffff::1"))->Name, "configured");
}

// ---------------------------------------------------------------------------------------------
// CSV files

TEST(SubnetCSV, ReadsThePartSample) {
  test::TempDir dir;
  // The heading and the second subnet are comment lines starting with #, which leaves one data
  // line, with an empty name.
  const auto file = dir.writeFile("subnets.csv", "# Address,Mask,Name\r\n10.0.0.0,255.0.0.0,\r\n#10.1.0.0,255.255.0.0,x\r\n");
  tIPv4SubnetHandler handler;
  handler.LoadFromCSVFile(file.string());
  ASSERT_EQ(handler.Count(), 1);
  const auto* definition = handler.GetSubnetByIndex(1);
  // An empty name field is filled with the address text.
  EXPECT_EQ(definition->Name, "10.0.0.0");
  EXPECT_EQ(definition->SubnetAddress, V4("10.0.0.0", 8));
  EXPECT_EQ(definition->ReplacementNetAddress, (tIPv4Address{0, 0}));
  EXPECT_TRUE(handler.Sorted());
}

TEST(SubnetCSV, ReadsEitherLineEndAndSortsOnce) {
  test::TempDir dir;
  const auto lf = dir.writeFile("lf.csv", "10.1.0.0,255.255.0.0,Lab\n9.0.0.0,255.0.0.0,Nine\n\n  \n10.2.0.0,255.255.0.0,Last");
  tIPv4SubnetHandler handler;
  handler.LoadFromCSVFile(lf.string());
  ASSERT_EQ(handler.Count(), 3);
  EXPECT_EQ(handler.GetSubnetByIndex(1)->Name, "Nine");
  EXPECT_EQ(handler.GetSubnetByIndex(2)->Name, "Lab");
  EXPECT_EQ(handler.GetSubnetByIndex(3)->Name, "Last");
  EXPECT_TRUE(handler.Sorted());

  // The file starts with a UTF-8 byte order mark, which must be skipped for the heading to be
  // recognised as a comment. The second entry has blanks around its length and no name.
  const auto crlf = dir.writeFile("v6.csv", "\xEF\xBB\xBF# Address,MaskBits,Name\r\n2001:db8:1::,48,Branch\r\nfd00::, 8 ,\r\n");
  tIPv6SubnetHandler v6;
  v6.LoadFromCSVFile(crlf.string());
  ASSERT_EQ(v6.Count(), 2);
  EXPECT_EQ(v6.GetSubnetByIndex(1)->Name, "Branch");
  EXPECT_EQ(v6.GetSubnetByIndex(1)->SubnetAddress, V6("2001:db8:1::", 48));
  EXPECT_EQ(v6.GetSubnetByIndex(2)->Name, "fd00::");
  EXPECT_EQ(v6.GetSubnetByIndex(2)->SubnetAddress.MaskBitCount, 8);
}

TEST(SubnetCSV, MissingFileChangesNothing) {
  test::TempDir dir;
  tIPv4SubnetHandler handler;
  handler.AddSubnet(Subnet4("10.0.0.0/8"));
  // A file that does not exist raises nothing and leaves both the list and its sorting as they
  // were.
  handler.LoadFromCSVFile((dir / "missing.csv").string());
  EXPECT_EQ(handler.Count(), 1);
  EXPECT_TRUE(handler.Sorted());
}

TEST(SubnetCSV, BadLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* content;
    const char* message;  // part of the error text
  };
  // Each case starts with a good line, so that what was already read can be checked afterwards. 0
  // and 129 lie just outside the accepted lengths, the "#" line shows that comment lines count in
  // the numbering, and the 20-digit number is too large for 64 bits. The bad address has a message
  // without a line number.
  const Case ipv6Cases[] = {
      {"fd00::,48,a\r\n2001:db8::,0,b\r\n", "Invalid prefix length \"0\" in line 2"},
      {"fd00::,48,a\r\n2001:db8::,129,b\r\n", "Invalid prefix length \"129\" in line 2"},
      {"fd00::,48,a\r\n#\r\n2001:db8::,x,b\r\n", "Invalid prefix length \"x\" in line 3"},
      {"fd00::,48,a\r\n2001:db8::,,b\r\n", "Invalid prefix length \"\" in line 2"},
      {"fd00::,48,a\r\n2001:db8::,99999999999999999999,b\r\n", "in line 2"},
      {"fd00::,48,a\r\n2001:zz8::,48,b\r\n", "Error: Invalid IPv6 address format detected."},
  };
  test::TempDir dir;
  for (const auto& c : ipv6Cases) {
    const auto file = dir.writeFile("bad6.csv", c.content);
    tIPv6SubnetHandler handler;
    try {
      handler.LoadFromCSVFile(file.string());
      // Reached just when the load did not throw, which is itself the failure.
      ADD_FAILURE() << c.content;
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    // What was read before the line stays, and the handler still sorts.
    EXPECT_EQ(handler.Count(), 1) << c.content;
    EXPECT_TRUE(handler.Sorted());
  }

  const Case ipv4Cases[] = {
      {"10.0.0.0,255.0.255.0,x\n", "Invalid subnet mask \"255.0.255.0\" in line 1"},
      {"10.0.0.0,,x\n", "Invalid subnet mask \"\" in line 1"},
      {"10.0.0.0,255.0.0.0,x\n10.0.0.256,255.0.0.0,y\n", "Invalid IPv4 address \"10.0.0.256\" in line 2"},
  };
  for (const auto& c : ipv4Cases) {
    const auto file = dir.writeFile("bad4.csv", c.content);
    tIPv4SubnetHandler handler;
    // The inner handler checks the message and throws the error on, as EXPECT_THROW by itself
    // looks at the type and not at the text.
    EXPECT_THROW(
        {
          try {
            handler.LoadFromCSVFile(file.string());
          } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            throw;
          }
        },
        Error);
  }
}

TEST(SubnetCSV, SavesWithCRLFAndReadsBack) {
  test::TempDir dir;
  tIPv4SubnetHandler v4;
  v4.AddSubnet(Subnet4("10.1.0.0/16", "192.168.0.0", "Lab"));
  v4.AddSubnet(Subnet4("10.0.0.0/8", "172.16.0.0", "Ten"));
  const std::string file4 = (dir / "v4.csv").string();
  v4.SaveToCSVFile(file4);
  // The lines come out in sorted order, not in the order of adding, and the replacement networks
  // are not among the columns.
  EXPECT_EQ(test::ReadFileBytes(file4), "# Address,Mask,Name\r\n10.0.0.0,255.0.0.0,Ten\r\n10.1.0.0,255.255.0.0,Lab\r\n");

  tIPv4SubnetHandler back;
  back.LoadFromCSVFile(file4);
  ASSERT_EQ(back.Count(), 2);
  // This holds although the replacement was lost in the file, because isEqualTo leaves it out.
  EXPECT_TRUE(back.GetSubnetByIndex(2)->isEqualTo(*v4.GetSubnetByIndex(2)));
  EXPECT_EQ(back.GetSubnetByIndex(2)->ReplacementNetAddress.ValueAsLong, 0u);  // not stored

  tIPv6SubnetHandler v6;
  v6.AddSubnet(Subnet6("2001:db8:1::/48", "fd00::", "Branch"));
  const std::string file6 = (dir / "v6.csv").string();
  v6.SaveToCSVFile(file6);
  EXPECT_EQ(test::ReadFileBytes(file6), "# Address,MaskBits,Name\r\n2001:db8:1::,48,Branch\r\n");

  // Saving again replaces the file and leaves no temporary file behind.
  v6.Clear();
  // An empty list still writes the heading line, so the earlier content is replaced rather than
  // kept.
  v6.SaveToCSVFile(file6);
  EXPECT_EQ(test::ReadFileBytes(file6), "# Address,MaskBits,Name\r\n");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // The two are v4.csv and v6.csv; a leftover temporary file would make it three.
  EXPECT_EQ(files, 2);
}

TEST(SubnetCSV, UnwritableTargetRaisesAndKeepsTheOldFile) {
  test::TempDir dir;
  tIPv4SubnetHandler handler;
  handler.AddSubnet(Subnet4("10.0.0.0/8"));
  // Missing parent folders are not created; the save fails instead.
  EXPECT_THROW(handler.SaveToCSVFile((dir / "no" / "such" / "folder.csv").string()), IOError);

  // A write that fails half way (disk full; here a file-size limit, which stops root too)
  // raises and leaves the old file as it was, with no temporary file beside it.
  const auto old = dir.writeFile("old.csv", "old");
  // 200 lines of more than 20 bytes each come to over 4000 bytes, far beyond the limit of 256 set
  // below, so the write is sure to break off.
  for (int i = 1; i <= 200; ++i) handler.AddSubnet(Subnet4("11." + std::to_string(i) + ".0.0/16"));
  {
    test::ScopedFileSizeLimit limit(256);
    EXPECT_THROW(handler.SaveToCSVFile(old.string()), IOError);
  }
  EXPECT_EQ(test::ReadFileBytes(old), "old");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);

  if (::geteuid() == 0) return;  // root writes into read-only folders
  // Mode 0500 takes away the right to create or rename files in the folder but leaves the mode of
  // old.csv alone. The save must fail on the folder rather than fall back to writing over the old
  // file in place. The mode is put back afterwards so that the folder's content can be deleted
  // again.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  EXPECT_THROW(handler.SaveToCSVFile(old.string()), IOError);
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(test::ReadFileBytes(old), "old");
}

}  // namespace
}  // namespace vvd
