/*
 * Checks what a conversation storage gives back after frames or ready-made records are filed in
 * it: counts, single entries, sorted lists, index orders, and the interfaces and positions that
 * belong to a filter. Small builders make frames, socket pairs, sessions and filters. Some tests
 * send frames through the storage's analysis, others file records directly to control their first
 * position. The order tests build text sort lines from the stored records themselves, sort them,
 * and compare the result with the order the storage reports. The filter tests share one two-file
 * fixture, so their expected values depend on its frame numbers and interfaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "filters/filter_model.h"
#include "filters/filter_set.h"
#include "storage/conversation_storage.h"
#include "conversation_test_support.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::AddFrame;
using test::Bytes;
using test::FrameBuilder;
using test::FrameSpec;
using test::MakeFrame;
using test::V4;
using test::V6;

// kA is the smaller address, so a normalised IPv4 pair of these two has kA as its source. Several
// expected directions and counters below depend on that.
constexpr test::IPv4Bytes kA{10, 0, 0, 1};
constexpr test::IPv4Bytes kB{10, 0, 0, 2};
constexpr test::MacBytes kMacA{0x00, 0x00, 0x5E, 0x00, 0x53, 0x01};
constexpr test::MacBytes kMacB{0x00, 0x00, 0x5E, 0x00, 0x53, 0x02};

Bytes TCPFrame(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t sourcePort = 50000,
               std::uint16_t destinationPort = 80) {
  // The MAC addresses stay the same whichever way the IP addresses run: a reply built as
  // TCPFrame(kB, kA, 80, 50000) still goes from kMacA to kMacB. MAC counters therefore do not
  // follow the IP direction.
  return FrameBuilder()
      .ethernet({.destination = kMacB, .source = kMacA})
      .ipv4({.source = source, .destination = destination})
      .tcp({.sourcePort = sourcePort, .destinationPort = destinationPort})
      .build();
}

Bytes UDPFrame(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t sourcePort,
               std::uint16_t destinationPort) {
  return FrameBuilder()
      .ethernet({.destination = kMacB, .source = kMacA})
      .ipv4({.source = source, .destination = destination})
      .udp({.sourcePort = sourcePort, .destinationPort = destinationPort})
      .payload("data")
      .build();
}

tIPv4SocketPair V4Pair(test::IPv4Bytes source, std::uint16_t sourcePort, test::IPv4Bytes destination,
                       std::uint16_t destinationPort) {
  // The pair keeps the direction it is given, so a test can ask for one session from either side
  // by swapping the arguments.
  tIPv4SocketPair pair;
  pair.Source.IPAddress = V4(source);
  pair.Source.Port = sourcePort;
  pair.Destination.IPAddress = V4(destination);
  pair.Destination.Port = destinationPort;
  return pair;
}

// A stored session of the given first position, built as a database reader builds one.
tTCPConversation Session(const tIPv4SocketPair& pair, std::int32_t fileID, std::int64_t frame) {
  tTCPConversation session;
  session.initialize(fileID);
  session.SocketPair.initialize(pair);
  // The attribute that marks a flipped pair is not set here, so lists show such a session with its
  // stored source first.
  session.OriginAddressPair = session.SocketPair;
  session.FirstFrame = session.LastFrame = frame;
  session.FramesSrcToDst = 1;
  return session;
}

// A lookup that finds nothing returns an empty record by value instead of failing. The test fixes
// how such a record looks for each kind of key, because callers recognise a miss by these values.
TEST(ConversationLists, EmptyStorageCountsNothingAndFindsEmptyRecords) {
  const tConversationStorage storage;
  EXPECT_EQ(storage.GetCountTable(), tConversationCountTable{});
  EXPECT_EQ(storage.GetMACEndpointCount() + storage.GetMACConversationCount() + storage.GetIPv4EndpointCount() +
                storage.GetIPv4ConversationCount() + storage.GetIPv6EndpointCount() +
                storage.GetIPv6ConversationCount() + storage.GetTCPConversationCount() +
                storage.getUDPConversationCount(),
            0);
  const tIPv4Endpoint endpoint = storage.GetIPv4EndpointEntry(V4(kA));
  EXPECT_TRUE(endpoint.IPv4Address.isZeroAddress());
  EXPECT_EQ(endpoint.IPv4Address.MaskBitCount, 32);
  EXPECT_EQ(endpoint.FramesSent, 0);
  EXPECT_TRUE(storage.GetIPV6EndpointEntry(V6({0x20, 0x01, 0x0d, 0xb8})).IPv6Address.isUndefined());
  // IP version 0 marks a session that was not found; a stored one has the version of its
  // addresses. The next test uses the same sign to tell the protocols apart.
  EXPECT_EQ(storage.GetTCPConversationEntry(V4Pair(kA, 1, kB, 2)).SocketPair.Source.IPAddress.IPVersion, 0);
  EXPECT_TRUE(storage.GetTCPConversationList(csmStandard).empty());
  EXPECT_TRUE(storage.GetNameResolutionList().empty());
}

// Four frames give one IPv4 TCP session seen in both directions, one UDP flow and one IPv6 TCP
// session. The expected numbers follow from adding these up at each layer.
TEST(ConversationLists, CountsAndEntriesOfFramesFiled) {
  tConversationStorage storage;
  AddFrame(storage, TCPFrame(kA, kB), {.number = 1});
  AddFrame(storage, TCPFrame(kB, kA, 80, 50000), {.number = 2, .seconds = 1});
  AddFrame(storage, UDPFrame(kA, kB, 40000, 53), {.number = 3, .seconds = 2});
  AddFrame(storage, FrameBuilder().ethernet().ipv6().tcp().build(), {.number = 4, .seconds = 3});

  tConversationCountTable expected;
  expected.EtherAddressCount = 4;  // the IPv6 frame has the builder's own addresses
  expected.EtherPairCount = 2;
  expected.IPv4AddressCount = 2;
  // The TCP session and the UDP flow run between the same two hosts, so they share one IPv4
  // conversation while counting separately as sessions.
  expected.IPv4PairCount = 1;
  expected.IPv6AddressCount = 2;
  expected.IPv6PairCount = 1;
  // Frames 1 and 2 are the two directions of one session and count once; the IPv6 frame adds the
  // second.
  expected.TCPPairCount = 2;
  expected.UDPPairCount = 1;
  EXPECT_EQ(storage.GetCountTable(), expected);
  EXPECT_EQ(storage.GetTCPConversationCount(), 2);
  EXPECT_EQ(storage.getUDPConversationCount(), 1);

  // All three IPv4 frames leave from kMacA, including the reply from kB, because the frame
  // builders do not swap the MAC addresses.
  EXPECT_EQ(storage.GetMACEndpointEntry(test::MacOf(kMacA)).FramesSent, 3);
  EXPECT_EQ(storage.GetIPv4EndpointEntry(V4(kB)).FramesReceived, 2);
  tIPv4AddressPair pair;
  // The key is asked for in reverse, yet the counters come back in the stored direction: frames 1
  // and 3 from kA make 2, frame 2 from kB makes 1.
  pair.Source = V4(kB);
  pair.Destination = V4(kA);
  const tIPv4Conversation conversation = storage.GetIPv4ConversationEntry(pair);
  EXPECT_EQ(conversation.FramesSrcToDst, 2);  // from 10.0.0.1, the key pair's source
  EXPECT_EQ(conversation.FramesDstToSrc, 1);
  tMACAddressPair macs;
  macs.Source = test::MacOf(kMacB);
  macs.Destination = test::MacOf(kMacA);
  // Only the sum is checked, so the test does not depend on which MAC address the stored pair has
  // as its source.
  EXPECT_EQ(storage.GetMACConversationEntry(macs).FramesSrcToDst + storage.GetMACConversationEntry(macs).FramesDstToSrc, 3);

  // Either direction names the session; the protocol decides the dictionary.
  for (const auto& socketPair : {V4Pair(kA, 50000, kB, 80), V4Pair(kB, 80, kA, 50000)}) {
    const tTCPConversation session = storage.GetTCPConversationEntry(socketPair);
    EXPECT_EQ(session.FramesSrcToDst + session.FramesDstToSrc, 2);
    EXPECT_EQ(storage.GetUDPConversationEntry(socketPair).SocketPair.Source.IPAddress.IPVersion, 0);
  }
  EXPECT_EQ(storage.GetUDPConversationEntry(V4Pair(kB, 53, kA, 40000)).FramesSrcToDst +
                storage.GetUDPConversationEntry(V4Pair(kB, 53, kA, 40000)).FramesDstToSrc,
            1);
  // One port differs from the stored session, 81 instead of 80, and that is enough to get an empty
  // record with zero counters.
  EXPECT_EQ(storage.GetTCPConversationEntry(V4Pair(kA, 50000, kB, 81)).FramesSrcToDst, 0);
}

TEST(ConversationLists, SocketEntriesByProtocol) {
  tConversationStorage storage;
  AddFrame(storage, UDPFrame(kA, kB, 40000, 53), {.number = 1});
  storage.UpdateCalculatedValues();
  tIPSocket socket;
  socket.initialize(V4(kA), 40000, 0);
  // The first argument is the IP protocol number: 17 is UDP, 6 is TCP and 1 is ICMP, which has no
  // ports. The same address and port therefore count only under the protocol that used them.
  EXPECT_EQ(storage.GetSocketEntry(17, socket).UseCount, 1);
  EXPECT_EQ(storage.GetSocketEntry(6, socket).UseCount, 0);
  EXPECT_EQ(storage.GetSocketEntry(1, socket).UseCount, 0);
  socket.Port = 40001;
  EXPECT_EQ(storage.GetSocketEntry(17, socket).UseCount, 0);
  socket.initialize(V4(kB), 53, 0);
  EXPECT_EQ(storage.GetSocketEntry(17, socket).UseCount, 1);
}

// The storage keeps pairs in a normalised direction, while the lists show the side that sent the
// first frame as the source. Frame 1 comes from kB, so the list must show kB first although kA is
// the stored source.
TEST(ConversationLists, IPConversationsAreListedFromTheirFirstFramesSide) {
  tConversationStorage storage;
  AddFrame(storage, TCPFrame(kB, kA, 80, 50000), {.number = 1});  // first seen from the larger address
  AddFrame(storage, TCPFrame(kA, kB), {.number = 2});
  constexpr test::IPv6Bytes kLow{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr test::IPv6Bytes kHigh{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  const tIPv6Address high = V6(kHigh);
  // The larger IPv6 address sends first here, so the IPv6 list has to turn its pair round in the
  // same way.
  AddFrame(storage, FrameBuilder().ethernet().ipv6({.source = kHigh, .destination = kLow}).tcp().build(),
      {.number = 3});

  const tIPv4ConversationList v4 = storage.GetIPv4ConversationList();
  ASSERT_EQ(v4.size(), 1U);
  EXPECT_EQ(v4[0].IPv4AddressPair.Source, V4(kB));
  EXPECT_EQ(v4[0].IPv4AddressPair.Destination, V4(kA));
  // The storage itself keeps the normalised pair.
  EXPECT_EQ(storage.IPv4Conversations().at(0).IPv4AddressPair.Source, V4(kA));
  const tIPv6ConversationList v6 = storage.GetIPv6ConversationList();
  ASSERT_EQ(v6.size(), 1U);
  EXPECT_EQ(v6[0].IPv6AddressPair.Source, high);

  const tTCPConversationList tcp = storage.GetTCPConversationList(csmStandard);
  ASSERT_EQ(tcp.size(), 2U);
  // The IPv4 session was first seen in frame 1 and the IPv6 session in frame 3, so the IPv4
  // session stands first. Port 80 as its source port shows that ports are turned together with
  // addresses.
  EXPECT_EQ(tcp[0].SocketPair.Source.IPAddress.IPv4Address, V4(kB));
  EXPECT_EQ(tcp[0].SocketPair.Source.Port, 80);
  EXPECT_FALSE(tcp[0].FilterMatchText.empty());
}

// File numbers must compare as numbers: file 2 comes before file 10, although the bare text "10"
// would sort before "2". Within a file the first frame decides, and after that the key text.
TEST(ConversationLists, SessionsAreSortedByFirstFileAndFrame) {
  tConversationStorage storage;
  // Created out of order: file 10 frame 1, file 2 frame 5, file 2 frame 40, file 2 frame 5 of
  // another pair (equal sort texts fall back to the key text).
  storage.AddTCPConversation(Session(V4Pair(kB, 80, {10, 0, 0, 9}, 1000), 10, 1));
  storage.AddTCPConversation(Session(V4Pair(kB, 80, {10, 0, 0, 5}, 1000), 2, 5));
  storage.AddTCPConversation(Session(V4Pair(kB, 80, {10, 0, 0, 9}, 2000), 2, 40));
  storage.AddTCPConversation(Session(V4Pair(kB, 80, {10, 0, 0, 3}, 1000), 2, 5));

  const auto firstSeen = [](const tTCPConversationList& list) {
    std::vector<std::string> texts;
    for (const auto& session : list)
      texts.push_back(std::to_string(session.FirstFileID) + "/" + std::to_string(session.FirstFrame) + " " +
                      session.SocketPair.Destination.IPAddress.ValueAsString() + ":" +
                      std::to_string(session.SocketPair.Destination.Port));
    return texts;
  };
  EXPECT_EQ(firstSeen(storage.GetTCPConversationList(csmStandard)),
            (std::vector<std::string>{"2/5 10.0.0.3:1000", "2/5 10.0.0.5:1000", "2/40 10.0.0.9:2000", "10/1 10.0.0.9:1000"}));

  // Grouped by address pair (text order), each group by first position.
  const tTCPConversationList grouped = storage.GetTCPConversationList(csmIPPair);
  std::vector<std::string> order;
  for (const auto& session : grouped)
    order.push_back(session.SocketPair.Destination.IPAddress.ValueAsString() + "/" + std::to_string(session.FirstFileID) +
                    "/" + std::to_string(session.FirstFrame));
  EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.3/2/5", "10.0.0.5/2/5", "10.0.0.9/2/40", "10.0.0.9/10/1"}));

  tConversationStorage udp;
  tUDPConversation flow;
  flow.initialize(10);
  flow.SocketPair.initialize(V4Pair(kA, 1, kB, 2));
  flow.FirstFrame = 1;
  udp.AddUDPConversation(flow);
  // The same variable is filled again for the second flow, so the storage needs its own copy of
  // the first for both to appear in the list.
  flow.initialize(2);
  flow.SocketPair.initialize(V4Pair(kA, 3, kB, 4));
  flow.FirstFrame = 5;
  udp.AddUDPConversation(flow);
  const tUDPConversationList flows = udp.getUDPConversationList();
  ASSERT_EQ(flows.size(), 2U);
  EXPECT_EQ(flows[0].FirstFileID, 2);
  EXPECT_EQ(flows[1].FirstFileID, 10);
}

// A store of sessions at random first positions: few files and frames, so that many sessions
// share their first place and the key texts decide; IPv4 and IPv6 pairs; some filed flipped.
template <class Record, class Add>
void FillRandomSessions(std::mt19937& random, int count, std::int32_t lowestFile, std::int32_t highestFile,
                        Add&& add) {
  // Both ends of each range are included. With files 0 to 3 and frames 0 to 40 there are only 164
  // first positions, so 600 sessions must share some.
  std::uniform_int_distribution<std::int32_t> file(lowestFile, highestFile);
  std::uniform_int_distribution<std::int64_t> frame(0, 40);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < count; ++i) {
    Record record;
    record.initialize(file(random));
    record.FirstFrame = frame(random);
    if (i % 3 == 0) {
      tIPv6SocketPair pair;
      pair.Source.IPAddress = V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, static_cast<std::uint8_t>(byte(random))});
      pair.Destination.IPAddress = V6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(byte(random))});
      pair.Source.Port = static_cast<std::uint16_t>(byte(random));
      pair.Destination.Port = 443;
      record.SocketPair.initialize(pair);
    } else {
      // The source port is at most 255 * 200 = 51000, which still fits into 16 bits.
      record.SocketPair.initialize(V4Pair({10, 0, static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random))},
                                          static_cast<std::uint16_t>(byte(random) * 200), kB, 80));
    }
    // Every fourth record is marked flipped and every third is IPv6, so both address families get
    // flipped and unflipped records; record 0 is both, record 4 is a flipped IPv4 one.
    if (i % 4 == 0) record.Attributes.include(caAddressPairFlipped);
    add(record);
  }
}

// The sort lines as the lists are defined: "%.6d-%.12d" of first file and first frame, "=",
// the key text; whole lines compared without regard to letter case, equal lines in filing order.
template <class Dictionary>
std::vector<std::size_t> OrderOfSortLines(const Dictionary& dictionary) {
  std::vector<std::string> lines;
  for (const auto& session : dictionary) {
    char text[64];
    // The precision pads the digits and not the sign: file 2, frame 5 gives
    // "000002-000000000005=", while file -3 gives "-000003". The longest int32 and int64 values
    // fit well into the 64 bytes.
    std::snprintf(text, sizeof text, "%.6d-%.12lld=", session.FirstFileID, static_cast<long long>(session.FirstFrame));
    std::string line = text + session.SocketPair.DictionaryKey();
    // The character is taken as unsigned because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 could become.
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    lines.push_back(line);
  }
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Positions are sorted instead of the lines, so the result can be compared directly with the
  // index order the storage returns. The stable sort keeps equal lines in filing order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a] < lines[b]; });
  return order;
}

// Sessions first seen at the same place are common in a random store; the order compares
// numbers where it can and must still equal the order of the text lines, also when a first
// file is negative or wider than its padding (where the texts do not order as numbers).
TEST(ConversationLists, SessionOrderEqualsTheOrderOfTheSortLines) {
  // The last two ranges are those where text and numbers disagree. "-000001" sorts before
  // "-000003" although -1 is larger, and "1000000" sorts before "999999" because '1' is less than
  // '9'. The text order is the one required.
  const std::pair<std::int32_t, std::int32_t> fileRanges[] = {{0, 3}, {1, 12}, {-3, 2}, {999'998, 1'000'001}};
  for (const auto& [lowest, highest] : fileRanges) {
    // The seed depends only on the range, 3 * 31 + 0 = 93 for the first, so a failing range can be
    // run again with the same sessions.
    std::mt19937 random(static_cast<std::uint32_t>(highest * 31 + lowest));
    tConversationStorage storage;
    FillRandomSessions<tTCPConversation>(random, 600, lowest, highest,
                                         [&](const tTCPConversation& session) { storage.AddTCPConversation(session); });
    FillRandomSessions<tUDPConversation>(random, 300, lowest, highest,
                                         [&](const tUDPConversation& flow) { storage.AddUDPConversation(flow); });
    EXPECT_EQ(storage.GetTCPConversationOrder(csmStandard), OrderOfSortLines(storage.TCPConversations())) << lowest;
    EXPECT_EQ(storage.getUDPConversationOrder(), OrderOfSortLines(storage.UDPConversations())) << lowest;
  }
}

// A reader of the dictionaries that follows the order functions and flips its copies sees the
// records of the lists, in their order, for both sort modes.
TEST(ConversationLists, OrderFunctionsGiveTheListsOrderAndTheFlipTheirPairs) {
  std::mt19937 random(7);
  tConversationStorage storage;
  FillRandomSessions<tTCPConversation>(random, 500, 0, 4,
                                       [&](const tTCPConversation& session) { storage.AddTCPConversation(session); });
  FillRandomSessions<tUDPConversation>(random, 200, 0, 4,
                                       [&](const tUDPConversation& flow) { storage.AddUDPConversation(flow); });
  const auto sameSessions = [](const auto& list, const auto& dictionary, const std::vector<std::size_t>& order) {
    // A failed ASSERT returns from this lambda only, which is why it returns nothing; it also
    // keeps the loop from reading past the end of a shorter list.
    ASSERT_EQ(list.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The flip changes the record it is given, so it works on a copy and the dictionary entry
      // keeps its stored direction.
      auto copy = dictionary.at(order[i]);
      ShowFromFirstFrame(copy);
      EXPECT_EQ(copy.SocketPair.Source, list[i].SocketPair.Source) << i;
      EXPECT_EQ(copy.SocketPair.Destination, list[i].SocketPair.Destination) << i;
      EXPECT_EQ(copy.FirstFileID, list[i].FirstFileID) << i;
      EXPECT_EQ(copy.FirstFrame, list[i].FirstFrame) << i;
    }
  };
  for (const tTCPConversationSortMode mode : {csmStandard, csmIPPair})
    sameSessions(storage.GetTCPConversationList(mode), storage.TCPConversations(), storage.GetTCPConversationOrder(mode));
  sameSessions(storage.getUDPConversationList(), storage.UDPConversations(), storage.getUDPConversationOrder());

  // The flip swaps the pair of a copy marked flipped, and its counters with it: "source to
  // destination" stays what the shown source sent.
  tTCPConversation session = Session(V4Pair(kA, 50000, kB, 80), 1, 1);
  session.FramesSrcToDst = 3;
  session.BytesSrcToDst = 300;
  session.FramesDstToSrc = 1;
  session.BytesDstToSrc = 60;
  // The pair is not marked flipped yet, so this call must leave ports and counters as they are.
  ShowFromFirstFrame(session);
  EXPECT_EQ(session.SocketPair.Source.Port, 50000);
  EXPECT_EQ(session.FramesSrcToDst, 3);
  session.Attributes.include(caAddressPairFlipped);
  ShowFromFirstFrame(session);
  EXPECT_EQ(session.SocketPair.Source.Port, 80);
  EXPECT_EQ(session.SocketPair.Destination.IPAddress.IPv4Address, V4(kA));
  EXPECT_EQ(session.FramesSrcToDst, 1);
  EXPECT_EQ(session.BytesSrcToDst, 60);
  EXPECT_EQ(session.FramesDstToSrc, 3);
  EXPECT_EQ(session.BytesDstToSrc, 300);
  tIPv4Conversation conversation;
  conversation.initialize(1);
  conversation.IPv4AddressPair.Source = V4(kA);
  conversation.IPv4AddressPair.Destination = V4(kB);
  conversation.FramesSrcToDst = 5;
  conversation.Attributes.include(caAddressPairFlipped);
  ShowFromFirstFrame(conversation);
  EXPECT_EQ(conversation.IPv4AddressPair.Source, V4(kB));
  // The 5 frames were sent by kA, which is now the destination, so they must be found under
  // destination to source.
  EXPECT_EQ(conversation.FramesDstToSrc, 5);
}

// The address-pair order over many sessions is the order of the sort lines "pair-first
// seen=key" compared without letter case, equal lines in dictionary order: pair texts that are
// prefixes of others (10.0.0.2 and 10.0.0.20), numbers that sort as text (10.0.0.9 after
// 10.0.0.10), IPv6 pairs with letters, sessions first seen at the same place, and a store with
// a first position the texts cannot order as numbers. The pair of a line is the pair of hosts
// in either direction: a pair filed both ways (the random pairs below are filed either way)
// stands once, under the earlier of its two texts, so its sessions keep together.
TEST(ConversationLists, AddressPairOrderIsTheOrderOfTheSortLines) {
  // Only ASCII letters are changed, by adding 32, so the result does not depend on the locale.
  const auto lower = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
  };
  const auto pairOf = [](const tTCPConversation& session) {
    return tIPAddressPair{session.SocketPair.Source.IPAddress, session.SocketPair.Destination.IPAddress};
  };
  const auto expectedOrder = [&](const tConversationStorage& storage) {
    // The text of each pair of hosts: the earlier of the texts it is filed under.
    std::map<std::string, std::string> pairTexts;
    // A first pass over all sessions is needed, because a later session may file the same hosts
    // the other way round with an earlier text. Lines built in a single pass could give one pair
    // two different texts and split its group.
    for (const tTCPConversation& session : storage.TCPConversations()) {
      const std::string text = lower(pairOf(session).ValueAsString(true));
      // The key has to be the same for both directions of a pair for this to merge them.
      // try_emplace leaves an existing text in place, so the next line replaces it only when the
      // new text sorts earlier.
      const auto [found, added] = pairTexts.try_emplace(pairOf(session).DictionaryKey(), text);
      if (!added && text < found->second) found->second = text;
    }
    std::vector<std::string> lines;
    for (const tTCPConversation& session : storage.TCPConversations()) {
      char firstSeen[48];
      std::snprintf(firstSeen, sizeof firstSeen, "%.6d-%.12lld", session.FirstFileID, static_cast<long long>(session.FirstFrame));
      lines.push_back(pairTexts.at(pairOf(session).DictionaryKey()) + "-" + firstSeen + "=" +
                      lower(session.SocketPair.DictionaryKey()));
    }
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a] < lines[b]; });
    return order;
  };
  const std::vector<test::IPv4Bytes> hosts = {{10, 0, 0, 2}, {10, 0, 0, 20}, {10, 0, 0, 200}, {10, 0, 0, 9},
                                              {10, 0, 0, 10}, {10, 0, 0, 1}, {192, 168, 1, 1}, {9, 9, 9, 9}};
  std::mt19937 random(53);
  // Gives a value from 0 to count - 1; count must not be zero.
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  tConversationStorage storage;
  for (int i = 0; i < 400; ++i) {
    const std::size_t a = pick(hosts.size());
    std::size_t b = pick(hosts.size());
    // Equal picks move on to the next host, and the last one wraps round to the first, so no
    // session runs from a host to itself.
    if (b == a) b = (a + 1) % hosts.size();
    storage.AddTCPConversation(Session(V4Pair(hosts[a], static_cast<std::uint16_t>(1000 + pick(50)), hosts[b],
                                              static_cast<std::uint16_t>(pick(2) == 0 ? 80 : 443)),
                                       static_cast<std::int32_t>(1 + pick(3)), static_cast<std::int64_t>(1 + pick(20))));
  }
  // Parses the text and returns only the IPv6 part, so the text must be an IPv6 address.
  const auto v6 = [](std::string_view text) {
    tIPAddress address;
    address.setValueFromString(text, 0);
    return address.IPv6Address;
  };
  for (int i = 0; i < 40; ++i) {
    tTCPConversation session;
    session.initialize(static_cast<std::int32_t>(1 + pick(2)));
    tIPv6SocketPair pair;
    // The remainders of i by 2 and by 3 combine into four different address pairs, some with
    // letters in both cases. The source port 2000 + i keeps the 40 sessions apart.
    pair.Source.IPAddress = v6(i % 2 == 0 ? "2001:db8::a" : "2001:db8::A:1");
    pair.Source.Port = static_cast<std::uint16_t>(2000 + i);
    pair.Destination.IPAddress = v6(i % 3 == 0 ? "2001:db8::b" : "fe80::1");
    pair.Destination.Port = 80;
    session.SocketPair.initialize(pair);
    session.OriginAddressPair = session.SocketPair;
    session.FirstFrame = session.LastFrame = static_cast<std::int64_t>(1 + pick(5));
    session.FramesSrcToDst = 1;
    storage.AddTCPConversation(session);
  }
  // A lower bound is enough, since the 400 random draws may repeat a socket pair. It makes sure
  // that the comparison below runs over a large store.
  ASSERT_GT(storage.GetTCPConversationCount(), 300);
  EXPECT_EQ(storage.GetTCPConversationOrder(csmIPPair), expectedOrder(storage));
  // A first frame the padded text cannot order as a number: still the lines' order.
  storage.AddTCPConversation(Session(V4Pair(kA, 7, kB, 8), 1, -5));
  // Frame -5 is written as "-000000000005", and '-' sorts before the digits, so this session comes
  // first among those of its pair in file 1.
  EXPECT_EQ(storage.GetTCPConversationOrder(csmIPPair), expectedOrder(storage));
}

TEST(ConversationLists, NameResolutionsByKeyText) {
  tConversationStorage storage;
  for (const char* name : {"b.example", "a.example", "A.example.com"}) {
    tNameResolutionEntry entry;
    entry.initialize(1);
    entry.FQDN.setFQDN(name);
    entry.FrameCount = 1;
    storage.AddNameResolution(entry);
  }
  std::vector<std::string> names;
  for (const auto& entry : storage.GetNameResolutionList()) names.push_back(entry.FQDN.FullFQDN);
  // Letter case is ignored in sorting but kept in the names. "a.example" is a prefix of
  // "A.example.com" and so comes first; a plain byte comparison would put the capital letter in
  // front.
  EXPECT_EQ(names, (std::vector<std::string>{"a.example", "A.example.com", "b.example"}));
}

// ---------------------------------------------------------------------------------------------
// Filter helpers

tFrameFilter ConversationFilter(test::IPv4Bytes source, test::IPv4Bytes destination) {
  tFrameFilter filter;
  tIPv4AddressPair pair;
  pair.Source = V4(source);
  pair.Destination = V4(destination);
  // Only the addresses are set, so the filter names the whole conversation of two hosts whatever
  // its ports.
  filter.IPv4Filter.initialize(pair);
  return filter;
}

tFrameFilter FlowFilter(const tIPv4SocketPair& pair, tLayer4Protocol protocol) {
  tFrameFilter filter;
  // The addresses go into the IPv4 part and the ports into the port part. Both are needed to name
  // one session, and the protocol tells which dictionary is meant.
  filter.IPv4Filter.initialize(pair);
  filter.PortFilter.initialize(pair, protocol);
  return filter;
}

// "file/interfaces" of every entry, joined by ";".
std::string InterfacesText(const tInterfaceFileIDList& list) {
  // For example "1/1,2;2/0" means interfaces 1 and 2 of file 1, then interface 0 of file 2.
  std::string text;
  for (const tInterfaceFileIDEntry& entry : list) {
    if (!text.empty()) text += ';';
    text += std::to_string(entry.FileIndex) + "/" + entry.toString();
  }
  return text;
}

// Frames of two files on different interfaces.
void FillTwoFiles(tConversationStorage& storage) {
  // The file index applies to the frames added after it, so it has to be set before each group.
  // The TCP session then spans both files, frame 3 of file 1 and frame 9 of file 2, while the UDP
  // flow is in file 1 only.
  storage.setCurrentFileIndex(1);
  AddFrame(storage, TCPFrame(kA, kB), {.number = 3, .interface = 1});
  AddFrame(storage, UDPFrame(kA, {10, 0, 0, 7}, 40000, 53), {.number = 4, .interface = 2});
  storage.setCurrentFileIndex(2);
  AddFrame(storage, TCPFrame(kB, kA, 80, 50000), {.number = 9, .seconds = 5, .interface = 0});
}

TEST(ConversationFilterHelpers, InterfacesOfTheNamedConversationsAndSessions) {
  tConversationStorage storage;
  FillTwoFiles(storage);
  struct Case {
    const char* name;
    std::vector<tFrameFilter> filters;
    std::string interfaces;
  };
  tFrameFilter macOnly;
  macOnly.MACFilter.AddressFilterType = ftSingle;
  macOnly.MACFilter.SingleAddress = test::MacOf(kMacA);
  // Filters name a session in either direction, and several filters merge their interfaces per
  // file. A UDP filter on the TCP session gives nothing, even though the two hosts do have an IP
  // conversation: there is no fallback to the address pair.
  const Case cases[] = {
      {"TCP session", {FlowFilter(V4Pair(kB, 80, kA, 50000), l4TCP)}, "1/1;2/0"},
      {"UDP flow", {FlowFilter(V4Pair(kA, 40000, {10, 0, 0, 7}, 53), l4UDP)}, "1/2"},
      {"IP conversation", {ConversationFilter(kA, {10, 0, 0, 7})}, "1/2"},
      {"both", {ConversationFilter(kA, {10, 0, 0, 7}), FlowFilter(V4Pair(kB, 80, kA, 50000), l4TCP)}, "1/1,2;2/0"},
      {"UDP filter for a TCP session", {FlowFilter(V4Pair(kB, 80, kA, 50000), l4UDP)}, ""},
      {"MAC part only", {macOnly}, ""},
  };
  for (const Case& c : cases) {
    tFilterSet set;
    for (const tFrameFilter& filter : c.filters) set.AddFilter(filter);
    EXPECT_EQ(InterfacesText(storage.GetInterfaceMapListForFilterSet(set)), c.interfaces) << c.name;
  }
}

TEST(ConversationFilterHelpers, AMissingSessionGivesNothingAndOneVerboseLine) {
  tConversationStorage storage;
  FillTwoFiles(storage);
  tFilterSet set;
  // The fixture has source port 50000, so port 50001 names no stored session while both hosts are
  // known.
  set.AddFilter(FlowFilter(V4Pair(kA, 50001, kB, 80), l4TCP));
  const test::TempDir dir;
  const std::string logFile = (dir / "main.log").string();
  log::Enable(logFile);
  const tInterfaceFileIDList list = storage.GetInterfaceMapListForFilterSet(set);
  // Logging is switched off before the file is read and before the temporary directory goes away.
  log::Disable();
  EXPECT_TRUE(list.empty());
  const std::string text = test::ReadFileBytes(logFile);
  const std::string line =
      "No TCP conversation found for Socket \"10.0.0.1:50001 - 10.0.0.2:80\" in "
      "tConversationStorage.GetInterfaceMapListForFilterSet";
  // Ties the text spelled out above to the storage's own formatting of a socket pair, so a change
  // in that format shows up here and not only as a missing log line.
  EXPECT_EQ(line, "No TCP conversation found for Socket \"" + V4Pair(kA, 50001, kB, 80).ValueAsString(false) +
                      "\" in tConversationStorage.GetInterfaceMapListForFilterSet");
  const auto at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  // The search starts one character after the first hit, so it finds only a second message; the
  // miss must be logged once.
  EXPECT_EQ(text.find("No TCP", at + 1), std::string::npos);
}

TEST(ConversationFilterHelpers, APortOutsideSixteenBitsNamesNoSession) {
  tConversationStorage storage;
  FillTwoFiles(storage);
  // With its port unchanged this filter would find the stored TCP session, so the empty results
  // below come from the port alone.
  tFrameFilter filter = FlowFilter(V4Pair(kA, 50000, kB, 80), l4TCP);
  filter.PortFilter.DestinationPort = 80 + 65536;  // cut to 16 bits it would be port 80
  tFilterSet set;
  set.AddFilter(filter);
  EXPECT_TRUE(storage.GetInterfaceMapListForFilterSet(set).empty());
  filter.HelpRecType = csrNone;
  storage.UpdateFilterHelpers(filter);
  EXPECT_TRUE(filter.HelpFirstSeen.isZero());
}

TEST(ConversationFilterHelpers, PositionsOfTheNamedRecord) {
  tConversationStorage storage;
  FillTwoFiles(storage);
  const auto position = [](std::int32_t file, std::int64_t frame) {
    tFileFrameLocation location;
    // Frame 3 gives 24 + 2 * 116 = 256 and frame 9 gives 24 + 8 * 116 = 952. The formula has to
    // agree with the locations AddFrame assigns, or the expected positions no longer match.
    location.initialize(file, frame, 24 + (frame - 1) * 116);
    return location;
  };
  // kMacB is the destination of every frame in the fixture, so this endpoint covers the whole span
  // from file 1 frame 3 to file 2 frame 9.
  tFrameFilter macEndpoint;
  macEndpoint.MACFilter.AddressFilterType = ftSingle;
  macEndpoint.MACFilter.SingleAddress = test::MacOf(kMacB);
  tFrameFilter ipv4Endpoint;
  ipv4Endpoint.IPv4Filter.initialize(V4({10, 0, 0, 7}));
  tFrameFilter unknownEndpoint;
  unknownEndpoint.IPv4Filter.initialize(V4({10, 9, 9, 9}));
  tFrameFilter l4Flow = FlowFilter(V4Pair({10, 0, 0, 7}, 53, kA, 40000), l4Any);
  tFrameFilter l4Session = FlowFilter(V4Pair(kA, 50000, kB, 80), l4Any);
  tFrameFilter tcpForUDP = FlowFilter(V4Pair(kA, 40000, {10, 0, 0, 7}, 53), l4TCP);
  tFrameFilter flagsOnly;
  flagsOnly.TCPFilter.TCPFilterType = ftSingle;
  flagsOnly.TCPFilter.Flags = tTCPFlagSet{tcpSYN};

  struct Case {
    const char* name;
    tFrameFilter filter;
    tConversationStoreRecType recType;
    tFileFrameLocation first;
    tFileFrameLocation last;
  };
  // The record kind follows from the filter and not from what is found: an unknown endpoint still
  // gets csrIPv4Endpoint, with empty positions. The TCP filter on the UDP flow does get positions
  // here, unlike in the interface lookup, which keeps the protocols apart.
  const Case cases[] = {
      {"MAC endpoint", macEndpoint, csrMACEndpoint, position(1, 3), position(2, 9)},
      {"IPv4 endpoint", ipv4Endpoint, csrIPv4Endpoint, position(1, 4), position(1, 4)},
      {"IPv4 conversation", ConversationFilter(kB, kA), csrIPv4Conversation, position(1, 3), position(2, 9)},
      {"unknown endpoint", unknownEndpoint, csrIPv4Endpoint, {}, {}},
      {"UDP flow as L4", l4Flow, csrL4Conversation, position(1, 4), position(1, 4)},
      {"TCP session as L4", l4Session, csrL4Conversation, position(1, 3), position(2, 9)},
      {"TCP filter finds the UDP flow", tcpForUDP, csrTCPConversation, position(1, 4), position(1, 4)},
      {"no record kind", flagsOnly, csrNone, {}, {}},
  };
  for (const Case& c : cases) {
    // The update writes its results into the filter, so each case works on a copy of its constant
    // entry.
    tFrameFilter filter = c.filter;
    // Stale positions of an earlier record are replaced or cleared.
    filter.HelpFirstSeen.initialize(7, 7, 7);
    filter.HelpLastSeen.initialize(7, 7, 7);
    storage.UpdateFilterHelpers(filter);
    EXPECT_EQ(filter.HelpRecType, c.recType) << c.name;
    EXPECT_EQ(filter.HelpFirstSeen, c.first) << c.name;
    EXPECT_EQ(filter.HelpLastSeen, c.last) << c.name;
  }
}

TEST(ConversationFilterHelpers, RecordsOfTheZeroAddressAreFound) {
  // A DHCP discover: from 0.0.0.0:68 to 255.255.255.255:67.
  tConversationStorage storage;
  storage.setCurrentFileIndex(1);
  AddFrame(storage, UDPFrame({0, 0, 0, 0}, {255, 255, 255, 255}, 68, 67), {.number = 2});
  tFrameFilter flow = FlowFilter(V4Pair({0, 0, 0, 0}, 68, {255, 255, 255, 255}, 67), l4UDP);
  storage.UpdateFilterHelpers(flow);
  EXPECT_EQ(flow.HelpFirstSeen.FileFrameIndex, 2);
  tFrameFilter endpoint;
  endpoint.IPv4Filter.initialize(V4({0, 0, 0, 0}));
  storage.UpdateFilterHelpers(endpoint);
  EXPECT_EQ(endpoint.HelpFirstSeen.FileFrameIndex, 2);
  tFilterSet set;
  set.AddFilter(flow);
  // The frame was added without naming an interface, which files it under interface 0 of file 1.
  EXPECT_EQ(InterfacesText(storage.GetInterfaceMapListForFilterSet(set)), "1/0");
}

}  // namespace
}  // namespace vvd
