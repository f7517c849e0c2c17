// Addresses inside headers and options: IPv4 route and time-stamp options, Multipath TCP
// address announcements, neighbour-discovery messages and their options, and the socket lists.
// Each address gets the replacement the IP headers get for it, every length stays, and every
// checksum that was right is right again (also one moved for a cut payload).
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/extension_header_packets.h"
#include "anonymization/rewrite_rule_support.h"
#include "parser/frame_builder.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"

namespace vvd {
namespace {

using test::Bytes;
using test::V4;
using test::V6;

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

Bytes BytesOf(const tIPv4Address& address) {
  const std::uint32_t v = address.ValueAsLong;
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes BytesOf(const tIPv6Address& address) {
  const auto bytes = address.ValueAsByteStruct();
  return {bytes.begin(), bytes.end()};
}

tMACAddress MacAt(const Bytes& bytes, std::size_t at) {
  tMACAddress mac;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), mac.RangeBytes.size(), mac.RangeBytes.begin());
  return mac;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The parser of the first layer of a kind, and the test's own verdict on a checksum.
struct Parsed {
  // Parses its own copy of the bytes.
  explicit Parsed(const Bytes& frame) : bytes(frame), owned(test::FrameOfLinkType(frame)), master(*owned, ppmSanitize) {}
  template <tProtocolKind K>
  const auto& layer() const {
    for (std::int32_t k = 1; k <= master.ParserCount(); ++k)
      if (ProtocolKindOf(master.getParserTypeByIndex(k)) == K) return ParserAs<K>(*master.getParserByIndex(k));
    throw std::runtime_error("no such layer");
  }
  // Computed by the test (FrameVerdict), not by the parser under test.
  bool checksumRight(test::CheckedSum what) const { return test::FrameVerdict(bytes, what) == test::SumVerdict::Right; }
  Bytes bytes;
  std::unique_ptr<tRawFrame> owned;
  tParseMaster master;
};

const test::IPv4Bytes kSource{93, 184, 216, 34};
const test::IPv4Bytes kDestination{8, 8, 4, 4};
const test::IPv4Bytes kHop{81, 2, 69, 160};
const test::IPv6Bytes kSource6{0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0x08, 0x1b, 0, 0, 0, 0, 0, 0, 0, 0x01};
const test::IPv6Bytes kDestination6{0x2a, 0x03, 0x28, 0x80, 0xf1, 0x2f, 0x00, 0x83, 0, 0, 0, 0, 0, 0, 0, 0x02};

// ---------------------------------------------------------------------------------------------
// IPv4 options

// The UDP datagram of a frame of Ethernet, IPv4 with options and UDP, with the right checksum
// written in: a source route makes the route's last address (FinalAt, its offset in the
// options) the destination the pseudo header names. Computed by the test, so that the parser's
// idea of that destination is no part of the oracle.
test::packets::Packet RoutedDatagram(const Bytes& frame, std::optional<std::size_t> finalAt) {
  constexpr std::size_t kIPAt = 14;
  test::packets::Packet p;
  p.frame = frame;
  p.upper = kIPAt + std::size_t{frame.at(kIPAt) & 0x0Fu} * 4;
  p.length = frame.size() - p.upper;
  p.protocol = test::packets::kUDP;
  p.source = kIPAt + 12;
  p.destination = finalAt ? kIPAt + 20 + *finalAt : kIPAt + 16;
  p.addressSize = 4;
  test::packets::SetChecksum(p, "right");
  return p;
}

TEST(AddressRewriteRules, IPv4RouteAndTimestampOptions) {
  struct Case {
    const char* name;
    Bytes options;
    std::vector<const char*> replaced;  // addresses of the option that must be gone
    std::vector<const char*> kept;      // addresses that must stay (none yet)
    std::optional<std::size_t> finalAt;  // where in the options the route's final destination lies
  };
  const Case cases[] = {
      // Record route with two slots filled by the hops so far and one still empty.
      {"record route", {0x07, 15, 12, 93, 184, 216, 34, 81, 2, 69, 160, 0, 0, 0, 0}, {"93.184.216.34", "81.2.69.160"}, {}},
      // Loose source route under way: the header names the next hop, the route ends at the final
      // destination.
      {"loose source route", {0x83, 11, 8, 81, 2, 69, 161, 8, 8, 4, 4}, {"81.2.69.161", "8.8.4.4"}, {}, 7},
      {"strict source route", {0x89, 7, 4, 8, 8, 4, 4}, {"8.8.4.4"}, {}, 3},
      // Time stamps with addresses (flag 1): one pair filled, one empty.
      {"time stamps with addresses", {0x44, 20, 13, 0x01, 81, 2, 69, 162, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {"81.2.69.162"}, {}},
      // Time values only (flag 0): no address to replace.
      {"time values only", {0x44, 12, 9, 0x00, 0, 0, 0x10, 0, 0, 0, 0, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::packets::Packet datagram = RoutedDatagram(test::FrameBuilder()
                                                              .ethernet()
                                                              .ipv4({.source = kSource, .destination = kHop, .options = c.options})
                                                              .udp({.destinationPort = 9999})
                                                              .payload(Bytes(12, 0x42))
                                                              .build(),
                                                          c.finalAt);
    const Bytes& frame = datagram.frame;
    auto params = test::MemoryRun();
    params.PayloadRemovalMode = prmZero;  // written whole: the checksum is computed
    test::RuleSanitizing sanitize(params);
    const Bytes bytes = sanitize(frame);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size(), frame.size());
    const Parsed before(frame);
    const Parsed after(bytes);
    const auto& ipBefore = before.layer<pkIPv4>();
    const auto& ip = after.layer<pkIPv4>();
    EXPECT_TRUE(after.checksumRight(test::CheckedSum::IPv4Header));
    EXPECT_TRUE(test::packets::RightIn(bytes, datagram));
    for (const char* text : c.replaced) {
      EXPECT_FALSE(Contains(bytes, BytesOf(V4(text)))) << text;
    }
    // Every address of the options got the header's replacement for it (the same mapping), an
    // empty slot stayed empty, and every other byte of the options stayed.
    const tIPv4OptionList optionsBefore = ipBefore.OptionList();
    const tIPv4OptionList options = ip.OptionList();
    ASSERT_EQ(options.size(), optionsBefore.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
      EXPECT_EQ(options[i].OptionPointer, optionsBefore[i].OptionPointer);
      EXPECT_EQ(options[i].OptionLength, optionsBefore[i].OptionLength);
      ASSERT_EQ(options[i].RouteRecords.size(), optionsBefore[i].RouteRecords.size());
      for (std::size_t k = 0; k < options[i].RouteRecords.size(); ++k) {
        const tIPv4Address& original = optionsBefore[i].RouteRecords[k];
        const tIPv4Address expected = original.isZeroAddress() ? original : sanitize.manager().getReplacementForAddress(original);
        EXPECT_EQ(options[i].RouteRecords[k].ValueAsLong, expected.ValueAsLong);
      }
      ASSERT_EQ(options[i].TimestampRecords.size(), optionsBefore[i].TimestampRecords.size());
      for (std::size_t k = 0; k < options[i].TimestampRecords.size(); ++k) {
        const tIPv4Timestamp& original = optionsBefore[i].TimestampRecords[k];
        const tIPv4Address expected =
            original.address.isZeroAddress() ? original.address : sanitize.manager().getReplacementForAddress(original.address);
        EXPECT_EQ(options[i].TimestampRecords[k].address.ValueAsLong, expected.ValueAsLong);
        EXPECT_EQ(options[i].TimestampRecords[k].timestamp, original.timestamp);
      }
    }
    // The header's own addresses map as the options' do: a route's final destination is the
    // replaced destination.
    EXPECT_EQ(ip.Source().ValueAsLong, sanitize.manager().getReplacementForAddress(V4("93.184.216.34")).ValueAsLong);
    EXPECT_EQ(ip.Destination().ValueAsLong, sanitize.manager().getReplacementForAddress(ipBefore.Destination()).ValueAsLong);
  }
}

TEST(AddressRewriteRules, IPv4OptionsStayWithoutIPv4Replacement) {
  const Bytes options{0x07, 11, 8, 93, 184, 216, 34, 0, 0, 0, 0};
  const Bytes frame = test::FrameBuilder().ethernet().ipv4({.source = kSource, .destination = kHop, .options = options}).udp().build();
  auto params = test::MemoryRun();
  params.IPv4DoReplace = false;
  test::RuleSanitizing sanitize(params);
  const Bytes bytes = sanitize(frame);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(Bytes(bytes.begin() + 14, bytes.begin() + 14 + 32), Bytes(frame.begin() + 14, frame.begin() + 14 + 32));
}

// ---------------------------------------------------------------------------------------------
// Multipath TCP

TEST(AddressRewriteRules, MultipathAddressAnnouncements) {
  struct Case {
    const char* name;
    Bytes options;  // the TCP options
    bool ipv6;      // the segment travels over IPv6
    std::size_t payload;
  };
  const Bytes addIPv4{30, 8, 0x34, 7, 81, 2, 69, 170};
  const Bytes addIPv4Port{30, 10, 0x34, 7, 81, 2, 69, 171, 0x1F, 0x90};
  const Bytes addIPv6 = Join({{30, 20, 0x36, 9}, BytesOf(V6("2a02:26f0:ff::5c"))});
  const Case cases[] = {
      {"IPv4 address", addIPv4, false, 0},
      {"IPv4 address and port", addIPv4Port, false, 0},
      {"IPv6 address over IPv6", addIPv6, true, 0},
      {"IPv6 address over IPv4", addIPv6, false, 0},
      // Odd offset: the address bytes fall into the other halves of the checksum's words.
      {"after a NOP, cut payload", Join({{1}, addIPv4}), false, 120},
      {"IPv6 address, cut payload", Join({{1, 1}, addIPv6}), true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FrameBuilder builder;
    builder.ethernet();
    if (c.ipv6) builder.ipv6({.source = kSource6, .destination = kDestination6});
    else builder.ipv4({.source = kSource, .destination = kDestination});
    builder.tcp({.options = c.options});
    const Bytes payload(c.payload, 0x3C);
    if (!payload.empty()) builder.payload(payload);
    const Bytes frame = builder.build();
    test::RuleSanitizing sanitize;  // default settings: an undecoded payload is cut
    // The frame as it went over the wire: the cut payload put back.
    Bytes whole = sanitize(frame);
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.size() + payload.size(), frame.size());
    whole.insert(whole.end(), payload.begin(), payload.end());
    const Parsed before(frame);
    const Parsed after(whole);
    EXPECT_TRUE(after.checksumRight(test::CheckedSum::TCP));
    const auto& optionsBefore = before.layer<pkTCP>().MultiPathOptionList();
    const auto& options = after.layer<pkTCP>().MultiPathOptionList();
    ASSERT_EQ(options.size(), 1u);
    ASSERT_EQ(optionsBefore.size(), 1u);
    EXPECT_EQ(options[0].optionlength, optionsBefore[0].optionlength);
    EXPECT_EQ(options[0].AddressID, optionsBefore[0].AddressID);
    EXPECT_EQ(options[0].TCPPort, optionsBefore[0].TCPPort);
    if (optionsBefore[0].IPVersion == 4) {
      EXPECT_NE(options[0].IPv4Address.ValueAsLong, optionsBefore[0].IPv4Address.ValueAsLong);
      EXPECT_EQ(options[0].IPv4Address.ValueAsLong,
                sanitize.manager().getReplacementForAddress(optionsBefore[0].IPv4Address).ValueAsLong);
    } else {
      EXPECT_FALSE(Contains(whole, BytesOf(optionsBefore[0].IPv6Address)));
      EXPECT_EQ(options[0].IPv6Address.ValueAsWordStruct,
                sanitize.manager().getReplacementForAddress(optionsBefore[0].IPv6Address).ValueAsWordStruct);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Neighbour discovery

// A constructor rather than an aggregate: g++ 12 at -O3 takes a table of aggregates that hold
// vectors for one whose vectors are used uninitialised or after they were freed.
struct NDMessage {
  NDMessage(std::uint8_t Type, std::uint32_t Rest, Bytes Body) : type(Type), rest(Rest), body(std::move(Body)) {}
  std::uint8_t type;
  std::uint32_t rest;  // the 4 bytes after the checksum
  Bytes body;          // target, fields and options
};

Bytes NDFrame(const test::IPv6Bytes& source, const test::IPv6Bytes& destination, const NDMessage& message,
              const test::MacBytes& ethernetSource = {0x00, 0x66, 0x77, 0x88, 0x99, 0xAA}) {
  return test::FrameBuilder()
      .ethernet({.source = ethernetSource})
      .ipv6({.source = source, .destination = destination, .hopLimit = 255})
      .icmpv6({.type = message.type, .rest = message.rest})
      .payload(message.body)
      .build();
}

Bytes LinkLayerOption(std::uint8_t type, const test::MacBytes& mac) { return Join({{type, 1}, Bytes(mac.begin(), mac.end())}); }

TEST(AddressRewriteRules, NeighbourSolicitationAsksForItsTargetFirst) {
  // To the target's solicited-node address: it becomes the solicited-node address of the
  // target's replacement, and the source link-layer address gets the Ethernet source's
  // replacement.
  const test::MacBytes mac{0x3c, 0xa9, 0xf4, 0x21, 0x22, 0xf8};
  const tIPv6Address target = V6("2a00:1450:4001:81b::12:3456");
  const test::IPv6Bytes solicited{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff, 0x12, 0x34, 0x56};
  const Bytes frame = NDFrame(kSource6, solicited, {135, 0, Join({BytesOf(target), LinkLayerOption(1, mac)})}, mac);
  auto params = test::MemoryRun();
  params.IPv6RandomizeAddressMode = iprRandomizeBothAndKeepPrefix;  // the interface id changes too
  test::RuleSanitizing sanitize(params);
  const Bytes bytes = sanitize(frame);
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(bytes.size(), frame.size());
  const Parsed after(bytes);
  const auto& icmp = after.layer<pkICMPv6>();
  const auto& ip = after.layer<pkIPv6>();
  EXPECT_TRUE(after.checksumRight(test::CheckedSum::ICMPv6));
  EXPECT_NE(icmp.NDTargetAddress().ValueAsWordStruct, target.ValueAsWordStruct);
  EXPECT_EQ(ip.Destination().ValueAsWordStruct, icmp.NDTargetAddress().getSolicitedNodeAddress().ValueAsWordStruct);
  EXPECT_NE(ip.Destination().ValueAsWordStruct, V6("ff02::1:ff12:3456").ValueAsWordStruct);
  EXPECT_FALSE(Contains(bytes, Bytes(mac.begin(), mac.end())));
  EXPECT_EQ(icmp.SourceLinkLayerAddress(), MacAt(bytes, 6));
}

TEST(AddressRewriteRules, NeighbourDiscoveryOptions) {
  const test::MacBytes router{0x00, 0x19, 0x07, 0x24, 0x3c, 0xca};
  const tIPv6Address prefix = V6("2a02:1234:5678:9abc::");
  const Bytes prefixBytes = BytesOf(prefix);
  const Bytes network(prefixBytes.begin(), prefixBytes.begin() + 8);
  const tIPv6Address server = V6("2a00:1450:4001:81b::53");
  const Bytes prefixOption = Join({{3, 4, 64, 0xC0, 0, 0, 0x0E, 0x10, 0, 0, 0x07, 0x08, 0, 0, 0, 0}, BytesOf(prefix)});
  const Bytes dnsServers = Join({{25, 3, 0, 0, 0, 0, 0x0E, 0x10}, BytesOf(server)});
  // "corp.example.org", padded to a multiple of 8 bytes.
  const Bytes searchList = Join({{31, 4, 0, 0, 0, 0, 0x0E, 0x10},
                                 {4, 'c', 'o', 'r', 'p', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'o', 'r', 'g', 0},
                                 Bytes(6, 0)});
  const Bytes raFields{0, 0, 0, 0, 0, 0, 0, 0};  // reachable time, retransmission timer
  const test::MacBytes host{0x3c, 0xa9, 0xf4, 0x21, 0x22, 0xf8};
  const tIPv6Address target = V6("2a00:1450:4001:81b::77");
  const test::IPv6Bytes allNodes{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
  struct Case {
    const char* name;
    NDMessage message;
    std::vector<Bytes> gone;  // original bytes no longer in the frame
  };
  const Case cases[] = {
      {"router advertisement",
       {134, 0x40000708, Join({raFields, LinkLayerOption(1, router), prefixOption, dnsServers, searchList})},
       {Bytes(router.begin(), router.end()), network, BytesOf(server), {'e', 'x', 'a', 'm', 'p', 'l', 'e'}}},
      {"router solicitation", {133, 0, LinkLayerOption(1, host)}, {Bytes(host.begin(), host.end())}},
      {"neighbour advertisement", {136, 0x60000000, Join({BytesOf(target), LinkLayerOption(2, host)})},
       {Bytes(host.begin(), host.end()), BytesOf(target)}},
      {"redirect", {137, 0, Join({BytesOf(target), BytesOf(server), LinkLayerOption(2, router)})},
       {Bytes(router.begin(), router.end()), BytesOf(target), BytesOf(server)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes frame = NDFrame(kSource6, allNodes, c.message, router);
    ASSERT_TRUE(Parsed(frame).checksumRight(test::CheckedSum::ICMPv6));
    test::RuleSanitizing sanitize;
    const Bytes bytes = sanitize(frame);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size(), frame.size());
    const Parsed before(frame);
    const Parsed after(bytes);
    EXPECT_TRUE(after.checksumRight(test::CheckedSum::ICMPv6));
    for (const Bytes& original : c.gone) EXPECT_FALSE(Contains(bytes, original));
    const auto& optionsBefore = before.layer<pkICMPv6>().OptionList();
    const auto& options = after.layer<pkICMPv6>().OptionList();
    ASSERT_EQ(options.size(), optionsBefore.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
      const tICMPv6NDOption& was = optionsBefore[i];
      const tICMPv6NDOption& now = options[i];
      EXPECT_EQ(now.option_type, was.option_type);
      EXPECT_EQ(now.option_len, was.option_len);
      switch (was.option_type) {
        case kNDOptionSourceLinkLayer:
        case kNDOptionTargetLinkLayer:
          EXPECT_EQ(now.MACAddress, sanitize.manager().getReplacementForAddress(was.MACAddress));
          EXPECT_NE(now.MACAddress, was.MACAddress);
          break;
        case kNDOptionPrefixInformation:
          EXPECT_EQ(now.PrefixLength, was.PrefixLength);
          EXPECT_EQ(now.PrefixValidLifetime, was.PrefixValidLifetime);
          EXPECT_EQ(now.PrefixAddress.ValueAsWordStruct, sanitize.manager().getReplacementForAddress(was.PrefixAddress).ValueAsWordStruct);
          break;
        case kNDOptionRecursiveDNSServer:
          ASSERT_EQ(now.DNSServerList.size(), 1u);
          EXPECT_EQ(now.DNSServerList[0].ValueAsWordStruct,
                    sanitize.manager().getReplacementForAddress(was.DNSServerList[0]).ValueAsWordStruct);
          break;
        case kNDOptionDNSSearchList:
          ASSERT_EQ(now.DNSDomainNameList.size(), 1u);
          EXPECT_EQ(now.DNSDomainNameList[0].FullFQDN, "xxxx.xxxxxxx.xxx");
          break;
        default:
          break;
      }
    }
  }
}

TEST(AddressRewriteRules, DuplicateAddressDetectionGetsNoLinkLayerOption) {
  // From the unspecified address a solicitation carries no source link-layer address; none is
  // added.
  const test::IPv6Bytes unspecified{};
  const test::IPv6Bytes solicited{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff, 0x00, 0x00, 0x77};
  const Bytes frame = NDFrame(unspecified, solicited, {135, 0, BytesOf(V6("2a00:1450:4001:81b::77"))});
  test::RuleSanitizing sanitize;
  const Bytes bytes = sanitize(frame);
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(bytes.size(), frame.size());
  const Parsed after(bytes);
  EXPECT_TRUE(after.layer<pkICMPv6>().OptionList().empty());
  EXPECT_TRUE(after.checksumRight(test::CheckedSum::ICMPv6));
}

TEST(AddressRewriteRules, NeighbourDiscoveryOptionsFollowTheirSettings) {
  const test::MacBytes host{0x3c, 0xa9, 0xf4, 0x21, 0x22, 0xf8};
  const Bytes searchList = Join({{31, 2, 0, 0, 0, 0, 0x0E, 0x10}, {3, 'l', 'a', 'n', 0}, Bytes(3, 0)});
  const NDMessage message{134, 0, Join({Bytes(8, 0), LinkLayerOption(1, host), searchList})};
  const test::IPv6Bytes allNodes{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
  const Bytes frame = NDFrame(kSource6, allNodes, message);
  const std::size_t icmpAt = 14 + 40;
  auto params = test::MemoryRun();
  params.IPv6DoReplace = false;
  params.ICMPv6RemoveDNSFQDNsFromOptions = false;
  test::RuleSanitizing sanitize(params);
  const Bytes bytes = sanitize(frame);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(Bytes(bytes.begin() + icmpAt, bytes.end()), Bytes(frame.begin() + icmpAt, frame.end()));
}

// ---------------------------------------------------------------------------------------------
// Socket lists

tIPSocketPair SocketPair(std::string_view text) {
  tIPSocketPair pair;
  pair.initialize(text);
  return pair;
}

TEST(AddressRewriteRules, ListedSocketsGiveAddressAndPort) {
  struct Case {
    const char* name;
    bool tcp;                 // the frame's protocol
    bool ipv6;
    bool inTCPList;           // where the socket is listed
    bool inUDPList;
    std::size_t payload;      // cut by the default settings: the checksum is moved
    bool listedSocketUsed;
  };
  const Case cases[] = {
      {"TCP socket in the TCP list", true, false, true, false, 0, true},
      {"UDP socket in the UDP list", false, false, false, true, 0, true},
      {"UDP socket in the TCP list only", false, false, true, false, 0, false},
      {"TCP socket in the UDP list only", true, false, false, true, 0, false},
      {"TCP, cut payload", true, false, true, false, 80, true},
      {"UDP, cut payload", false, false, false, true, 80, true},
      {"IPv6 TCP", true, true, true, false, 0, true},
      {"IPv6 UDP, cut payload", false, true, false, true, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = test::MemoryRun();
    const char* pair = c.ipv6 ? "[2a00:1450:4001:81b::1]:40000=[2a01:4f8:1c0c:6d2b::9]:4444"
                              : "93.184.216.34:40000=81.2.69.100:4444";
    params.TCPReplaceSocketsByList = true;
    params.UDPReplaceSocketsByList = true;
    if (c.inTCPList) params.TCPSocketPortList.push_back(SocketPair(pair));
    if (c.inUDPList) params.UDPSocketPortList.push_back(SocketPair(pair));
    params.TCPRandomizePorts = true;
    params.UDPRandomizePorts = true;
    params.TCPIgnoreSystemPorts = false;
    test::FrameBuilder builder;
    builder.ethernet();
    if (c.ipv6) builder.ipv6({.source = kSource6, .destination = kDestination6});
    else builder.ipv4({.source = kSource, .destination = kDestination});
    if (c.tcp) builder.tcp({.sourcePort = 40000, .destinationPort = 80});
    else builder.udp({.sourcePort = 40000, .destinationPort = 9999});
    const Bytes payload(c.payload, 0x61);
    if (!payload.empty()) builder.payload(payload);
    const Bytes frame = builder.build();
    test::RuleSanitizing sanitize(params);
    Bytes whole = sanitize(frame);
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.size() + payload.size(), frame.size());
    whole.insert(whole.end(), payload.begin(), payload.end());
    const Parsed after(whole);
    EXPECT_TRUE(after.checksumRight(c.tcp ? test::CheckedSum::TCP : test::CheckedSum::UDP));
    const std::uint16_t sourcePort = c.tcp ? after.layer<pkTCP>().SourcePort() : after.layer<pkUDP>().SourcePort();
    const Bytes listedAddress = c.ipv6 ? BytesOf(V6("2a01:4f8:1c0c:6d2b::9")) : Bytes{81, 2, 69, 100};
    const Bytes source = c.ipv6 ? BytesOf(after.layer<pkIPv6>().Source()) : BytesOf(after.layer<pkIPv4>().Source());
    if (c.listedSocketUsed) {
      EXPECT_EQ(source, listedAddress);
      EXPECT_EQ(sourcePort, 4444);
    } else {
      EXPECT_NE(source, listedAddress);
      EXPECT_NE(sourcePort, 4444);
    }
    // The other end is not listed: replaced by the address and port rules.
    const Bytes destination =
        c.ipv6 ? BytesOf(after.layer<pkIPv6>().Destination()) : BytesOf(after.layer<pkIPv4>().Destination());
    EXPECT_NE(destination, c.ipv6 ? Bytes(kDestination6.begin(), kDestination6.end())
                                  : Bytes(kDestination.begin(), kDestination.end()));
  }
}

}  // namespace
}  // namespace vvd
