// The replacement manager: creation, configured pairs, the retry rule, and the rules for MAC,
// IPv4 and IPv6 addresses.
#include "anonymization/replacement_manager.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/log.h"
#include "replacement_manager_support.h"

namespace vvd {
namespace {

using test::ConstantRandom;
using test::KeptRun;
using test::Mac;
using test::ManagerRun;
using test::SmallRandom;
using test::MemoryRun;
using test::V4;
using test::V6;

// Counts matches by restarting the search one character after the last hit, so overlapping matches
// count too. The retry test uses it to count warnings in a log file read as one string.
std::size_t CountOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// ---------------------------------------------------------------------------------------------
// MAC addresses

TEST(ReplacementManagerMAC, CasesOfTheRule) {
  // A row changes the in-memory parameters through set before its manager is built, and force is
  // handed on as the second argument of the lookup. The field stored tells whether the lookup must
  // leave a pair in the database, which a kept address must not.
  struct Case {
    const char* name;
    std::function<void(tAnonymizeParameters&)> set;
    const char* original;
    bool force;
    std::function<bool(const tMACAddress&)> expect;
    bool stored;
  };
  // The expected address is parsed once and captured by value, so the returned predicate stays
  // valid after this lambda has returned.
  const auto same = [](const char* text) { return [m = Mac(text)](const tMACAddress& r) { return r == m; }; };
  const auto none = [](tAnonymizeParameters&) {};
  const std::vector<Case> cases = {
      {"zero stays", none, "00:00:00:00:00:00", false, same("00:00:00:00:00:00"), false},
      {"broadcast stays", none, "FF:FF:FF:FF:FF:FF", false, same("FF:FF:FF:FF:FF:FF"), false},
      {"all-nodes multicast stays", none, "33:33:00:00:00:01", false, same("33:33:00:00:00:01"), false},
      {"solicited-node multicast keeps 33:33", none, "33:33:FF:12:34:56", false,
       [](const tMACAddress& r) {
         // The group prefix has to survive while the rest changes. Bytes 2 and 3 may not both be
         // zero, because a result such as 33:33:00:00:00:01 would land on an address that the row
         // above keeps for itself.
         return r.RangeBytes[0] == 0x33 && r.RangeBytes[1] == 0x33 && r != Mac("33:33:FF:12:34:56") &&
                !(r.RangeBytes[2] == 0 && r.RangeBytes[3] == 0);
       },
       true},
      {"unicast becomes locally administered", none, "00:11:22:33:44:55", false,
       [](const tMACAddress& r) { return r.RangeBytes[0] == 0xF2; }, true},
      {"group address stays a group address", none, "01:00:5E:00:00:FB", false,
       [](const tMACAddress& r) { return r.RangeBytes[0] == 0xF3; }, true},
      {"vendor kept", [](tAnonymizeParameters& p) { p.EthernetLeaveVendorIntact = true; }, "00:11:22:33:44:55", false,
       [](const tMACAddress& r) {
         // The first three bytes carry the vendor, so the difference from the original has to come
         // from the last three.
         return r.RangeBytes[0] == 0x00 && r.RangeBytes[1] == 0x11 && r.RangeBytes[2] == 0x22 &&
                r != Mac("00:11:22:33:44:55");
       },
       true},
      {"not randomised", [](tAnonymizeParameters& p) { p.EthernetRandomizeMACAddress = false; }, "00:11:22:33:44:55",
       false, same("00:11:22:33:44:55"), false},
      {"black marker", [](tAnonymizeParameters& p) {
         // The marker is tried with randomising switched off. Even the broadcast address, which
         // stays under the default parameters, then becomes the zero address.
         p.EthernetRandomizeMACAddress = false;
         p.EthernetBlackMarkerMACAddress = true;
       },
       "FF:FF:FF:FF:FF:FF", false, same("00:00:00:00:00:00"), false},
      {"forced although not randomised", [](tAnonymizeParameters& p) { p.EthernetRandomizeMACAddress = false; },
       "00:11:22:33:44:55", true, [](const tMACAddress& r) { return r.RangeBytes[0] == 0xF2; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters p = MemoryRun();
    c.set(p);
    // A new manager for every row, so no pair of an earlier row can answer and the count below
    // starts from nothing.
    ManagerRun run(p);
    const tMACAddress original = Mac(c.original);
    const tMACAddress first = run->getReplacementForAddress(original, c.force);
    EXPECT_TRUE(c.expect(first)) << first.asString();
    // Asking again must give the same answer whether the pair was stored or the rule is simply
    // applied once more.
    EXPECT_EQ(run->getReplacementForAddress(original, c.force), first);
    // Kept addresses and the black marker leave the count at 0; a randomised address adds exactly
    // one pair.
    EXPECT_EQ(run->MACCount(), c.stored ? 1 : 0);
    // A lookup without a pair returns the zero address, which is what a default tMACAddress
    // compares equal to. That is also why a zero replacement could not be told from a missing
    // pair.
    EXPECT_EQ(run->getMACReplacementFromDB(original), c.stored ? first : tMACAddress{});
  }
}

// The order of the calls is the point here: the unforced question comes first and is answered with
// the address itself. If that answer were remembered as a pair, the forced question would get the
// original back.
TEST(ReplacementManagerMAC, ForcedRandomisationIsNotAnsweredByAnUnforcedKeep) {
  tAnonymizeParameters p = MemoryRun();
  p.EthernetRandomizeMACAddress = false;
  ManagerRun run(p);
  const tMACAddress mac = Mac("00:11:22:33:44:55");
  EXPECT_EQ(run->getReplacementForAddress(mac), mac);
  // Forcing overrides the switched-off randomising and stores a pair, which the unforced lookup
  // below then finds.
  const tMACAddress forced = run->getReplacementForAddress(mac, true);
  EXPECT_NE(forced, mac);
  // From now on the stored pair answers, forced or not.
  EXPECT_EQ(run->getReplacementForAddress(mac), forced);
}

TEST(ReplacementManagerMAC, DistinctOriginalsGetDistinctReplacements) {
  tAnonymizeParameters p = MemoryRun();
  p.EthernetLeaveVendorIntact = true;  // 24 random bits: collisions are tried for real
  ManagerRun run(p);
  std::set<tMACAddress> replacements;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    tMACAddress mac = Mac("00:11:22:00:00:00");
    // The counter is spread over the last two bytes, so all originals share one vendor and differ
    // from each other: i = 2999 is 0x0BB7 and gives 00:11:22:00:0B:B7.
    mac.RangeBytes[4] = static_cast<std::uint8_t>(i >> 8);
    mac.RangeBytes[5] = static_cast<std::uint8_t>(i);
    replacements.insert(run->getReplacementForAddress(mac));
  }
  // A set drops duplicates, so its size reaches the number of originals only if no two of them
  // share a replacement.
  EXPECT_EQ(replacements.size(), 3000u);
}

// ---------------------------------------------------------------------------------------------
// IPv4 addresses

TEST(ReplacementManagerIPv4, CasesOfTheRule) {
  // Has no field for stored pairs, unlike the MAC table: these rows check the answer and that it
  // repeats, not where it comes from.
  struct Case {
    const char* name;
    std::function<void(tAnonymizeParameters&)> set;
    const char* original;
    std::function<bool(const tIPv4Address&)> expect;
  };
  const auto same = [](const char* text) { return [a = V4(text)](const tIPv4Address& r) { return r == a; }; };
  // Besides a new value, this asks for a mask of 32 bits: the replacement of a single host must
  // remain a single host.
  const auto changed = [](const char* text) { return [a = V4(text)](const tIPv4Address& r) { return r != a && r.MaskBitCount == 32; }; };
  const auto none = [](tAnonymizeParameters&) {};
  const auto configured = [](tAnonymizeParameters& p) {
    p.IPv4DoReplaceByIPList = true;
    tIPv4AddressPair pair;
    for (const char* line : {"127.0.0.1=1.2.3.4", "0.1.2.3=1.2.3.5", "8.8.8.8=9.9.9.9", "8.8.4.4=0.0.0.0"}) {
      // The second argument is false for plain addresses and true where the tests pass subnets
      // with a prefix length. One pair object can be refilled for every line because push_back
      // stores a copy.
      pair.initialize(line, false);
      p.IPv4AddressList.push_back(pair);
    }
  };
  const std::vector<Case> cases = {
      {"loopback stays even with a pair", configured, "127.0.0.1", same("127.0.0.1")},
      {"this-network stays even with a pair", configured, "0.1.2.3", same("0.1.2.3")},
      {"configured pair", configured, "8.8.8.8", same("9.9.9.9")},
      {"pair to 0.0.0.0 counts as none", configured, "8.8.4.4",
       [](const tIPv4Address& r) { return !r.isZeroAddress() && r != V4("8.8.4.4"); }},
      {"broadcast stays", none, "255.255.255.255", same("255.255.255.255")},
      {"APIPA stays", none, "169.254.1.1", same("169.254.1.1")},
      {"APIPA randomised on request", [](tAnonymizeParameters& p) { p.IPv4RandomizeAPIPA = true; }, "169.254.1.1",
       changed("169.254.1.1")},
      {"171.254 is ordinary", none, "171.254.1.1", changed("171.254.1.1")},
      {"documentation stays", none, "198.51.100.7", same("198.51.100.7")},
      {"multicast stays", none, "224.0.0.251", same("224.0.0.251")},
      {"multicast randomised on request", [](tAnonymizeParameters& p) { p.IPv4RandomizeMulticast = true; },
       "224.0.0.251", [](const tIPv4Address& r) { return r.IsMulticast() && r != V4("224.0.0.251"); }},
      {"private kept on request",
       [](tAnonymizeParameters& p) { p.IPv4PrivateAddressRandomizeMode = parKeepOriginal; }, "10.1.2.3",
       same("10.1.2.3")},
      {"not randomised", [](tAnonymizeParameters& p) { p.IPv4RandomizeIPAddress = false; }, "8.8.8.8", same("8.8.8.8")},
      {"black marker", [](tAnonymizeParameters& p) {
         p.IPv4RandomizeIPAddress = false;
         p.IPv4BlackMarkerIPAddress = true;
       },
       "8.8.8.8", same("0.0.0.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters p = MemoryRun();
    c.set(p);
    ManagerRun run(p);
    const tIPv4Address first = run->getReplacementForAddress(V4(c.original));
    EXPECT_TRUE(c.expect(first)) << first.ValueAsString();
    // For a random replacement this proves that the pair is remembered, since a second draw would
    // almost surely differ.
    EXPECT_EQ(run->getReplacementForAddress(V4(c.original)), first);
  }
}

TEST(ReplacementManagerIPv4, RandomReplacementsStayOutOfKeptRanges) {
  // Private originals get private replacements (last octet never 255); public ones never get
  // an address that another original keeps as it is (private ones with parKeepOriginal,
  // APIPA, documentation), so two originals never share one.
  tAnonymizeParameters p = MemoryRun();
  ManagerRun run(p);
  for (std::uint32_t i = 1; i <= 2000; ++i) {
    const tIPv4Address replacement = run->getReplacementForAddress(tIPv4Address{0x0A000000u + i, 32});
    EXPECT_TRUE(replacement.IsPrivate()) << replacement.ValueAsString();
    // A last octet of 255 would look like the broadcast address of a /24 network.
    EXPECT_NE(replacement.ValueAsLong & 0xFF, 0xFFu);
  }
  // From here on a private original is its own replacement, so a public original may no longer be
  // given a private address. The parameters are changed for the second manager; the first one is
  // not asked again.
  p.IPv4PrivateAddressRandomizeMode = parKeepOriginal;
  ManagerRun keep(p);
  std::set<std::uint32_t> seen;
  for (std::uint32_t i = 1; i <= 5000; ++i) {
    const tIPv4Address replacement = keep->getReplacementForAddress(tIPv4Address{0x50000000u + i, 32});
    EXPECT_FALSE(replacement.IsPrivate() || replacement.IsAPIPA() || replacement.isDocumentationAddress() ||
                 replacement.IsMulticast() || replacement.isLoopback() || (replacement.ValueAsLong >> 24) == 0)
        << replacement.ValueAsString();
    // insert reports false for a value already in the set, so a shared replacement fails at the
    // very address that received it.
    EXPECT_TRUE(seen.insert(replacement.ValueAsLong).second);
  }
}

// With the host part kept, the replacement is the new network plus the old host bits, which can be
// worked out again at any time. A stored pair is therefore not needed for the answers to repeat.
TEST(ReplacementManagerIPv4, SubnetsKeepingTheHostPartAreComputedNotStored) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv4ReplaceBySubnetlist = true;
  p.IPV4StoreGeneratedSubnetIPsToDB = false;
  tIPv4AddressPair pair;
  pair.initialize("10.1.0.0/16=172.20.0.0/16", true);
  p.IPv4SubnetList.push_back(pair);
  ManagerRun run(p);
  EXPECT_EQ(run->getReplacementForAddress(V4("10.1.2.3")), V4("172.20.2.3"));
  EXPECT_EQ(run->getReplacementForAddress(V4("10.1.2.3")), V4("172.20.2.3"));
  // Both answers above came without a stored address pair, as the parameter asks. The configured
  // subnet is counted apart, by the subnet manager.
  EXPECT_EQ(run->IPv4Count(), 0);
  EXPECT_EQ(run->IPv4SubnetManager().Count(), 1);
  // Outside the subnet the ordinary rule holds.
  EXPECT_TRUE(run->getReplacementForAddress(V4("10.2.2.3")).IsPrivate());
}

// Random host parts cannot be worked out again from the original, so they need stored pairs and a
// check that no two originals get the same one. The second half shows what happens when a subnet
// has no free address left.
TEST(ReplacementManagerIPv4, RandomHostPartsAreUniqueAndRunOutWithAClearError) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv4ReplaceBySubnetlist = true;
  p.IPv4KeepHostPart = false;
  tIPv4AddressPair pair;
  pair.initialize("10.1.1.0/24=192.168.7.0/24", true);
  p.IPv4SubnetList.push_back(pair);
  ManagerRun run(p);
  std::set<std::uint32_t> seen;
  // All 256 addresses of the /24 are asked, the hosts 0 and 255 included. They fill the target
  // subnet exactly, so the last original has a single free address left to find.
  for (std::uint32_t host = 0; host < 256; ++host) {
    const tIPv4Address replacement = run->getReplacementForAddress(tIPv4Address{0x0A010100u | host, 32});
    EXPECT_EQ(replacement.ValueAsLong & 0xFFFFFF00u, 0xC0A80700u);
    EXPECT_TRUE(seen.insert(replacement.ValueAsLong).second) << replacement.ValueAsString();
  }
  // One stored pair for each original, in contrast to the subnet that keeps the host part.
  EXPECT_EQ(run->IPv4Count(), 256);

  // Four addresses for a /30 whose every address a configured pair uses already.
  p.IPv4SubnetList.clear();
  pair.initialize("10.9.9.0/30=192.168.9.0/30", true);
  p.IPv4SubnetList.push_back(pair);
  p.IPv4DoReplaceByIPList = true;
  for (const char* line : {"1.1.1.0=192.168.9.0", "1.1.1.1=192.168.9.1", "1.1.1.2=192.168.9.2", "1.1.1.3=192.168.9.3"}) {
    pair.initialize(line, false);
    p.IPv4AddressList.push_back(pair);
  }
  ManagerRun full(p);
  try {
    // The search for a free host part has to end in an error. Going on forever, or handing out an
    // address twice, would both break the rule that originals stay distinct.
    full->getReplacementForAddress(V4("10.9.9.1"));
    // FAIL leaves the test by a return and not by an exception, so the catch below sees only what
    // the manager throws.
    FAIL() << "no error";
  } catch (const Error& error) {
    // The whole text is compared, so a change to the wording in the manager has to be made here as
    // well.
    EXPECT_EQ(std::string(error.what()),
              "Error: randmizing IPv4 address \"10.9.9.1\": every address of the subnet 192.168.9.0/30 is a "
              "replacement already (tReplacementManager)");
  }
}

// A configured subnet claims its target range even for originals that have not been met yet. A
// random replacement drawn from that range could later turn out to be the image of one of them.
TEST(ReplacementManagerIPv4, RandomReplacementsNeverFallIntoAConfiguredSubnetsRange) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv4ReplaceBySubnetlist = true;
  p.IPv4PrivateAddressRandomizeMode = parRandomizeFullRange;
  tIPv4AddressPair pair;
  pair.initialize("0.0.0.0/1=128.0.0.0/1", true);  // every address below 128 maps to the upper half
  p.IPv4SubnetList.push_back(pair);
  ManagerRun run(p);
  for (std::uint32_t i = 0; i < 500; ++i) {
    const tIPv4Address replacement = run->getReplacementForAddress(tIPv4Address{0xC8000000u + i * 7919, 32});
    EXPECT_LT(replacement.ValueAsLong >> 24, 128u) << replacement.ValueAsString();
  }
}

// ---------------------------------------------------------------------------------------------
// IPv6 addresses

TEST(ReplacementManagerIPv6, KeptAddresses) {
  ManagerRun run(MemoryRun());
  // The unspecified, loopback, documentation and all-nodes addresses stay because of their class.
  // The last one is a solicited-node address whose unicast address has not been seen, so there is
  // no replacement it could follow.
  for (const char* text : {"::", "::1", "2001:db8::5", "ff02::1", "ff02::1:ff12:3456"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(run->getReplacementForAddress(V6(text)), V6(text));
  }
  // Keeping an address must not leave a pair behind, or the database would fill with entries that
  // map to themselves.
  EXPECT_EQ(run->IPv6Count(), 0);
}

// The first 64 bits, words 0 to 3, get one random replacement per network, and words 4 to 7 are
// copied. Hosts of one network thus remain neighbours in the output.
TEST(ReplacementManagerIPv6, KeepPrefixGivesOneNewPrefixPerNetwork) {
  ManagerRun run(MemoryRun());  // iprRandomizeAndKeepPrefix is the default
  const tIPv6Address a = run->getReplacementForAddress(V6("2a00:1:2:3::10"));
  // The same /64 as the first address with another interface id, so the prefix made for the first
  // one has to be used again.
  const tIPv6Address b = run->getReplacementForAddress(V6("2a00:1:2:3:abcd::20"));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a.ValueAsWordStruct[i], b.ValueAsWordStruct[i]);
  EXPECT_NE(a.ValueAsWordStruct[1], 1);  // a new prefix (words 2-4 random)
  // The new prefix stays in 2000::/3, the range of global unicast addresses, so that the
  // replacement is of the same class as the original.
  EXPECT_GE(a.ValueAsWordStruct[0], 0x2000);
  EXPECT_LE(a.ValueAsWordStruct[0], 0x3FFF);
  // Interface ids kept.
  EXPECT_EQ(a.ValueAsWordStruct[7], 0x10);
  // Word 4 is the first word after the prefix; finding it unchanged shows that the copy starts
  // exactly at 64 bits.
  EXPECT_EQ(b.ValueAsWordStruct[4], 0xabcd);
  EXPECT_EQ(b.ValueAsWordStruct[7], 0x20);
  // Two addresses were asked but one network was met, so one prefix pair exists.
  EXPECT_EQ(run->IPv6SubnetManager().Count(), 1);
  // The network as prefix information maps to the same new prefix.
  EXPECT_EQ(run->getReplacementForAddress(V6("2a00:1:2:3::")).ValueAsWordStruct[1], a.ValueAsWordStruct[1]);
  // Link-local addresses without an EUI-64 id keep their prefix and id.
  EXPECT_EQ(run->getReplacementForAddress(V6("fe80::1234:5678")), V6("fe80::1234:5678"));
}

// An EUI-64 interface id contains the MAC address of the interface. If the two were randomised
// apart, the same device would get two unrelated identities, so the IPv6 address is rebuilt from
// the replacement of the MAC.
TEST(ReplacementManagerIPv6, EUI64LinkLocalSharesTheMACReplacement) {
  for (const auto mode : {iprRandomizeAndKeepPrefix, iprFullStatelessRandomization, iprBlackMarker}) {
    SCOPED_TRACE(static_cast<int>(mode));
    tAnonymizeParameters p = MemoryRun();
    p.IPv6RandomizeAddressMode = mode;
    ManagerRun run(p);
    // This id is made from 00:11:22:33:44:55: the universal/local bit turns the first byte from 00
    // into 02, and FF:FE is put in the middle, which gives 0211:22ff:fe33:4455.
    const tIPv6Address original = V6("fe80::211:22ff:fe33:4455");
    const tIPv6Address replacement = run->getReplacementForAddress(original);
    // The MAC itself was never asked for; its pair exists because the IPv6 lookup made it. This
    // call reads the pair without creating one.
    const tMACAddress mac = run->getMACReplacementFromDB(Mac("00:11:22:33:44:55"));
    // Without a pair the comparisons below would have nothing to compare with, so the test ends
    // here instead of going on.
    ASSERT_NE(mac, tMACAddress{});
    EXPECT_EQ(replacement.getEUI64BaseMAC(), mac);
    EXPECT_TRUE(replacement.IsLinkLocalAddress());
    EXPECT_EQ(run->getReplacementForAddress(original), replacement);
    // Under the black marker only the MAC pair is stored.
    EXPECT_EQ(run->IPv6Count(), mode == iprBlackMarker ? 0 : 2);  // with the solicited-node pair
  }
}

// Here the interface id is randomised along with the prefix, but the leading bits that tell the
// kind of address are held: global stays global, unique local stays in fd00::/8 and link-local
// keeps fe80.
TEST(ReplacementManagerIPv6, FullStatelessRandomisationKeepsTheClass) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv6RandomizeAddressMode = iprFullStatelessRandomization;
  ManagerRun run(p);
  const tIPv6Address global = run->getReplacementForAddress(V6("2a00:1:2:3::10"));
  EXPECT_GE(global.ValueAsWordStruct[0], 0x2000);
  EXPECT_LE(global.ValueAsWordStruct[0], 0x3FFF);
  // The interface id was 0x10 and must be gone, where the mode that keeps prefixes together would
  // have copied it.
  EXPECT_NE(global.ValueAsWordStruct[7], 0x10);
  const tIPv6Address local = run->getReplacementForAddress(V6("fd12:3456::1"));
  // The mask looks at the first byte alone: fd12 may become any fdxx.
  EXPECT_EQ(local.ValueAsWordStruct[0] & 0xFF00, 0xFD00);
  EXPECT_EQ(run->getReplacementForAddress(V6("fe80::1234:5678")).ValueAsWordStruct[0], 0xFE80);
}

TEST(ReplacementManagerIPv6, BlackMarkerAndNone) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv6RandomizeAddressMode = iprBlackMarker;
  ManagerRun black(p);
  // The marker for IPv6 is the unspecified address, which is what a default tIPv6Address holds.
  EXPECT_EQ(black->getReplacementForAddress(V6("2a00:1:2:3::10")), tIPv6Address{});
  p.IPv6RandomizeAddressMode = iprNone;
  ManagerRun none(p);
  EXPECT_EQ(none->getReplacementForAddress(V6("2a00:1:2:3::10")), V6("2a00:1:2:3::10"));
  // Neither the marker nor the unchanged address is stored; a sum of 0 covers both managers, as a
  // count cannot be negative.
  EXPECT_EQ(black->IPv6Count() + none->IPv6Count(), 0);
}

TEST(ReplacementManagerIPv6, ConfiguredPrefixAnswersFirstTime) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv6ReplaceBySubnetlist = true;
  tIPv6AddressPair pair;
  // A /32 covers the words 0 and 1. The remaining words are copied, so 2a00:1:5:6::7 becomes
  // fd00:99:5:6::7.
  pair.initialize("2a00:1::/32=fd00:99::/32", true);
  p.IPv6SubnetList.push_back(pair);
  ManagerRun run(p);
  EXPECT_EQ(run->getReplacementForAddress(V6("2a00:1:5:6::7")), V6("fd00:99:5:6::7"));
  EXPECT_EQ(run->IPv6Count(), 1);  // stored: IPV6StoreGeneratedSubnetIPsToDB
}

// A solicited-node address repeats the last 24 bits of a unicast address, and its multicast MAC
// the last 32 bits of that group address. All three must be replaced together, or neighbour
// discovery in the output would ask for hosts that do not exist there.
TEST(ReplacementManagerIPv6, SolicitedNodeAddressAndMACFollowTheUnicastAddress) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv6RandomizeAddressMode = iprFullStatelessRandomization;
  ManagerRun run(p);
  // The last 24 bits are 12:3456, so the solicited-node address is ff02::1:ff12:3456 and its MAC
  // 33:33:FF:12:34:56.
  const tIPv6Address original = V6("2a00:1:2:3::12:3456");
  // The unicast address has to be asked first: this lookup prepares the answers for the
  // solicited-node address and its MAC. Asked on its own beforehand, the solicited-node address
  // would be kept.
  const tIPv6Address replacement = run->getReplacementForAddress(original);
  const tIPv6Address solicited = original.getSolicitedNodeAddress();
  EXPECT_EQ(run->getReplacementForAddress(solicited), replacement.getSolicitedNodeAddress());
  EXPECT_EQ(run->getReplacementForAddress(solicited.getMCastBaseMAC()),
            replacement.getSolicitedNodeAddress().getMCastBaseMAC());
}

// The reverse order: the multicast MAC is met before the unicast address that it belongs to. An
// answer already given may have been written out, so it must not change, even if it no longer fits
// the later IPv6 replacement.
TEST(ReplacementManagerIPv6, SolicitedNodeMACRandomisedEarlierKeepsItsPair) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv6RandomizeAddressMode = iprFullStatelessRandomization;
  ManagerRun run(p);
  const tIPv6Address original = V6("2a00:1:2:3::12:3456");
  const tMACAddress multicastMAC = Mac("33:33:FF:12:34:56");
  const tMACAddress earlier = run->getReplacementForAddress(multicastMAC);  // a neighbour solicitation first
  // The log lies in the run's own temporary folder and is removed together with it.
  const std::string logFile = (run.folder / "main.log").string();
  log::Enable(logFile);
  const tIPv6Address replacement = run->getReplacementForAddress(original);  // no exception
  log::Disable();
  EXPECT_EQ(run->getReplacementForAddress(multicastMAC), earlier);
  // The solicited-node IPv6 address had no earlier answer, so it still follows the unicast
  // replacement; only the MAC goes its own way.
  EXPECT_EQ(run->getReplacementForAddress(original.getSolicitedNodeAddress()), replacement.getSolicitedNodeAddress());
  // The mismatch is logged with the MAC that stays.
  const std::string log = test::ReadFileBytes(logFile);
  EXPECT_NE(log.find("Error: Solicited Node MCast MAC mismatch. 33:33:FF:12:34:56 keeps its replacement " +
                     earlier.asString()),
            std::string::npos)
      << log;
}

TEST(ReplacementManagerIPv6, SolicitedNodeAddressesOfDistinctOriginalsStayDistinct) {
  // Random interface ids: 12,000 addresses would share solicited-node replacements without
  // the check (24 bits), and the solicited-node address of the second of two would keep the
  // original's last 24 bits.
  tAnonymizeParameters p = MemoryRun();
  // With 24 random bits there are 16,777,216 values, and 12,000 addresses form about 72 million
  // pairs. Without the check, some four of these pairs would be expected to coincide.
  p.IPv6RandomizeAddressMode = iprFullStatelessRandomization;
  ManagerRun run(p);
  std::set<tIPv6AddressWordStruct> solicited;
  for (std::uint16_t i = 1; i <= 12000; ++i) {
    tIPv6Address original = V6("2a00:1:2:3::");
    original.ValueAsWordStruct[6] = i;
    // The product goes up to 36,000 and fits 16 bits without wrapping. Word 7 alone therefore
    // keeps the originals' last 24 bits distinct, and any duplicate among the answers must come
    // from the replacements.
    original.ValueAsWordStruct[7] = static_cast<std::uint16_t>(i * 3);
    // The result is not needed; the call is made because it creates the pair for the
    // solicited-node address asked next.
    run->getReplacementForAddress(original);
    const tIPv6Address answer = run->getReplacementForAddress(original.getSolicitedNodeAddress());
    // Getting the same address back would mean that no pair was made for it, which would show the
    // original's last 24 bits in the output.
    EXPECT_NE(answer, original.getSolicitedNodeAddress());
    solicited.insert(answer.ValueAsWordStruct);
  }
  EXPECT_EQ(solicited.size(), 12000u);
}

TEST(ReplacementManagerIPv6, SolicitedNodeAddressesStayDistinctInEveryRandomMode) {
  // Every random word is 0 to 3, so the last 24 bits of a random interface id take only 16
  // values: ten originals collide for sure unless colliding candidates are refused. Also
  // behind a kept prefix with random interface ids.
  for (const auto mode : {iprFullStatelessRandomization, iprRandomizeBothAndKeepPrefix}) {
    SCOPED_TRACE(static_cast<int>(mode));
    tAnonymizeParameters p = MemoryRun();
    p.IPv6RandomizeAddressMode = mode;
    // The last 24 bits consist of the low byte of word 6 and the whole of word 7. With four values
    // for each, 4 x 4 = 16 combinations remain.
    ManagerRun run(p, std::make_unique<SmallRandom>(5));
    std::set<tIPv6AddressWordStruct> solicited;
    for (std::uint16_t i = 1; i <= 10; ++i) {
      tIPv6Address original = V6("2a00:1:2:3::100:1000");
      // Word 7 runs from 0x1001 to 0x100A, so the ten originals have ten different solicited-node
      // addresses.
      original.ValueAsWordStruct[7] = static_cast<std::uint16_t>(0x1000 + i);
      run->getReplacementForAddress(original);
      const tIPv6Address answer = run->getReplacementForAddress(original.getSolicitedNodeAddress());
      EXPECT_NE(answer, original.getSolicitedNodeAddress()) << i;
      solicited.insert(answer.ValueAsWordStruct);
    }
    // Ten distinct answers out of 16 possible ones: enough collisions to try the check, and still
    // enough free values for it to succeed.
    EXPECT_EQ(solicited.size(), 10u);
  }
}

// ---------------------------------------------------------------------------------------------
// Across files and runs

TEST(ReplacementManager, SameReplacementsAcrossFilesAndAcrossAKeptRun) {
  // Both managers must open the same file, so the folder is made here; a ManagerRun would bring a
  // folder of its own.
  const test::TempDir folder;
  const std::string file = (folder / "task.rdb").string();
  const tMACAddress mac = Mac("00:11:22:33:44:55");
  const tIPv4Address ipv4 = V4("8.8.8.8");
  const tIPv6Address ipv6 = V6("2a00:1:2:3::10");
  tMACAddress macReplacement;
  tIPv4Address ipv4Replacement;
  tIPv6Address ipv6Replacement;
  {
    // KeptRun(true) wipes the database at the start and keeps the file afterwards, which is what
    // the second manager relies on.
    tReplacementManager first(file, KeptRun(true), std::make_unique<tRandomGenerator>(1));
    macReplacement = first.getReplacementForAddress(mac);
    ipv4Replacement = first.getReplacementForAddress(ipv4);
    ipv6Replacement = first.getReplacementForAddress(ipv6);
    // A second file of the run: the same manager, the same answers.
    EXPECT_EQ(first.getReplacementForAddress(mac), macReplacement);
    EXPECT_EQ(first.getReplacementForAddress(ipv4), ipv4Replacement);
    // The database is closed before the second manager opens the same file.
    first.Close();
  }
  // Another seed, and a configured pair for the MAC: the kept database wins.
  tAnonymizeParameters p = KeptRun(false);
  p.EthernetReplaceByMACList = true;
  tMACAddressPair pair;
  // This pair contradicts the one stored by the first run. Following it would give one device two
  // identities across files that belong together.
  pair.initialize("00:11:22:33:44:55=02:00:00:00:00:01");
  p.EthernetMACList.push_back(pair);
  tReplacementManager second(file, p, std::make_unique<tRandomGenerator>(99));
  EXPECT_EQ(second.getReplacementForAddress(mac), macReplacement);
  EXPECT_EQ(second.getReplacementForAddress(ipv4), ipv4Replacement);
  // Compares the address words alone and leaves the prefix length out.
  EXPECT_EQ(second.getReplacementForAddress(ipv6).ValueAsWordStruct, ipv6Replacement.ValueAsWordStruct);
  // A new address of a network seen in the first run gets that run's prefix.
  const tIPv6Address neighbour = second.getReplacementForAddress(V6("2a00:1:2:3::99"));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(neighbour.ValueAsWordStruct[i], ipv6Replacement.ValueAsWordStruct[i]);
}

TEST(ReplacementManager, SameSeedSameReplacements) {
  ManagerRun a(MemoryRun(), 7);
  ManagerRun b(MemoryRun(), 7);
  // Both managers get the same addresses in the same order. That order matters, because each draw
  // moves the generator on and so affects the replacements that follow.
  for (std::uint32_t i = 1; i < 50; ++i) {
    const tIPv4Address address{0x08000000u + i, 32};
    EXPECT_EQ(a->getReplacementForAddress(address), b->getReplacementForAddress(address));
  }
}

TEST(ReplacementManager, KnownAddressesAreAnsweredFromMemory) {
  // After the database is closed, anything that needed a query would raise.
  ManagerRun run(MemoryRun());
  // The lists mix randomised and kept addresses, because an address that is kept must also be
  // answered without a query once it is known.
  const std::vector<tMACAddress> macs = {Mac("00:11:22:33:44:55"), Mac("FF:FF:FF:FF:FF:FF")};
  const std::vector<tIPv4Address> ipv4 = {V4("8.8.8.8"), V4("224.0.0.251"), V4("10.0.0.1")};
  const std::vector<tIPv6Address> ipv6 = {V6("2a00:1:2:3::10"), V6("ff02::fb"), V6("2a00:1:2:3::")};
  std::vector<tMACAddress> macAnswers;
  std::vector<tIPv4Address> ipv4Answers;
  std::vector<tIPv6Address> ipv6Answers;
  for (const auto& a : macs) macAnswers.push_back(run->getReplacementForAddress(a));
  for (const auto& a : ipv4) ipv4Answers.push_back(run->getReplacementForAddress(a));
  for (const auto& a : ipv6) ipv6Answers.push_back(run->getReplacementForAddress(a));
  // From here on the managers' answers can come from memory alone, so the loops below fail with an
  // exception if a known address still leads to the database.
  run->Close();
  for (std::size_t i = 0; i < macs.size(); ++i) EXPECT_EQ(run->getReplacementForAddress(macs[i]), macAnswers[i]);
  for (std::size_t i = 0; i < ipv4.size(); ++i) EXPECT_EQ(run->getReplacementForAddress(ipv4[i]), ipv4Answers[i]);
  for (std::size_t i = 0; i < ipv6.size(); ++i) EXPECT_EQ(run->getReplacementForAddress(ipv6[i]), ipv6Answers[i]);
  // An address not met before needs the database, so this shows that it is really closed and that
  // the loops above proved something.
  EXPECT_THROW(run->getReplacementForAddress(V4("8.8.4.4")), Error);
}

// ---------------------------------------------------------------------------------------------
// Configured lists and the retry rule

TEST(ReplacementManager, ConfiguredListsAndTheirDuplicates) {
  tAnonymizeParameters p = MemoryRun();
  p.EthernetReplaceByMACList = true;
  tMACAddressPair pair;
  // The first two lines are the same pair written with colons and with dashes. They have to be
  // compared as parsed addresses, since as text they would look like two different originals.
  for (const char* line : {"00:11:22:33:44:55=02:00:00:00:00:01", "00-11-22-33-44-55=02:00:00:00:00:01",
                           "00:11:22:33:44:66=00:00:00:00:00:00"}) {
    pair.initialize(line);
    p.EthernetMACList.push_back(pair);
  }
  {
    ManagerRun run(p);  // the same pair twice is no conflict; the zero pair is left out
    EXPECT_EQ(run->getReplacementForAddress(Mac("00:11:22:33:44:55")), Mac("02:00:00:00:00:01"));
    // The count is taken before the address ending in 66 is asked, because that lookup adds a
    // random pair of its own.
    EXPECT_EQ(run->MACCount(), 1);
    EXPECT_EQ(run->getReplacementForAddress(Mac("00:11:22:33:44:66")).RangeBytes[0], 0xF2);
  }
  // The list now gives the same original two replacements, ending in 01 and in 02, which no order
  // of processing could satisfy.
  pair.initialize("00:11:22:33:44:55=02:00:00:00:00:02");
  p.EthernetMACList.push_back(pair);
  try {
    // The lists are moved into the database while the manager is being built, so the error comes
    // from the constructor and no lookup is needed.
    ManagerRun run(p);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Error: The MAC address replacement list gives 00:11:22:33:44:55 two different replacements "
              "(tReplacementManager.TransferAddressesFromParameters)");
  }
  // Without wiping, the first pair stored wins.
  const test::TempDir folder;
  tAnonymizeParameters kept = p;
  kept.ReplacementDBWipeOnStart = false;
  tReplacementManager run((folder / "task.rdb").string(), kept);
  // The entry ending in 01 comes before the one ending in 02 in the list, so it is stored first
  // and the later one is passed over without an error.
  EXPECT_EQ(run.getReplacementForAddress(Mac("00:11:22:33:44:55")), Mac("02:00:00:00:00:01"));
}

TEST(ReplacementManager, ConfiguredPairsToTheZeroAddressAreLeftOut) {
  // A zero replacement would read as "no pair" on every lookup and, with randomising on,
  // make the address fail on every frame; it is left out with a warning and the address is
  // randomised as one without a pair.
  tAnonymizeParameters p = MemoryRun();
  p.EthernetReplaceByMACList = true;
  p.IPv4DoReplaceByIPList = true;
  p.IPv6DoReplaceByIPList = true;
  p.IPv6RandomizeAddressMode = iprFullStatelessRandomization;
  tMACAddressPair mac;
  mac.initialize("00:11:22:33:44:66=00:00:00:00:00:00");
  p.EthernetMACList.push_back(mac);
  tIPv4AddressPair ipv4;
  ipv4.initialize("8.8.4.4=0.0.0.0", false);
  p.IPv4AddressList.push_back(ipv4);
  tIPv6AddressPair ipv6;
  ipv6.initialize("2a00:1:2:3::10=::", false);
  p.IPv6AddressList.push_back(ipv6);
  const test::TempDir folder;
  const std::string logFile = (folder / "main.log").string();
  // The log must be on before the manager is built, because the warnings about left-out pairs are
  // written during construction.
  log::Enable(logFile);
  ManagerRun run(p);
  log::Disable();
  // Checked before the first lookup, as the lookups below store random pairs for the same
  // addresses.
  EXPECT_EQ(run->MACCount() + run->IPv4Count() + run->IPv6Count(), 0);
  EXPECT_EQ(run->getReplacementForAddress(Mac("00:11:22:33:44:66")).RangeBytes[0], 0xF2);
  const tIPv4Address v4 = run->getReplacementForAddress(V4("8.8.4.4"));
  // The answer may be neither the configured zero nor the original: a pair that was left out must
  // not turn into an address that is kept.
  EXPECT_FALSE(v4.isZeroAddress() || v4 == V4("8.8.4.4"));
  const tIPv6Address v6 = run->getReplacementForAddress(V6("2a00:1:2:3::10"));
  EXPECT_FALSE(v6.IsUnspecifiedAddress() || v6 == V6("2a00:1:2:3::10"));
  const std::string log = test::ReadFileBytes(logFile);
  for (const char* original : {"00:11:22:33:44:66", "8.8.4.4", "2a00:1:2:3::10"})
    EXPECT_NE(log.find(std::string("replacement of ") + original + " is the zero address"), std::string::npos)
        << original;
}

// A generator that answers the same every time draws the first original's replacement again
// and again for the second: after ten tries (and ten warnings) the rule walks on to the next
// free value of its own kind instead of giving up, so the second original is answered too.
TEST(ReplacementManager, RetryRuleWalksOnAfterTenCandidatesWithTenWarnings) {
  // The function first takes the candidate that the constant generator yields, and second has to
  // find another value for a different original. sameKind then checks that the walk did not leave
  // the class of the address.
  struct Case {
    const char* name;
    std::function<std::string(tReplacementManager&)> first;
    std::function<std::string(tReplacementManager&)> second;
    const char* original;
    const char* warning;
    std::function<bool(const std::string&)> sameKind;
    // Applies to the rows that give no mode; the two prefix rows set their own, because a new
    // prefix is drawn only where prefixes are kept together.
    tIPv6RandomizationMode mode = iprFullStatelessRandomization;
  };
  const std::vector<Case> cases = {
      {"MAC", [](tReplacementManager& m) { return m.getReplacementForAddress(Mac("00:11:22:33:44:55")).asString(); },
       [](tReplacementManager& m) { return m.getReplacementForAddress(Mac("00:11:22:33:44:56")).asString(); },
       "00:11:22:33:44:56", "Warning: randmizing MAC address \"00:11:22:33:44:56\" repeated ",
       [](const std::string& r) { return !(Mac(r) == Mac("00:00:00:00:00:00")); }},
      {"IPv4", [](tReplacementManager& m) { return m.getReplacementForAddress(V4("8.8.8.8")).ValueAsString(); },
       [](tReplacementManager& m) { return m.getReplacementForAddress(V4("8.8.4.4")).ValueAsString(); }, "8.8.4.4",
       "Warning: randmizing IPv4 address \"8.8.4.4\" repeated ",
       [](const std::string& r) { return !V4(r).IsMulticast() && !V4(r).IsPrivate() && (V4(r).ValueAsLong >> 24) != 127; }},
      {"IPv6", [](tReplacementManager& m) { return m.getReplacementForAddress(V6("fd00::1:2")).ValueAsString(); },
       [](tReplacementManager& m) { return m.getReplacementForAddress(V6("fd00::1:3")).ValueAsString(); }, "fd00::1:3",
       "Warning: randmizing IPv6 address \"fd00::1:3\" repeated ",
       [](const std::string& r) { return (V6(r).ValueAsWordStruct[0] & 0xFF00) == 0xFD00; }},
      // The second network draws the first one's new prefix again and again.
      {"IPv6 prefix",
       [](tReplacementManager& m) { return m.getReplacementForAddress(V6("2a00:1:2:3::10")).ValueAsString(); },
       [](tReplacementManager& m) { return m.getReplacementForAddress(V6("2a00:1:2:4::10")).ValueAsString(); },
       "2a00:1:2:4::10", "Warning: creating IPv6 prefix \"2a00:1:2:4::10\" repeated ",
       [](const std::string& r) {
         const tIPv6Address a = V6(r);
         // The value has to stay a global address, and the interface id 0x10 must be untouched,
         // since the walk may change the prefix only.
         return a.ValueAsWordStruct[0] >= 0x2000 && a.ValueAsWordStruct[0] <= 0x3FFF && a.ValueAsWordStruct[7] == 0x10;
       },
       iprRandomizeAndKeepPrefix},
      // Link-local networks other than fe80::/64 all draw the prefix fe80::, which is fe80::/64's.
      {"link-local prefix",
       [](tReplacementManager& m) { return m.getReplacementForAddress(V6("fe80::1:2")).ValueAsString(); },
       [](tReplacementManager& m) {
         return m.getReplacementForAddress(V6("fe80:0:10ff:15:1800:1a00:0:100")).ValueAsString();
       },
       "fe80:0:10ff:15:1800:1a00:0:100", "Warning: creating IPv6 prefix \"fe80:0:10ff:15:1800:1a00:0:100\" repeated ",
       [](const std::string& r) { return V6(r).ValueAsWordStruct[0] == 0xFE80; }, iprRandomizeAndKeepPrefix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters p = MemoryRun();
    p.IPv6RandomizeAddressMode = c.mode;
    ManagerRun run(p, std::make_unique<ConstantRandom>(0x123456789ABCDEF0ull));
    // Runs before the log is switched on, so the warnings counted below belong to the second
    // original alone.
    const std::string first = c.first(*run);
    const std::string logFile = (run.folder / "main.log").string();
    log::Enable(logFile);
    std::string second, message;
    // An error is kept as text instead of ending the test, so the log is switched off in that case
    // too and the message shows up in the failure.
    try {
      second = c.second(*run);
    } catch (const Error& error) {
      message = error.what();
    }
    log::Disable();
    EXPECT_EQ(message, "");
    EXPECT_NE(second, "");
    EXPECT_NE(second, first);
    EXPECT_NE(second, c.original);
    EXPECT_TRUE(c.sameKind(second)) << second;
    EXPECT_EQ(c.second(*run), second);  // the answer holds for the run
    const std::string log = test::ReadFileBytes(logFile);
    // The warnings number the tries from 2 to 11, which makes ten. The checks below look for the
    // first and the last of them.
    EXPECT_EQ(CountOf(log, c.warning), 10u);
    EXPECT_NE(log.find(std::string(c.warning) + "2 times"), std::string::npos);
    EXPECT_NE(log.find(std::string(c.warning) + "11 times"), std::string::npos);
  }
}

// An address with the interface id 0 is the key of its own network's new prefix: it gets that
// prefix with the interface id 0, whichever of the two is met first.
TEST(ReplacementManagerIPv6, AnAddressWithInterfaceIdZeroGetsItsNetworksNewPrefix) {
  // Both orders are tried because either lookup may be the one that creates the prefix pair, and
  // the other then has to find it.
  for (const bool addressFirst : {true, false}) {
    SCOPED_TRACE(addressFirst);
    ManagerRun run(MemoryRun());  // iprRandomizeAndKeepPrefix is the default
    tIPv6Address zero, other;
    // The prefix length 128 marks 5678:: as a host address here and not as prefix information,
    // although its value equals that of the network.
    if (addressFirst) zero = run->getReplacementForAddress(V6("5678::", 128));
    other = run->getReplacementForAddress(V6("5678::1", 128));
    if (!addressFirst) zero = run->getReplacementForAddress(V6("5678::", 128));
    EXPECT_NE(zero.ValueAsString(), "5678::");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(zero.ValueAsWordStruct[i], other.ValueAsWordStruct[i]) << i;
    // The interface id is copied as for any other address in this mode, and here it is 0.
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(zero.ValueAsWordStruct[i], 0) << i;
    EXPECT_EQ(other.ValueAsWordStruct[7], 1);
  }
}

// The walk keeps its answers apart: many originals that all draw the same random candidate
// each get a replacement of their own, none another's and none an original.
TEST(ReplacementManager, OriginalsThatAllDrawTheSameCandidateGetDistinctReplacements) {
  for (const auto mode : {iprFullStatelessRandomization, iprRandomizeAndKeepPrefix}) {
    tAnonymizeParameters p = MemoryRun();
    p.IPv6RandomizeAddressMode = mode;
    // With a constant generator every original starts from the same candidate, so the more
    // originals have been answered, the further the walk has to go for a free value.
    ManagerRun run(p, std::make_unique<ConstantRandom>(0x0123456789ABCDEFull));
    std::set<std::string> answers;
    for (int i = 1; i <= 40; ++i) {
      const std::string text = std::to_string(i);
      answers.insert(run->getReplacementForAddress(V4("8.8.8." + text)).ValueAsString());
      // Two hexadecimal digits, as a byte of a MAC address needs: i = 40 gives "28". The same text
      // names the network of the IPv6 address, so each i also needs a new prefix.
      const std::string hex = {"0123456789abcdef"[i / 16], "0123456789abcdef"[i % 16]};
      answers.insert(run->getReplacementForAddress(Mac("00:11:22:33:44:" + hex)).asString());
      answers.insert(run->getReplacementForAddress(V6("2a00:1:2:" + hex + "::" + text)).ValueAsString());
    }
    // Three answers for each of the 40 rounds. One set can hold all kinds, since the texts of MAC,
    // IPv4 and IPv6 addresses cannot be equal.
    EXPECT_EQ(answers.size(), 120u);
    // An original used as another's replacement would make two hosts look like one, or show a real
    // address in the output.
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(answers.count("8.8.8." + std::to_string(i)), 0u);
  }
}

}  // namespace
}  // namespace vvd
