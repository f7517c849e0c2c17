/*
 * Builds network frames in memory, feeds them to a tConversationStorage and checks the endpoint,
 * conversation and name records that come out. Small builders make the frames, the AddFrame helper
 * passes them in, and the lookups by key fetch the stored records for comparison. Two merge tests
 * skip the frames and hand ready records to the storage, which gives them control over file
 * numbers, offsets and large counters. The storages are local to their tests, so nothing carries
 * over from one test to the next. Within a test the order of calls matters: the file index is set
 * before the frames it applies to, and the first frame decides the origin fields and the order of
 * the records.
 */
#include "storage/conversation_storage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "conversation_test_support.h"

namespace vvd {
namespace {

using test::AddFrame;
using test::Bytes;
using test::FrameBuilder;
using test::FrameSpec;
using test::MakeFrame;
using test::TimeOf;
using test::V4;
using test::V6;

// The numeric order kA < kB < kC matters: conversations are keyed with the smaller address first,
// so a frame from kB to kA is a flipped one.
constexpr test::IPv4Bytes kA{10, 0, 0, 1};
constexpr test::IPv4Bytes kB{10, 0, 0, 2};
constexpr test::IPv4Bytes kC{10, 0, 0, 3};
constexpr test::MacBytes kMacA{0x00, 0x00, 0x5E, 0x00, 0x53, 0x01};
constexpr test::MacBytes kMacB{0x00, 0x00, 0x5E, 0x00, 0x53, 0x02};

// The defaults describe a client on port 50000 talking to port 80 with four payload bytes. The
// Ethernet addresses stay kMacA to kMacB even when a caller swaps the IP addresses, so a reversed
// frame is reversed from the IP layer up, not at the MAC layer.
Bytes TCPFrame(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t sourcePort = 50000,
               std::uint16_t destinationPort = 80, std::uint8_t ttl = 64) {
  return FrameBuilder()
      .ethernet({.destination = kMacB, .source = kMacA})
      .ipv4({.source = source, .destination = destination, .ttl = ttl})
      .tcp({.sourcePort = sourcePort, .destinationPort = destinationPort})
      .payload("data")
      .build();
}

// A missing record is reported with EXPECT, as ASSERT cannot be used in a function that returns a
// value. The static default record then gives the caller something valid to refer to, so the test
// runs on and fails instead of dereferencing null.
const tIPv4Endpoint& IPv4Endpoint(const tConversationStorage& storage, test::IPv4Bytes address) {
  const tIPv4Endpoint* endpoint = storage.IPv4Endpoints().find(IPv4EndpointKey(V4(address)));
  EXPECT_NE(endpoint, nullptr);
  static const tIPv4Endpoint none;
  return endpoint != nullptr ? *endpoint : none;
}

// Works like the endpoint lookup, with the key made from both addresses. The callers here pass the
// smaller address first, which is the order of the stored pair.
const tIPv4Conversation& IPv4Conversation(const tConversationStorage& storage, test::IPv4Bytes a,
                                          test::IPv4Bytes b) {
  const tIPv4Conversation* conversation = storage.IPv4Conversations().find(IPv4PairKey(V4(a), V4(b)));
  EXPECT_NE(conversation, nullptr);
  static const tIPv4Conversation none;
  return conversation != nullptr ? *conversation : none;
}

TEST(ConversationStorage, OneTCPFrameBuildsEveryLayer) {
  tConversationStorage storage("capture.pcap");
  storage.setCurrentFileIndex(7);
  const Bytes bytes = TCPFrame(kB, kA, 80, 50000);  // from the larger address: flipped
  // The number, times, interface and offset all differ from each other and from zero, so a value
  // stored in the wrong field shows up as a mismatch.
  AddFrame(storage, bytes, {.number = 5, .seconds = 2, .nanoseconds = 500, .interface = 3, .offset = 4096});

  // ASSERT rather than EXPECT, because the at(0) and at(1) calls below need these records to
  // exist.
  ASSERT_EQ(storage.MACEndpoints().size(), 2U);
  ASSERT_EQ(storage.MACConversations().size(), 1U);
  ASSERT_EQ(storage.IPv4Endpoints().size(), 2U);
  ASSERT_EQ(storage.IPv4Conversations().size(), 1U);
  ASSERT_EQ(storage.TCPConversations().size(), 1U);
  EXPECT_TRUE(storage.UDPConversations().empty());

  // The source is filed before the destination, so index 0 is kMacA and index 1 is kMacB.
  const tMACEndpoint& macSource = storage.MACEndpoints().at(0);
  EXPECT_EQ(macSource.MACAddress, test::MacOf(kMacA));
  EXPECT_EQ(macSource.FramesSent, 1);
  EXPECT_EQ(macSource.BytesSent, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(macSource.FramesReceived, 0);
  EXPECT_EQ(macSource.FirstFrameIndex, 5);
  EXPECT_EQ(macSource.FirstFileID, 7);
  EXPECT_EQ(macSource.Markers, tMarkerSet{mFoundByEthernet});
  EXPECT_EQ(storage.MACEndpoints().at(1).FramesReceived, 1);

  const tIPv4Endpoint& source = IPv4Endpoint(storage, kB);
  EXPECT_EQ(source.FramesSent, 1);
  EXPECT_EQ(source.TTL, 64);
  EXPECT_EQ(source.FirstFrame, 5);
  EXPECT_EQ(source.LastFrameOffset, 4096);
  EXPECT_EQ(source.FirstFrameTime, TimeOf(2, 500));
  EXPECT_EQ(source.OriginTimestamp, TimeOf(2, 500));
  EXPECT_EQ(source.OriginFileIndex, 7);
  ASSERT_EQ(source.InterfaceList.size(), 1U);
  EXPECT_EQ(source.InterfaceList.front().FileIndex, 7);
  EXPECT_TRUE(source.InterfaceList.front().InterfaceFlags.test(3));
  EXPECT_EQ(source.Attributes, tConversationAttributeSet{caSingleFrame});
  // The receiver's record keeps TTL 0: the TTL of a frame is credited to its sender.
  EXPECT_EQ(IPv4Endpoint(storage, kA).TTL, 0);

  const tIPv4Conversation& ip = IPv4Conversation(storage, kA, kB);
  EXPECT_EQ(ip.IPv4AddressPair.Source, V4(kA));  // the key pair: smaller first
  // The origin pair keeps the direction in which the frame travelled, while the key pair above is
  // sorted. The difference between them is what caAddressPairFlipped expresses.
  EXPECT_EQ(ip.OriginAddressPair.Source, V4(kB));
  // Directions are counted relative to the sorted pair. The frame went from kB to kA, and kB is
  // the destination of that pair, so it counts as destination to source.
  EXPECT_EQ(ip.FramesDstToSrc, 1);
  EXPECT_EQ(ip.FramesSrcToDst, 0);
  EXPECT_EQ(ip.Attributes, (tConversationAttributeSet{caSingleFrame, caOneSidedCommunication, caAddressPairFlipped}));

  const tTCPConversation& tcp = storage.TCPConversations().at(0);
  EXPECT_EQ(tcp.DictionaryKey(), "10.0.0.1:50000-10.0.0.2:80");
  EXPECT_EQ(tcp.OriginAddressPair.Source.Port, 80);
  EXPECT_EQ(tcp.FramesDstToSrc, 1);
  EXPECT_EQ(tcp.BytesDstToSrc, static_cast<std::int64_t>(bytes.size()));
  // Payload counts just the four bytes of "data", whereas the byte counter above takes the whole
  // frame including its headers.
  EXPECT_EQ(tcp.PayloadBytes, 4);
  EXPECT_EQ(tcp.Markers, tMarkerSet{mFoundByIPv4});
  // TCPFrame sets no flags, so the ACK comes from the builder's default. No SYN was sent, hence
  // SynSeen stays false.
  EXPECT_TRUE(tcp.Flags.contains(tcpACK));
  EXPECT_FALSE(tcp.SynSeen);
  EXPECT_TRUE(tcp.Attributes.contains(caAddressPairFlipped));
}

// Attribute marks of one frame as the walk finds them: the layer that finds one and every
// later layer carry it.
struct FrameMarkCase {
  // Printed with a failing check, since the cases share one loop and the line number alone would
  // not tell them apart.
  const char* name;
  Bytes frame;
  std::uint32_t wireSize;  // 0: captured size
  // Expected on the first MAC endpoint, the frame's source.
  tConversationAttributeSet mac;
  // Expected on the first IP endpoint of either version, and on the TCP conversation once its
  // direction marks are taken off.
  tConversationAttributeSet ip;
};

TEST(ConversationStorage, FrameMarks) {
  const Bytes plainTCP = FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB}).tcp().build();
  const Bytes optionsTCP =
      FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB, .options = {1, 1, 1, 0}}).tcp().build();
  const Bytes udp = FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB}).udp({.destinationPort = 9}).build();
  const Bytes ipv6 = FrameBuilder().ethernet().ipv6().tcp().build();
  const Bytes vlan = FrameBuilder().ethernet().vlan().ipv4({.source = kA, .destination = kB}).tcp().build();
  // 14 + 40 + 4 < 70: bytes after the packet other than a frame check sequence.
  const Bytes trailer =
      FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB}).tcp().padTo(70).build();
  // The headers take 14 + 40 = 54 bytes, so padding to 58 leaves four bytes behind the packet.
  // That is the length of a frame check sequence and must not count as a trailer; the 70-byte
  // frame above leaves 16 and does.
  const Bytes padded = FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB}).tcp().padTo(58).build();
  const Bytes fragment =
      FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB, .moreFragments = true}).udp({.destinationPort = 9}).build();
  // Captured whole (60 bytes on the wire) but the header says 1000.
  const Bytes sliced =
      FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB, .totalLength = 1000}).tcp().padTo(60).build();

  const tConversationAttributeSet single{caSingleFrame};
  // Unlike the other marks, caNoQuickFilter is expected on the MAC record even when its cause lies
  // in a later header, such as IPv4 options or UDP. The trailer, fragment and hard slice marks
  // start at the IP record, which is why the table needs two columns.
  const tConversationAttributeSet noQuick{caSingleFrame, caNoQuickFilter};
  const FrameMarkCase cases[] = {
      {"Ethernet, IPv4, TCP", plainTCP, 0, single, single},
      {"IPv4 with options", optionsTCP, 0, noQuick, noQuick},
      {"UDP", udp, 0, noQuick, noQuick},
      {"IPv6 and TCP", ipv6, 0, single, single},
      {"VLAN tag", vlan, 0, noQuick, noQuick},
      {"trailer", trailer, 0, single, {caSingleFrame, caEthernetTrailerPresent}},
      {"no trailer in 58 bytes", padded, 0, single, single},
      {"fragment", fragment, 0, noQuick, {caSingleFrame, caNoQuickFilter, caIPFragmented}},
      {"hard sliced", sliced, 0, single, {caSingleFrame, caHardSliced}},
      {"sliced by capture, not hard", sliced, 1000, single, single},
  };
  for (const auto& c : cases) {
    // A new storage per case, as marks of an earlier frame would otherwise merge into the records
    // and caSingleFrame would be lost.
    tConversationStorage storage;
    AddFrame(storage, c.frame, {.wireSize = c.wireSize});
    ASSERT_FALSE(storage.MACEndpoints().empty()) << c.name;
    EXPECT_EQ(storage.MACEndpoints().at(0).Attributes, c.mac) << c.name;
    // Fails when both lists are empty. One of them has to hold a record, because the next step
    // reads its first element.
    ASSERT_FALSE(storage.IPv4Endpoints().empty() && storage.IPv6Endpoints().empty()) << c.name;
    const tConversationAttributeSet ip =
        storage.IPv4Endpoints().empty() ? storage.IPv6Endpoints().at(0).Attributes : storage.IPv4Endpoints().at(0).Attributes;
    EXPECT_EQ(ip, c.ip) << c.name;
    // The layer-4 record carries the IP layer's marks.
    if (!storage.TCPConversations().empty()) {
      // Works on a copy. A conversation of one frame is one-sided and may be flipped, marks which
      // an endpoint does not carry, so they are removed before the comparison with the IP marks.
      tConversationAttributeSet tcp = storage.TCPConversations().at(0).Attributes;
      tcp.exclude(caOneSidedCommunication);
      tcp.exclude(caAddressPairFlipped);
      EXPECT_EQ(tcp, c.ip) << c.name;
    }
  }
}

TEST(ConversationStorage, ARPGivesAddressesWithoutCounters) {
  // Ethernet header, then an ARP request: who has 10.0.0.2, tell 10.0.0.1.
  Bytes arp = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
  // The order is fixed by ARP: sender hardware address, sender IP, target hardware address, target
  // IP. With the eight bytes above this makes 8 + 6 + 4 + 6 + 4 = 28 bytes.
  arp.insert(arp.end(), kMacA.begin(), kMacA.end());
  arp.insert(arp.end(), kA.begin(), kA.end());
  // Six bytes of value zero: the target's hardware address, which a request does not know yet. It
  // becomes a MAC endpoint of its own below.
  arp.insert(arp.end(), 6, 0);
  arp.insert(arp.end(), kB.begin(), kB.end());
  const Bytes frame = FrameBuilder()
                          .ethernet({.destination = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, .source = kMacA})
                          .raw({.bytes = arp, .etherType = 0x0806})
                          .padTo(60)
                          .build();
  tConversationStorage storage;
  AddFrame(storage, frame);
  // Ethernet: source and broadcast; ARP: sender (the same) and the zero target.
  ASSERT_EQ(storage.MACEndpoints().size(), 3U);
  // Looked up by key rather than by index, so the check does not depend on the order in which the
  // Ethernet and ARP addresses were filed.
  const tMACEndpoint* target = storage.MACEndpoints().find(MACEndpointKey(tMACAddress{}));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->Markers, tMarkerSet{mFoundByARP});
  EXPECT_EQ(target->FramesReceived + target->FramesSent, 0);
  const tMACEndpoint* sender = storage.MACEndpoints().find(MACEndpointKey(test::MacOf(kMacA)));
  ASSERT_NE(sender, nullptr);
  // The same address was seen in both headers, so it has one record with both markers, not two
  // records.
  EXPECT_EQ(sender->Markers, (tMarkerSet{mFoundByEthernet, mFoundByARP}));
  EXPECT_EQ(sender->FramesSent, 1);  // from the Ethernet layer only

  ASSERT_EQ(storage.IPv4Endpoints().size(), 2U);
  for (const tIPv4Endpoint& endpoint : storage.IPv4Endpoints()) {
    EXPECT_EQ(endpoint.Markers, tMarkerSet{mFoundByARP});
    EXPECT_EQ(endpoint.FramesSent + endpoint.FramesReceived, 0);
    EXPECT_EQ(endpoint.BytesSent + endpoint.BytesReceived, 0);
    // An address known from ARP alone does not count as found in frames, in line with its zero
    // counters.
    EXPECT_FALSE(IsFoundInFrames(endpoint.Markers));
  }
  const tIPv4Conversation& pair = IPv4Conversation(storage, kA, kB);
  EXPECT_EQ(pair.FramesSrcToDst + pair.FramesDstToSrc, 0);
  // The mark is set although no frame was counted in either direction: one-sided means that no
  // reverse direction has been seen.
  EXPECT_TRUE(pair.Attributes.contains(caOneSidedCommunication));
  // One pair from the Ethernet header, kMacA with broadcast, and one from ARP, kMacA with the zero
  // target.
  EXPECT_EQ(storage.MACConversations().size(), 2U);
  EXPECT_TRUE(storage.TCPConversations().empty());
}

// Two IPv4 headers give 2 x 2 = 4 endpoints and two pairs. The TCP flow is keyed by the addresses
// of the header directly before it, here the inner one, and the outer endpoint carries
// caNoQuickFilter as well.
TEST(ConversationStorage, IPInIPFilesBothLayersAndTCPUnderTheInnerPair) {
  const Bytes frame = FrameBuilder()
                          .ethernet()
                          .ipv4({.source = {192, 0, 2, 1}, .destination = {192, 0, 2, 2}})
                          .ipv4({.source = kA, .destination = kB})
                          .tcp({.sourcePort = 40000, .destinationPort = 443})
                          .build();
  tConversationStorage storage;
  AddFrame(storage, frame);
  EXPECT_EQ(storage.IPv4Endpoints().size(), 4U);
  EXPECT_EQ(storage.IPv4Conversations().size(), 2U);
  ASSERT_EQ(storage.TCPConversations().size(), 1U);
  EXPECT_EQ(storage.TCPConversations().at(0).DictionaryKey(), "10.0.0.1:40000-10.0.0.2:443");
  EXPECT_TRUE(storage.TCPConversations().at(0).Attributes.contains(caNoQuickFilter));
  EXPECT_TRUE(IPv4Endpoint(storage, {192, 0, 2, 1}).Attributes.contains(caNoQuickFilter));
}

// The quoted header claims 1000 bytes, and the UDP length of 980 agrees with that after the
// 20-byte IPv4 header. The quote is therefore consistent in itself and merely cut short, which is
// normal for an ICMP error.
TEST(ConversationStorage, HardSliceIsNotMarkedInsideICMP) {
  // An ICMP error quoting a packet whose header claims more than the quote holds.
  const Bytes frame = FrameBuilder()
                          .ethernet()
                          .ipv4({.source = {192, 0, 2, 9}, .destination = kA})
                          .icmpv4({.type = 3, .code = 3})
                          .ipv4({.source = kA, .destination = kB, .totalLength = 1000})
                          .udp({.sourcePort = 40000, .destinationPort = 9, .length = 980})
                          .build();
  tConversationStorage storage;
  AddFrame(storage, frame);
  // kB appears solely inside the quote, so its markers show the ICMP origin without being mixed
  // with those of the outer header.
  const tIPv4Endpoint& quoted = IPv4Endpoint(storage, kB);
  EXPECT_EQ(quoted.Markers, tMarkerSet{mFoundByICMP});
  EXPECT_FALSE(quoted.Attributes.contains(caHardSliced));
  EXPECT_EQ(IPv4Endpoint(storage, {192, 0, 2, 9}).Markers, tMarkerSet{mFoundByIPv4});
  // The quoted endpoint takes no TTL: only frames seen directly in IP tell the sender's.
  EXPECT_EQ(IPv4Endpoint(storage, kA).TTL, 0);
}

// The first two frames go the same way, so the one-sided mark has to survive a merge. The third
// has addresses and ports swapped; it must find the same records and clear the mark on both the IP
// and the TCP conversation.
TEST(ConversationStorage, ReverseFrameRemovesOneSided) {
  tConversationStorage storage;
  AddFrame(storage, TCPFrame(kA, kB), {.number = 1});
  AddFrame(storage, TCPFrame(kA, kB), {.number = 2, .seconds = 1});
  EXPECT_TRUE(IPv4Conversation(storage, kA, kB).Attributes.contains(caOneSidedCommunication));
  EXPECT_TRUE(storage.TCPConversations().at(0).Attributes.contains(caOneSidedCommunication));
  AddFrame(storage, TCPFrame(kB, kA, 80, 50000), {.number = 3, .seconds = 2});

  const tIPv4Conversation& ip = IPv4Conversation(storage, kA, kB);
  EXPECT_FALSE(ip.Attributes.contains(caOneSidedCommunication));
  EXPECT_EQ(ip.FramesSrcToDst, 2);
  EXPECT_EQ(ip.FramesDstToSrc, 1);
  EXPECT_EQ(ip.FirstFrame, 1);
  EXPECT_EQ(ip.LastFrame, 3);
  EXPECT_EQ(ip.LastFrameTime, TimeOf(2));
  // The stored record no longer stands for one frame.
  EXPECT_FALSE(ip.Attributes.contains(caSingleFrame));
  EXPECT_EQ(ip.OriginTimestamp, tFrameTimeStamp{});
  EXPECT_FALSE(ip.Attributes.contains(caAddressPairFlipped));  // only the first frame tells

  const tTCPConversation& tcp = storage.TCPConversations().at(0);
  EXPECT_FALSE(tcp.Attributes.contains(caOneSidedCommunication));
  EXPECT_EQ(tcp.FramesSrcToDst, 2);
  EXPECT_EQ(tcp.FramesDstToSrc, 1);
}

TEST(ConversationStorage, LoopbackFlowCountsBothDirections) {
  // Both ends on one address: the ports tell the direction.
  tConversationStorage storage;
  AddFrame(storage, TCPFrame(kA, kA, 50000, 80), {.number = 1});
  AddFrame(storage, TCPFrame(kA, kA, 80, 50000), {.number = 2});
  // Swapped ports still lead to the one flow. The two frames count once in each direction,
  // although the addresses alone could not tell them apart.
  const tTCPConversation& tcp = storage.TCPConversations().at(0);
  EXPECT_EQ(tcp.FramesSrcToDst, 1);
  EXPECT_EQ(tcp.FramesDstToSrc, 1);
  EXPECT_FALSE(tcp.Attributes.contains(caOneSidedCommunication));
  // The endpoint of the address both sent and received.
  EXPECT_EQ(IPv4Endpoint(storage, kA).FramesSent, 2);
  EXPECT_EQ(IPv4Endpoint(storage, kA).FramesReceived, 2);
}

TEST(ConversationStorage, EarlierFrameMarksTimeOutOfOrder) {
  tConversationStorage storage;
  AddFrame(storage, TCPFrame(kA, kB), {.number = 1, .seconds = 10});
  AddFrame(storage, TCPFrame(kA, kB), {.number = 2, .seconds = 10});  // the same time is in order
  EXPECT_FALSE(IPv4Conversation(storage, kA, kB).Attributes.contains(caTimeOutOfOrder));
  // One nanosecond before the ten seconds of the previous frames, the smallest step that can count
  // as out of order.
  AddFrame(storage, TCPFrame(kA, kB), {.number = 3, .seconds = 9, .nanoseconds = 999'999'999});
  const tIPv4Conversation& ip = IPv4Conversation(storage, kA, kB);
  EXPECT_TRUE(ip.Attributes.contains(caTimeOutOfOrder));
  // Within one file each position field follows its own extreme.
  EXPECT_EQ(ip.FirstFrame, 1);
  // The earliest time comes from frame 3 while the first frame number stays 1. A maintainer must
  // not assume that FirstFrame and FirstFrameTime describe the same frame.
  EXPECT_EQ(ip.FirstFrameTime, TimeOf(9, 999'999'999));
  EXPECT_EQ(ip.LastFrame, 3);
  EXPECT_EQ(ip.LastFrameTime, TimeOf(10));
  EXPECT_TRUE(IPv4Endpoint(storage, kA).Attributes.contains(caTimeOutOfOrder));
  // The status text follows the attributes: here it names the disorder, whereas the TTL test
  // below, whose frames all share one time, gets the handshake text.
  EXPECT_EQ(TCPConversationStatusText(0, storage.TCPConversations().at(0).Attributes), "Frames out-of-order");
}

// A repeated TTL of 64 leaves the mark off; the 128 of the third frame sets it. The record keeps
// the first value, 64, and the receiver kB gets neither a TTL nor the mark.
TEST(ConversationStorage, DifferentTTLsOfOneSourceMarkMultiTTL) {
  tConversationStorage storage;
  AddFrame(storage, TCPFrame(kA, kB, 50000, 80, 64), {.number = 1});
  AddFrame(storage, TCPFrame(kA, kB, 50000, 80, 64), {.number = 2});
  EXPECT_FALSE(IPv4Endpoint(storage, kA).Attributes.contains(caMultiTTL));
  AddFrame(storage, TCPFrame(kA, kB, 50000, 80, 128), {.number = 3});
  EXPECT_TRUE(IPv4Endpoint(storage, kA).Attributes.contains(caMultiTTL));
  EXPECT_EQ(IPv4Endpoint(storage, kA).TTL, 64);
  EXPECT_EQ(IPv4Endpoint(storage, kB).TTL, 0);
  EXPECT_FALSE(IPv4Endpoint(storage, kB).Attributes.contains(caMultiTTL));
  EXPECT_EQ(TCPConversationStatusText(0, storage.TCPConversations().at(0).Attributes), "No Handshake or teardown");
}

// The IPv6 counterpart of the TTL rules: the source keeps the first hop limit, 64, and the later
// 255 sets caMultiTTL. The destination stays at 0.
TEST(ConversationStorage, HopLimitBelongsToTheSource) {
  const test::IPv6Bytes one{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const test::IPv6Bytes two{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  tConversationStorage storage;
  AddFrame(storage, FrameBuilder().ethernet().ipv6({.source = one, .destination = two, .hopLimit = 64}).tcp().build());
  AddFrame(storage, FrameBuilder().ethernet().ipv6({.source = one, .destination = two, .hopLimit = 255}).tcp().build());
  const tIPv6Endpoint* source = storage.IPv6Endpoints().find(IPv6EndpointKey(V6(one)));
  const tIPv6Endpoint* destination = storage.IPv6Endpoints().find(IPv6EndpointKey(V6(two)));
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(source->HopLimit, 64);
  EXPECT_TRUE(source->Attributes.contains(caMultiTTL));
  EXPECT_EQ(destination->HopLimit, 0);
  EXPECT_EQ(source->Markers, tMarkerSet{mFoundByIPv6});
  ASSERT_EQ(storage.TCPConversations().size(), 1U);
  EXPECT_EQ(storage.TCPConversations().at(0).Markers, tMarkerSet{mFoundByIPv6});
  EXPECT_EQ(storage.IPv6Conversations().at(0).FramesSrcToDst, 2);
}

// An inner header of another version is no IPv6: only the outer pair is filed, nothing of the
// bytes behind it becomes an address or a flow, and the frame reports the anomaly.
TEST(ConversationStorage, AnInnerIPv6HeaderOfAnotherVersionFilesNothing) {
  const test::IPv6Bytes outerA{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const test::IPv6Bytes outerB{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  const test::IPv6Bytes innerA{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const test::IPv6Bytes innerB{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  const Bytes tunnelled = FrameBuilder()
                              .ethernet()
                              .ipv6({.source = outerA, .destination = outerB})
                              .ipv6({.source = innerA, .destination = innerB})
                              .udp({.sourcePort = 5000, .destinationPort = 6000})
                              .payload(12, 0x33)
                              .build();
  // Version 6 is the control run: it leaves the frame unchanged and proves that the inner pair and
  // its UDP flow would be filed if the header were intact.
  for (const unsigned version : {6U, 4U}) {
    SCOPED_TRACE(version);
    Bytes frame = tunnelled;
    // Byte 54 is the first byte of the inner header, after 14 bytes of Ethernet and 40 of outer
    // IPv6. The version is its upper half; the lower half is kept, so 0x60 becomes 0x40 for
    // version 4.
    frame[54] = static_cast<std::uint8_t>(version << 4 | (frame[54] & 0x0Fu));
    tConversationStorage storage;
    std::vector<std::int32_t> messages;
    // Collects the ids by reference, so the list can be compared after the frame has been added.
    storage.setOnDiagnosticMessageList([&](tConversationStorage&, const tDiagnosticMsgList& list) {
      for (const tDiagnosticMsg& msg : list) messages.push_back(msg.id);
    });
    // The helper also requires AddFrame to return true: a version mismatch is reported as a
    // message, but the frame is still taken and not skipped.
    AddFrame(storage, frame);
    const bool intact = version == 6;
    EXPECT_EQ(storage.IPv6Endpoints().size(), intact ? 4U : 2U);
    EXPECT_EQ(storage.IPv6Conversations().size(), intact ? 2U : 1U);
    EXPECT_EQ(storage.UDPConversations().size(), intact ? 1U : 0U);
    EXPECT_EQ(storage.IPv6Endpoints().find(IPv6EndpointKey(V6(innerA))) != nullptr, intact);
    EXPECT_NE(storage.IPv6Endpoints().find(IPv6EndpointKey(V6(outerA))), nullptr);
    // Compares the whole list, so the intact frame must raise no message and the altered one
    // exactly this one, without follow-up messages from the bytes behind the header.
    EXPECT_EQ(messages, intact ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{MSG_IP_VERSION_MISMATCH});
  }
}

TEST(ConversationStorage, InterfacesAndFiles) {
  tConversationStorage storage;
  storage.setCurrentFileIndex(1);
  AddFrame(storage, TCPFrame(kA, kB), {.number = 1, .interface = 0});
  AddFrame(storage, TCPFrame(kA, kB), {.number = 2, .interface = 2});
  const tIPv4Endpoint& endpoint = IPv4Endpoint(storage, kA);
  EXPECT_TRUE(endpoint.Attributes.contains(caMultipleInterfaces));
  // The list has one entry per file. Two interfaces of file 1 share an entry as flags 0 and 2,
  // which prints as "0,2".
  ASSERT_EQ(endpoint.InterfaceList.size(), 1U);
  EXPECT_EQ(endpoint.InterfaceList.front().toString(), "0,2");
  EXPECT_FALSE(endpoint.Attributes.contains(caSpansMultipleFiles));

  storage.setCurrentFileIndex(2);
  AddFrame(storage, TCPFrame(kA, kB), {.number = 1, .interface = 0});
  // Fetched anew after the frame was added, so the check does not rely on the earlier reference.
  const tIPv4Endpoint& again = IPv4Endpoint(storage, kA);
  EXPECT_TRUE(again.Attributes.contains(caSpansMultipleFiles));
  // Entries read as file, slash, interfaces, and are separated by semicolons: file 1 with
  // interfaces 0 and 2, then file 2 with interface 0.
  EXPECT_EQ(InterfaceFileIDListToText(again.InterfaceList), "1/0,2;2/0");
  EXPECT_EQ(again.LastFileID, 2);
  // Frame 1 of file 2 is later than frame 2 of file 1: the file is compared before the frame
  // number.
  EXPECT_EQ(again.LastFrame, 1);
  EXPECT_TRUE(storage.TCPConversations().at(0).Attributes.contains(caSpansMultipleFiles));
}

TEST(ConversationStorage, RecordsOfDifferentFilesMergeTheirPositionsWhole) {
  // The first frame of the stored record lies in file 3; the incoming record's first frame lies
  // in file 2 with a larger frame number and offset: both come from file 2. The times are the
  // earliest and the latest of the two, whatever file holds them (files of a set overlap).
  tConversationStorage storage;
  tUDPConversation stored;
  stored.initialize(3);
  stored.SocketPair.initialize(std::string_view("10.0.0.1:1=10.0.0.2:2"));
  // A record made by hand has to fill its origin pair itself, here with the same direction as the
  // key pair.
  stored.OriginAddressPair = stored.SocketPair;
  stored.FirstFrame = 10;
  stored.LastFrame = 10;
  stored.FirstFrameOffset = 1000;
  stored.LastFrameOffset = 1000;
  stored.FirstFrameTime = TimeOf(5);
  stored.LastFrameTime = TimeOf(5);
  storage.AddUDPConversation(stored);

  // The copy keeps the socket pair and thus the key, so adding it merges into the stored record
  // instead of creating a second one.
  tUDPConversation earlier = stored;
  earlier.FirstFileID = earlier.LastFileID = earlier.OriginFileIndex = 2;
  earlier.FirstFrame = earlier.LastFrame = 500;
  earlier.FirstFrameOffset = earlier.LastFrameOffset = 90'000;
  // Later than the stored time of 5 seconds although the file number is smaller. This sets file
  // order against time order, so the two rules can be told apart.
  earlier.FirstFrameTime = earlier.LastFrameTime = TimeOf(100);
  storage.AddUDPConversation(earlier);

  const tUDPConversation& merged = storage.UDPConversations().at(0);
  EXPECT_EQ(merged.FirstFileID, 2);
  EXPECT_EQ(merged.FirstFrame, 500);
  EXPECT_EQ(merged.FirstFrameOffset, 90'000);
  EXPECT_EQ(merged.FirstFrameTime, TimeOf(5));
  // The last frame stays file 3's, whole.
  EXPECT_EQ(merged.LastFileID, 3);
  EXPECT_EQ(merged.LastFrame, 10);
  EXPECT_EQ(merged.LastFrameOffset, 1000);
  EXPECT_EQ(merged.LastFrameTime, TimeOf(100));
  // From 5 to 100 seconds are 95 seconds, that is 1 minute 35. The duration uses the merged times,
  // which come from different files.
  EXPECT_EQ(merged.durationasstring(), "00:01:35.000000000");
}

TEST(ConversationStorage, MergeOfStoredRecordsAddsCountersAndKeepsTheFirstRecordsAttributes) {
  tConversationStorage storage;
  tIPv4Conversation first;
  first.initialize(1);
  first.IPv4AddressPair.Source = V4(kA);
  first.IPv4AddressPair.Destination = V4(kB);
  first.OriginAddressPair = first.IPv4AddressPair;
  first.FramesSrcToDst = 3;
  // Already beyond a signed 32-bit counter. The sum of 5'000'000'000 also exceeds the unsigned
  // range, so a narrower field would fail the check below.
  first.BytesDstToSrc = 3'000'000'000;
  first.FlowCount = 1;
  first.Attributes = {caAddressPairFlipped, caOneSidedCommunication};
  first.Markers = {mFoundByIPv4};
  storage.AddIPv4Conversation(first);

  tIPv4Conversation second = first;
  second.IPv4AddressPair.swap();  // the same key either way
  second.Attributes = {caIPFragmented};
  second.Markers = {mFoundByICMP};
  second.BytesDstToSrc = 2'000'000'000;
  storage.AddIPv4Conversation(second);

  ASSERT_EQ(storage.IPv4Conversations().size(), 1U);
  const tIPv4Conversation& merged = storage.IPv4Conversations().at(0);
  // Counters are added field by field, 3 + 3 = 6, with the swapped address pair of the second
  // record making no difference to which field they go to.
  EXPECT_EQ(merged.FramesSrcToDst, 6);
  EXPECT_EQ(merged.BytesDstToSrc, 5'000'000'000);
  EXPECT_EQ(merged.FlowCount, 2);
  // One-sided only where both were; the flip mark of the first record stays.
  EXPECT_EQ(merged.Attributes, (tConversationAttributeSet{caAddressPairFlipped, caIPFragmented}));
  // Markers are united, so the record shows both ways in which the pair was found.
  EXPECT_EQ(merged.Markers, (tMarkerSet{mFoundByIPv4, mFoundByICMP}));
}

TEST(ConversationStorage, DictionaryOrderIsCreationOrder) {
  tConversationStorage storage;
  const test::IPv4Bytes addresses[] = {{10, 0, 0, 9}, {10, 0, 0, 3}, {10, 0, 0, 7}, {10, 0, 0, 1}};
  // The second round meets existing records and must update them in place without changing their
  // order.
  for (int round = 0; round < 2; ++round)
    for (const auto& address : addresses) AddFrame(storage, TCPFrame(address, kC));
  std::vector<std::string> keys;
  for (const tIPv4Endpoint& endpoint : storage.IPv4Endpoints()) keys.push_back(endpoint.DictionaryKey());
  EXPECT_EQ(keys, (std::vector<std::string>{"10.0.0.9", "10.0.0.3", "10.0.0.7", "10.0.0.1"}));
  // Two rounds of four frames, all sent to kC, including the one that kC sends to itself.
  EXPECT_EQ(IPv4Endpoint(storage, kC).FramesReceived, 8);
}

TEST(ConversationStorage, ManyRecordsStayFindable) {
  // Enough records to grow the tables several times.
  tConversationStorage storage;
  // Sources 10.1.a.b and destinations 10.2.b.a never coincide, so 40 x 40 = 1600 frames give 3200
  // endpoints and 1600 flows.
  for (std::uint8_t a = 0; a < 40; ++a)
    for (std::uint8_t b = 0; b < 40; ++b)
      AddFrame(storage, TCPFrame({10, 1, a, b}, {10, 2, b, a}, static_cast<std::uint16_t>(1000 + a), 80));
  EXPECT_EQ(storage.IPv4Endpoints().size(), 3200U);
  EXPECT_EQ(storage.TCPConversations().size(), 1600U);
  // A sample of 4 x 6 = 24 destinations. The count of 1 shows that the lookup found the right
  // record, as each destination received a single frame.
  for (std::uint8_t a = 0; a < 40; a += 13)
    for (std::uint8_t b = 0; b < 40; b += 7) EXPECT_EQ(IPv4Endpoint(storage, {10, 2, b, a}).FramesReceived, 1);
}

TEST(ConversationStorage, ClearEmptiesRecordsSocketsAndPositions) {
  tConversationStorage storage;
  EXPECT_FALSE(storage.HasRecords());
  AddFrame(storage, TCPFrame(kA, kB));
  EXPECT_TRUE(storage.HasRecords());
  EXPECT_EQ(storage.OverallComplexity(), 1);
  // An entry put in by hand, so that the socket table has something for Clear to remove.
  storage.TCPSockets().insert(SocketKey(6, storage.TCPConversations().at(0).SocketPair.Source), tSocketDetails{});
  storage.UpdateFirstAndLastDictionaries(mwmNone, false);
  // Without this check the test for empty tables after Clear could pass even if they had never
  // been filled.
  ASSERT_FALSE(storage.LastFrames().empty());
  storage.Clear();
  EXPECT_FALSE(storage.HasRecords());
  EXPECT_EQ(storage.OverallComplexity(), 0);
  // Derived from the records, so gone with them: a rebuild counts its sockets anew.
  EXPECT_TRUE(storage.TCPSockets().empty());
  EXPECT_TRUE(storage.FirstFrames().empty());
  EXPECT_TRUE(storage.LastFrames().empty());
  EXPECT_TRUE(storage.FirstLastSources().empty());
}

TEST(ConversationStorage, ForceFileID) {
  // Two entries with different file numbers and no interface flags. Both get the new number and
  // stay separate entries; they are not merged although they now name the same file.
  tInterfaceFileIDList list{tInterfaceFileIDEntry{1, {}}, tInterfaceFileIDEntry{2, {}}};
  tConversationStorage::ForceFileIDOnInterfaceList(list, 9);
  EXPECT_EQ(list[0].FileIndex, 9);
  EXPECT_EQ(list[1].FileIndex, 9);
}

// Option data after the end-of-options mark is a diagnostic of the frame.
Bytes TCPFrameWithDiagnostic() {
  // Option kind 0 ends the list, so the three no-operation bytes behind it are the surplus data.
  // Four bytes in all keep the TCP header a multiple of four long.
  return FrameBuilder().ethernet().ipv4({.source = kA, .destination = kB}).tcp({.options = {0, 1, 1, 1}}).build();
}

TEST(ConversationStorage, DiagnosticsReachTheHandlerOnlyWhenThereAreAny) {
  tConversationStorage storage;
  int calls = 0;
  std::size_t messages = 0;
  // The handler checks its own arguments: the sender must be this very storage, and an empty list
  // must not be delivered.
  storage.setOnDiagnosticMessageList([&](tConversationStorage& sender, const tDiagnosticMsgList& list) {
    EXPECT_EQ(&sender, &storage);
    EXPECT_FALSE(list.empty());
    ++calls;
    messages += list.size();
  });
  AddFrame(storage, TCPFrame(kA, kB));
  EXPECT_EQ(calls, 0);
  // The frame in the middle is the sole one with a diagnostic, so three frames give one call. The
  // number of messages in it is left open.
  AddFrame(storage, TCPFrameWithDiagnostic());
  AddFrame(storage, TCPFrame(kA, kB));
  EXPECT_EQ(calls, 1);
  EXPECT_GT(messages, 0U);
}

TEST(ConversationStorage, AFrameThatRaisesIsSkippedAndTheScanGoesOn) {
  tConversationStorage storage;
  bool raise = true;
  // Captures the flag by reference, so the same handler can throw on the first attempt and stay
  // quiet on the second.
  storage.setOnDiagnosticMessageList([&raise](tConversationStorage&, const tDiagnosticMsgList&) {
    if (raise) throw std::runtime_error("handler failed");
  });
  const auto frame = MakeFrame(TCPFrameWithDiagnostic());
  // Calls the storage directly, since the shared AddFrame helper would treat the expected false as
  // a test failure.
  EXPECT_FALSE(storage.AddFrame(*frame));
  EXPECT_EQ(storage.SkippedFrameCount(), 1);
  // The exception does not leave AddFrame, and the frame leaves no half-made records behind.
  EXPECT_FALSE(storage.HasRecords());
  raise = false;
  EXPECT_TRUE(storage.AddFrame(*frame));
  // The count still stands at 1: a later success neither raises nor resets it.
  EXPECT_EQ(storage.SkippedFrameCount(), 1);
  // The same frame was offered twice but counts once, so the failed attempt added nothing to the
  // counters.
  EXPECT_EQ(IPv4Endpoint(storage, kA).FramesSent, 1);
}

// ---------------------------------------------------------------------------------------------
// Names

Bytes DnsFrame(const Bytes& message, bool response) {
  // kA is the client on port 40000 and kB the server on port 53. A response swaps both addresses
  // and ports, so query and answer belong to the same UDP conversation.
  return FrameBuilder()
      .ethernet()
      .ipv4({.source = response ? kB : kA, .destination = response ? kA : kB})
      .udp({.sourcePort = static_cast<std::uint16_t>(response ? 53 : 40000),
            .destinationPort = static_cast<std::uint16_t>(response ? 40000 : 53)})
      .payload(message)
      .build();
}

// Keeps the order of the dictionary, so comparing the result with a list checks the order of
// creation as well as the keys.
std::vector<std::string> NameKeys(const tConversationStorage& storage) {
  std::vector<std::string> keys;
  for (const tNameResolutionEntry& entry : storage.NameResolutions()) keys.push_back(entry.DictionaryKey());
  return keys;
}

TEST(ConversationStorage, QueryAndResponseGiveThreeEntries) {
  tConversationStorage storage;
  AddFrame(storage, DnsFrame(test::DnsMessage(false, 0, {{"www.Example.org", 1}}), false), {.number = 1});
  AddFrame(storage,
      DnsFrame(test::DnsMessage(true, 0, {{"www.Example.org", 1}}, {{"www.Example.org", 1, {192, 0, 2, 7}}}), true),
      {.number = 2, .seconds = 1});
  // A key joins the lower-case name, 1 for a response or 0 for a query, the answer part and the
  // response code. The response adds two entries: its repeated question with an empty answer part,
  // and the answer 192.0.2.7.
  EXPECT_EQ(NameKeys(storage), (std::vector<std::string>{"www.example.org-0-0:-0", "www.example.org-1-0:-0",
                                                         "www.example.org-1-1:192.0.2.7-0"}));
  const tNameResolutionEntry& asked = storage.NameResolutions().at(0);
  EXPECT_TRUE(asked.QueryOnly);
  EXPECT_FALSE(asked.isAnswer);
  // The key is lower case, but the record keeps the spelling from the message.
  EXPECT_EQ(asked.FQDN.FullFQDN, "www.Example.org");
  EXPECT_EQ(asked.FrameCount, 1);
  EXPECT_EQ(asked.Markers, tMarkerSet{mFoundByDNS});
  const tNameResolutionEntry& repeated = storage.NameResolutions().at(1);
  // Both flags are set here: the entry holds a question without an answer, yet it was read from a
  // response.
  EXPECT_TRUE(repeated.QueryOnly);
  EXPECT_TRUE(repeated.isAnswer);
  const tNameResolutionEntry& answer = storage.NameResolutions().at(2);
  EXPECT_FALSE(answer.QueryOnly);
  EXPECT_EQ(answer.Answer.AnswerType, nraIPAddress);
  EXPECT_EQ(answer.FirstFrame, 2);
  EXPECT_EQ(answer.QueryTypes, tDNSRecordTypeSet{dnsrtA});
}

TEST(ConversationStorage, RepeatedQueryOfTwoTypesIsOneEntry) {
  tConversationStorage storage;
  AddFrame(storage, DnsFrame(test::DnsMessage(false, 0, {{"host.example", 1}}), false), {.number = 1, .interface = 0});
  AddFrame(storage, DnsFrame(test::DnsMessage(false, 0, {{"HOST.example", 28}}), false),
      {.number = 2, .seconds = 3, .interface = 1});
  // The key contains no query type and ignores case, so the A query (1) and the AAAA query (28)
  // meet in one entry that collects both types.
  ASSERT_EQ(storage.NameResolutions().size(), 1U);
  const tNameResolutionEntry& entry = storage.NameResolutions().at(0);
  EXPECT_EQ(entry.FrameCount, 2);
  EXPECT_EQ(entry.QueryTypes, (tDNSRecordTypeSet{dnsrtA, dnsrtAAAA}));
  EXPECT_EQ(entry.FirstFrame, 1);
  EXPECT_EQ(entry.LastFrame, 2);
  EXPECT_EQ(entry.LastFrameTime, TimeOf(3));
  // A name keeps the interface list of its first frame.
  EXPECT_EQ(InterfaceFileIDListToText(entry.InterfaceList), "0");
}

TEST(ConversationStorage, NXDomainIsItsOwnEntryAndEmptyNamesAddNothing) {
  tConversationStorage storage;
  AddFrame(storage, DnsFrame(test::DnsMessage(true, 0, {{"gone.example", 1}}), true));
  AddFrame(storage, DnsFrame(test::DnsMessage(true, 3, {{"gone.example", 1}}), true));
  // The response code is the last part of the key: 0 for the first message, 3 for the second. A
  // name that failed once and worked once therefore has two entries.
  EXPECT_EQ(NameKeys(storage), (std::vector<std::string>{"gone.example-1-0:-0", "gone.example-1-0:-3"}));

  tConversationStorage root;
  AddFrame(root, DnsFrame(test::DnsMessage(false, 0, {{"", 2}}), false));  // the root's NS records
  EXPECT_TRUE(root.NameResolutions().empty());
  // The frame itself was processed: its UDP flow is stored even though the empty name gives no
  // entry.
  EXPECT_EQ(root.UDPConversations().size(), 1U);
}

}  // namespace
}  // namespace vvd
