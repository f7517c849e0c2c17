// Binary flow keys: the same identity as the 5-tuple texts, and only for filters they say exactly.
#include "filters/tuple_key.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter_test_support.h"
#include "loader/raw_frame.h"
#include "parser/frame_builder.h"

namespace vvd {
namespace {

using test::FrameBuilder;
using test::MacPart;
using test::PortPart;
using test::TCPPart;
using test::V4;
using test::V4Part;
using test::V6;
using test::V6Part;

// The starting point for the key tests: two full host addresses and two ports, both scopes fsBoth,
// and one protocol. The later cases change parts of it to see whether a key remains.
tFrameFilter TcpConversation() {
  tFrameFilter filter;
  filter.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
  filter.PortFilter = PortPart(l4TCP, fsBoth, 40000, 80);
  return filter;
}

TEST(TupleKey, KeyEqualityIsTupleTextEquality) {
  // The constant seed gives the same tuples on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<t5Tuple> tuples;
  // The small value ranges force repeats. Per IP version there are 3 * 3 addresses, 3 * 3 ports
  // and 2 protocols, or 162 combinations, and 324 for both. Among 400 tuples some must be equal,
  // so equality is tested as well as difference.
  for (int i = 0; i < 400; ++i) {
    t5Tuple tuple;
    // Gives 0 to n - 1.
    const auto pick = [&](int n) { return static_cast<std::uint32_t>(random() % static_cast<std::uint32_t>(n)); };
    const tLayer4Protocol protocol = pick(2) == 0 ? l4TCP : l4UDP;
    if (pick(2) == 0) {
      tIPv4SocketPair pair;
      pair.Source.IPAddress.ValueAsLong = 0x0A000000u + pick(3);
      pair.Destination.IPAddress.ValueAsLong = 0x0A000000u + pick(3);
      pair.Source.Port = static_cast<std::uint16_t>(pick(3));
      pair.Destination.Port = static_cast<std::uint16_t>(pick(3));
      pair.Source.VLANID = pair.Destination.VLANID = static_cast<std::uint16_t>(pick(2));  // the frame's: in no key
      tuple.initialize(pair, protocol);
    } else {
      tIPv6SocketPair pair;
      // One word of the address varies, which is enough for three different hosts.
      pair.Source.IPAddress.ValueAsWordStruct[7] = static_cast<std::uint16_t>(pick(3));
      pair.Destination.IPAddress.ValueAsWordStruct[7] = static_cast<std::uint16_t>(pick(3));
      pair.Source.IPAddress.MaskBitCount = static_cast<std::uint8_t>(pick(2) == 0 ? 64 : 128);  // in no key
      pair.Source.Port = static_cast<std::uint16_t>(pick(3));
      pair.Destination.Port = static_cast<std::uint16_t>(pick(3));
      tuple.initialize(pair, protocol);
    }
    tuples.push_back(tuple);
  }
  std::vector<std::string> texts;
  std::vector<tFlowTupleKey> keys;
  for (const auto& tuple : tuples) {
    texts.push_back(tuple.DictionaryKey());
    // Dereferencing needs a key to exist; these tuples are all initialised with TCP or UDP.
    keys.push_back(*TupleKeyOf5Tuple(tuple));
  }
  // Compares all 160,000 ordered pairs. Equal keys for different texts would merge two flows, and
  // different keys for equal texts would split one; either fails here. ASSERT_EQ stops at the
  // first mismatch.
  for (std::size_t a = 0; a < tuples.size(); ++a)
    for (std::size_t b = 0; b < tuples.size(); ++b)
      ASSERT_EQ(keys[a] == keys[b], texts[a] == texts[b]) << texts[a] << " / " << texts[b];
  // A tuple that was not initialised has no key.
  EXPECT_FALSE(TupleKeyOf5Tuple(t5Tuple{}).has_value());
}

TEST(TupleKey, FilterAndFrameMeetInBothDirections) {
  const auto key = TupleKeyOfFilter(TcpConversation());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, *TupleKeyOf5Tuple(TcpConversation().as5Tuple()));
  // Takes the path of a captured frame: wrap the bytes, parse them fully, and return the key of
  // the first IP layer that has one. Without such a layer the result is empty.
  const auto layerKey = [](const test::Bytes& bytes) -> std::optional<tFlowTupleKey> {
    tTimingDetails timing;
    tWireDetails wire;
    // Link type 1 is Ethernet, matching the frames built below.
    wire.LinkType = 1;
    // Equal sizes mean that the frame was captured whole.
    wire.CaptureSize = wire.WireSize = static_cast<std::uint32_t>(bytes.size());
    const auto frame = tRawFrame::Create(timing, wire, tFileFrameLocation{}, bytes);
    const tParseMaster parse(*frame, ppmParseAll);
    for (const auto& layer : parse.IPLayers())
      if (auto k = TupleKeyOfSocketLayer(layer)) return k;
    return std::nullopt;
  };
  const auto tcp = [](test::IPv4Bytes s, test::IPv4Bytes d, std::uint16_t sp, std::uint16_t dp) {
    return FrameBuilder().ethernet().ipv4({.source = s, .destination = d}).tcp({.sourcePort = sp, .destinationPort = dp}).build();
  };
  EXPECT_EQ(layerKey(tcp({10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 80)), key);
  // The reply swaps address and port together and so has the key of the request.
  EXPECT_EQ(layerKey(tcp({10, 0, 0, 2}, {10, 0, 0, 1}, 80, 40000)), key);
  EXPECT_NE(layerKey(tcp({10, 0, 0, 2}, {10, 0, 0, 1}, 40000, 80)), key);  // ports crossed
  // Same addresses and ports as the TCP conversation, so the protocol alone must make the
  // difference.
  const auto udp = FrameBuilder().ethernet().ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}})
                       .udp({.sourcePort = 40000, .destinationPort = 80}).build();
  EXPECT_NE(layerKey(udp), key);
  // ICMP has no ports, and so no key.
  EXPECT_FALSE(layerKey(FrameBuilder().ethernet().ipv4().icmpv4().build()).has_value());
}

TEST(TupleKey, OnlyExactConversationFiltersHaveOne) {
  struct Case { const char* name; tFrameFilter filter; bool keyed; };
  // Applies one change to a fresh copy, so no case affects another.
  const auto change = [](auto set) {
    tFrameFilter filter = TcpConversation();
    set(filter);
    return filter;
  };
  // A key stands for exactly one conversation, so a filter that could match more, or that tests
  // something besides the 5-tuple, has none. Port 70000 is refused because it does not fit 16
  // bits: cut down, it would become 4464 and name another conversation.
  const Case cases[] = {
      {"TCP conversation", TcpConversation(), true},
      {"UDP conversation", change([](auto& f) { f.PortFilter.Layer4Protocol = l4UDP; }), true},
      {"IPv6 hosts", change([](auto& f) {
         // The IPv4 part has to be cleared first, since a filter with both address parts has no
         // key.
         f.IPv4Filter.initialize();
         // Prefix length 128 is a single host and counts like an address given without a prefix.
         f.IPv6Filter = V6Part(fsBoth, V6("2001:db8::1"), V6("2001:db8::2", 128));
       }),
       true},
      {"IPv6 prefix", change([](auto& f) {
         f.IPv4Filter.initialize();
         // One address with a prefix of 32 covers many hosts, which is enough to rule out a key
         // even though the other is a single host.
         f.IPv6Filter = V6Part(fsBoth, V6("2001:db8::", 32), V6("2001:db8::2"));
       }),
       false},
      {"IPv4 subnet", change([](auto& f) { f.IPv4Filter.DestinationAddress = V4("10.0.0.0", 24); }), false},
      {"any protocol", change([](auto& f) { f.PortFilter.Layer4Protocol = l4Any; }), false},
      {"TCP/UDP", change([](auto& f) { f.PortFilter.Layer4Protocol = l4TCPUDP; }), false},
      {"port part ignored", change([](auto& f) { f.PortFilter.PortFilterType = ftIgnore; }), false},
      {"port range", change([](auto& f) { f.PortFilter.PortFilterType = ftRange; }), false},
      {"port out of range", change([](auto& f) { f.PortFilter.SourcePort = 70000; }), false},
      {"one port", change([](auto& f) { f.PortFilter = PortPart(l4TCP, fsAny, 80); }), false},
      {"one address", change([](auto& f) { f.IPv4Filter = V4Part(fsSource, V4("10.0.0.1")); }), false},
      {"with MAC", change([](auto& f) { f.MACFilter = MacPart(fsAny, "02:00:00:00:00:01"); }), false},
      {"with flags", change([](auto& f) { f.TCPFilter = TCPPart({tcpSYN}); }), false},
      {"with ICMP", change([](auto& f) { f.ICMPFilter.ICMPFilterType = IFTReject; }), false},
      {"with IPv6 too", change([](auto& f) { f.IPv6Filter = V6Part(fsAny, V6("::1")); }), false},
      // The parts decide, not a record kind set beforehand.
      {"stale record kind", change([](auto& f) {
         // The record kind still says TCP conversation, while the port scope no longer ties each
         // port to its side.
         f.HelpRecType = csrTCPConversation;
         f.PortFilter.PortScope = fsAny;
       }),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(TupleKeyOfFilter(c.filter).has_value(), c.keyed) << c.name;
}

}  // namespace
}  // namespace vvd
