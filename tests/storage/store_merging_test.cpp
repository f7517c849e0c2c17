// A storage built from the storages of several files: whole stores merged under list positions,
// the values derived over the merged whole (flow, client and partner counts, round trips,
// sockets), and the index of the frames where records begin and end.
#include "storage/conversation_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "conversation_test_support.h"

namespace vvd {
namespace {

using test::AddFrame;
using test::Bytes;
using test::FrameBuilder;
using test::FrameSpec;
using test::MakeFrame;
using test::SpecAt;
using test::TimeOf;
using test::V4;
using test::V6;

constexpr test::IPv4Bytes kClient{10, 0, 0, 1};
constexpr test::IPv4Bytes kServer{10, 0, 0, 2};
constexpr test::IPv4Bytes kResolver{10, 0, 0, 3};
constexpr std::uint16_t kSyn = test::kTcpSyn;
constexpr std::uint16_t kSynAck = test::kTcpSyn | test::kTcpAck;
constexpr std::uint16_t kAck = test::kTcpAck;
constexpr std::uint16_t kFin = test::kTcpFin | test::kTcpAck;

using Segment = test::TcpSegment;

void AddSegment(tConversationStorage& storage, std::int64_t number, const Segment& segment) {
  AddFrame(storage, test::TcpSegmentFrame(segment, kClient, kServer), SpecAt(number, segment.milliseconds));
}

// A file's storage fed with the segments as its frames 1, 2, ...
void Play(tConversationStorage& storage, const std::vector<Segment>& script) {
  std::int64_t number = 0;
  for (const Segment& segment : script) AddSegment(storage, ++number, segment);
}

Bytes DnsQueryFrame() {
  return FrameBuilder()
      .ethernet({})
      .ipv4({.source = kClient, .destination = kResolver})
      .udp({.sourcePort = 40000, .destinationPort = 53})
      .payload(test::DnsMessage(false, 0, {{"www.example.org", 1}}))
      .build();
}

// The handshake in one file, the rest of the session in the next: the client sends 5 frames
// (100 payload bytes after the handshake), the server 2 (200 bytes).
const std::vector<Segment> kFirstPart{{.flags = kSyn, .sequence = 1000},
                                      {.fromClient = false, .flags = kSynAck, .sequence = 7000, .milliseconds = 1},
                                      {.sequence = 1001, .milliseconds = 2}};
const std::vector<Segment> kSecondPart{{.sequence = 1001, .milliseconds = 10'000},
                                       {.sequence = 1001, .payload = 100, .milliseconds = 10'001},
                                       {.fromClient = false, .sequence = 7001, .payload = 200, .milliseconds = 10'002},
                                       {.flags = kFin, .sequence = 1101, .milliseconds = 10'003}};

// The two files' storages under their database row ids, and the set's storage built from them
// as a file set does (positions 1 and 2).
struct TwoFiles {
  tConversationStorage first{"first.pcap"};
  tConversationStorage second{"second.pcap"};
  tConversationStorage set;

  TwoFiles() {
    first.setCurrentFileIndex(31);
    second.setCurrentFileIndex(47);
    Play(first, kFirstPart);
    Play(second, kSecondPart);
    AddFrame(second, DnsQueryFrame(), SpecAt(5, 10'004));
    Rebuild();
  }
  void Rebuild() {
    set.Clear();
    set.AddConversationsFromStore(first, 1);
    set.AddConversationsFromStore(second, 2);
    set.UpdateCalculatedValues();
  }
};

tIPAddress AddressOf(test::IPv4Bytes bytes) {
  tIPAddress address;
  address.initialize(V4(bytes));
  return address;
}

tIPSocket SocketOf(test::IPv4Bytes bytes, std::uint16_t port) {
  tIPSocket socket;
  socket.initialize(V4(bytes), port, 0);
  return socket;
}

const tSocketDetails& SocketDetails(const tConversationStorage::tSocketDictionary& sockets, std::uint8_t protocol,
                                    const tIPSocket& socket) {
  const tSocketDetails* details = sockets.find(SocketKey(protocol, socket));
  EXPECT_NE(details, nullptr);
  static const tSocketDetails none;
  return details != nullptr ? *details : none;
}

std::vector<std::int32_t> FileIndexes(const tInterfaceFileIDList& list) {
  std::vector<std::int32_t> indexes;
  for (const tInterfaceFileIDEntry& entry : list) indexes.push_back(entry.FileIndex);
  return indexes;
}

TEST(StoreMerging, OneSessionInTwoFilesIsOneSetSession) {
  TwoFiles files;
  ASSERT_EQ(files.set.TCPConversations().size(), 1U);
  const tTCPConversation& session = files.set.TCPConversations().at(0);
  EXPECT_EQ(session.FramesSrcToDst + session.FramesDstToSrc, 7);
  EXPECT_EQ(FileIndexes(session.InterfaceList), (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(session.Attributes.contains(caSpansMultipleFiles));
  EXPECT_EQ(session.FirstFileID, 1);
  EXPECT_EQ(session.LastFileID, 2);
  EXPECT_EQ(session.FirstFrame, 1);
  EXPECT_EQ(session.LastFrame, 4);
  EXPECT_EQ(session.FirstFrameTime, TimeOf(0));
  EXPECT_EQ(session.LastFrameTime, TimeOf(10, 3'000'000));
  EXPECT_EQ(session.OriginFileIndex, 31);  // where it came from stays
  EXPECT_EQ(session.ClientIP, AddressOf(kClient));
  EXPECT_EQ(session.ClientPayloadBytes, 100);
  EXPECT_EQ(session.ServerPayloadBytes, 200);
  EXPECT_EQ(session.InitialRTTns, 2'000'000);
  EXPECT_EQ(session.HandshakeCount, 1);
  EXPECT_EQ(session.SessionStatus, 7);  // the handshake of one file, the teardown of the other

  // The files' storages are only read.
  EXPECT_EQ(files.first.TCPConversations().at(0).FirstFileID, 31);
  EXPECT_EQ(FileIndexes(files.first.TCPConversations().at(0).InterfaceList), (std::vector<std::int32_t>{31}));
  EXPECT_TRUE(files.first.TCPSockets().empty());

  const tIPv4Conversation* pair = files.set.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer)));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->FramesSrcToDst + pair->FramesDstToSrc, 7);
  EXPECT_EQ(FileIndexes(pair->InterfaceList), (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(pair->Attributes.contains(caSpansMultipleFiles));

  ASSERT_EQ(files.set.NameResolutions().size(), 1U);
  const tNameResolutionEntry& name = files.set.NameResolutions().at(0);
  EXPECT_EQ(name.FirstFileID, 2);
  EXPECT_EQ(name.LastFileID, 2);
  EXPECT_EQ(FileIndexes(name.InterfaceList), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(files.set.MACEndpoints().size(), 2U);
  EXPECT_EQ(files.set.UDPConversations().size(), 1U);
}

// Two captures of one link taken at once (two taps): the second file's frames lie between the
// first file's. The set's records keep their positions in list order (first in file 1, last in
// file 2) and last from the earliest frame of either file to the latest.
TEST(StoreMerging, RecordsOfOverlappingFilesLastFromEarliestToLatest) {
  tConversationStorage first{"tap1.pcap"};
  tConversationStorage second{"tap2.pcap"};
  Play(first, {{.sequence = 1000}, {.fromClient = false, .sequence = 7000, .milliseconds = 10'000}});
  Play(second, {{.sequence = 1000, .milliseconds = 1'000}, {.fromClient = false, .sequence = 7000, .milliseconds = 5'000}});
  tConversationStorage set;
  set.AddConversationsFromStore(first, 1);
  set.AddConversationsFromStore(second, 2);
  const auto expectSpan = [](const auto& record, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(record.FirstFrameTime, TimeOf(0));
    EXPECT_EQ(record.LastFrameTime, TimeOf(10));
    EXPECT_EQ(record.FirstFileID, 1);
    EXPECT_EQ(record.LastFileID, 2);
  };
  ASSERT_EQ(set.TCPConversations().size(), 1U);
  expectSpan(set.TCPConversations().at(0), "TCP");
  EXPECT_EQ(set.TCPConversations().at(0).durationasstring(), "00:00:10.000000000");
  ASSERT_EQ(set.IPv4Conversations().size(), 1U);
  expectSpan(set.IPv4Conversations().at(0), "IPv4 pair");
  ASSERT_EQ(set.MACConversations().size(), 1U);
  expectSpan(set.MACConversations().at(0), "MAC pair");
  for (const tIPv4Endpoint& endpoint : set.IPv4Endpoints()) expectSpan(endpoint, "IPv4 endpoint");
}

// An ARP request: sender asks for target.
Bytes ArpFrame(test::IPv4Bytes sender, test::IPv4Bytes target) {
  return FrameBuilder()
      .ethernet({.destination = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, .type = 0x0806})
      .raw(Bytes{0, 1, 8, 0, 6, 4, 0, 1, 0, 0x66, 0x77, 0x88, 0x99, 0xAA, sender[0], sender[1], sender[2], sender[3], 0,
                 0, 0, 0, 0, 0, target[0], target[1], target[2], target[3]})
      .build();
}

// What ARP said of two hosts in the first file, their frames in the second: the set's records
// are those of the frames (where and when they begin, which way they were first seen), with
// ARP's marker; a record of ARP alone stays as it is.
TEST(StoreMerging, ARecordOfFramesTakesThePlaceOfOneLearntFromARP) {
  const auto arp = ArpFrame;
  tConversationStorage first{"arp.pcap"};
  AddFrame(first, arp(kServer, kClient), SpecAt(1, 0));
  AddFrame(first, arp(kResolver, kClient), SpecAt(2, 1));
  tConversationStorage second{"tcp.pcap"};
  Play(second, {{.sequence = 1000, .milliseconds = 60'000}, {.fromClient = false, .sequence = 7000, .milliseconds = 61'000}});
  tConversationStorage set;
  set.AddConversationsFromStore(first, 1);
  set.AddConversationsFromStore(second, 2);
  const tIPv4Conversation* pair = set.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer)));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->FramesSrcToDst + pair->FramesDstToSrc, 2);
  EXPECT_EQ(pair->FirstFileID, 2);
  EXPECT_EQ(pair->FirstFrameTime, TimeOf(60));
  EXPECT_EQ(pair->LastFrameTime, TimeOf(61));
  EXPECT_FALSE(pair->Attributes.contains(caAddressPairFlipped));  // the client (lower) sent first
  EXPECT_FALSE(pair->Attributes.contains(caOneSidedCommunication));
  EXPECT_TRUE(pair->Markers.contains(mFoundByARP));
  EXPECT_TRUE(pair->Markers.contains(mFoundByIPv4));
  const tIPv4Endpoint* server = set.IPv4Endpoints().find(IPv4EndpointKey(V4(kServer)));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->FirstFrameTime, TimeOf(60));
  // ARP alone: kept, counting nothing.
  const tIPv4Conversation* learnt = set.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kResolver)));
  ASSERT_NE(learnt, nullptr);
  EXPECT_EQ(learnt->FramesSrcToDst + learnt->FramesDstToSrc, 0);
  EXPECT_EQ(learnt->Markers, tMarkerSet{mFoundByARP});
}

// Frames of ARP and of TCP between two hosts, in one file: the storage that reads them frame by
// frame holds the records of a storage that merges the one-frame records of each, record by
// record: the first frame that counts takes the place of what ARP alone said (keeping its
// marker), ARP after it adds its marker and nothing else.
TEST(StoreMerging, FramesAndRecordsOfARPMergeByOneRule) {
  const std::vector<std::function<void(tConversationStorage&)>> frames = {
      [](tConversationStorage& s) { AddFrame(s, ArpFrame(kServer, kClient), SpecAt(1, 0)); },
      [](tConversationStorage& s) { AddSegment(s, 2, {.sequence = 1000, .milliseconds = 60'000}); },
      [](tConversationStorage& s) { AddFrame(s, ArpFrame(kClient, kServer), SpecAt(3, 62'000)); },
      [](tConversationStorage& s) { AddSegment(s, 4, {.fromClient = false, .sequence = 7000, .milliseconds = 61'000}); },
  };
  tConversationStorage byFrames{"file.pcap"};
  byFrames.setCurrentFileIndex(1);
  tConversationStorage byRecords;
  for (const auto& add : frames) {
    add(byFrames);
    tConversationStorage one{"file.pcap"};
    one.setCurrentFileIndex(1);
    add(one);
    byRecords.AddConversationsFromStore(one, 1);
  }
  const auto expectSame = [](const auto& a, const auto* b, const char* what) {
    ASSERT_NE(b, nullptr) << what;
    EXPECT_EQ(a.FirstFrame, b->FirstFrame) << what;
    EXPECT_EQ(a.LastFrame, b->LastFrame) << what;
    EXPECT_EQ(a.FirstFrameTime, b->FirstFrameTime) << what;
    EXPECT_EQ(a.LastFrameTime, b->LastFrameTime) << what;
    EXPECT_EQ(a.FirstFrameOffset, b->FirstFrameOffset) << what;
    EXPECT_EQ(a.LastFrameOffset, b->LastFrameOffset) << what;
    EXPECT_EQ(a.Markers, b->Markers) << what;
    EXPECT_EQ(a.Attributes, b->Attributes) << what;
    EXPECT_EQ(a.OriginTimestamp, b->OriginTimestamp) << what;
  };
  const tIPv4Conversation* pair = byFrames.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer)));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->FramesSrcToDst, 1);
  EXPECT_EQ(pair->FramesDstToSrc, 1);
  EXPECT_EQ(pair->FirstFrame, 2);
  EXPECT_EQ(pair->FirstFrameTime, TimeOf(60));
  EXPECT_EQ(pair->LastFrameTime, TimeOf(61));
  EXPECT_EQ(pair->Markers, (tMarkerSet{mFoundByARP, mFoundByIPv4}));
  EXPECT_FALSE(pair->Attributes.contains(caAddressPairFlipped));  // the client (lower) sent first
  EXPECT_FALSE(pair->Attributes.contains(caOneSidedCommunication));
  expectSame(*pair, byRecords.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer))), "IPv4 pair");
  for (const test::IPv4Bytes host : {kClient, kServer}) {
    const tIPv4Endpoint* endpoint = byFrames.IPv4Endpoints().find(IPv4EndpointKey(V4(host)));
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->FramesSent, 1);
    EXPECT_EQ(endpoint->FramesReceived, 1);
    EXPECT_EQ(endpoint->Markers, (tMarkerSet{mFoundByARP, mFoundByIPv4}));
    const tIPv4Endpoint* merged = byRecords.IPv4Endpoints().find(IPv4EndpointKey(V4(host)));
    expectSame(*endpoint, merged, "IPv4 endpoint");
    if (merged != nullptr) {
      EXPECT_EQ(endpoint->TTL, merged->TTL);
      EXPECT_EQ(endpoint->BytesSent, merged->BytesSent);
      EXPECT_EQ(endpoint->BytesReceived, merged->BytesReceived);
    }
  }
}

// A record met in many files lists each file once, in the order the files were first merged,
// whatever the order of the merges and whatever else entered the storage between them.
TEST(StoreMerging, EachFileIsListedOnceInTheOrderFirstMerged) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> merges;  // positions; 0 here: a frame of file 5 added to the set
    std::vector<std::int32_t> listed;
  };
  const std::vector<Case> cases{
      {"ascending", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"a file merged twice", {1, 2, 2, 3}, {1, 2, 3}},
      {"an earlier position after a later one", {3, 1, 2, 3}, {3, 1, 2}},
      {"a gap, then the missing file", {1, 4, 2, 4, 5}, {1, 4, 2, 5}},
      {"a frame of file 5 between merges", {1, 0, 5, 6}, {1, 5, 6}},
  };
  tConversationStorage file{"file.pcap"};
  file.setCurrentFileIndex(31);
  Play(file, kFirstPart);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tConversationStorage set;
    set.setCurrentFileIndex(5);
    for (const std::int32_t position : c.merges) {
      if (position == 0)
        AddSegment(set, 3, kFirstPart.back());
      else
        set.AddConversationsFromStore(file, position);
    }
    ASSERT_EQ(set.TCPConversations().size(), 1U);
    EXPECT_EQ(FileIndexes(set.TCPConversations().at(0).InterfaceList), c.listed);
    const tIPv4Endpoint* client = set.IPv4Endpoints().find(IPv4EndpointKey(V4(kClient)));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(FileIndexes(client->InterfaceList), c.listed);
    // After a Clear the storage is built anew from the first merge.
    set.Clear();
    set.AddConversationsFromStore(file, 2);
    set.AddConversationsFromStore(file, 1);
    EXPECT_EQ(FileIndexes(set.TCPConversations().at(0).InterfaceList), (std::vector<std::int32_t>{2, 1}));
  }
}

TEST(StoreMerging, FileIDZeroKeepsTheFileIds) {
  TwoFiles files;
  tConversationStorage set;
  set.AddConversationsFromStore(files.second, 0);
  const tTCPConversation& session = set.TCPConversations().at(0);
  EXPECT_EQ(session.FirstFileID, 47);
  EXPECT_EQ(FileIndexes(session.InterfaceList), (std::vector<std::int32_t>{47}));
  EXPECT_EQ(set.NameResolutions().at(0).FirstFileID, 47);
}

TEST(StoreMerging, AStorageIsNotMergedIntoItself) {
  TwoFiles files;
  EXPECT_THROW(files.first.AddConversationsFromStore(files.first, 1), InvalidArgumentError);
  EXPECT_EQ(files.first.TCPConversations().at(0).FramesSrcToDst + files.first.TCPConversations().at(0).FramesDstToSrc,
            3);
}

TEST(StoreMerging, ProgressCountsTheRecordsAndAStopEndsTheMerge) {
  tConversationStorage file("many.pcap");
  for (std::uint16_t i = 0; i < 12'000; ++i)
    AddFrame(file,
             FrameBuilder()
                 .ethernet({})
                 .ipv4({.source = kClient, .destination = kServer})
                 .tcp({.sourcePort = static_cast<std::uint16_t>(1024 + i), .destinationPort = 80, .flags = kSyn})
                 .build(),
             SpecAt(i + 1, i));
  const std::int64_t records = file.RecordCount();
  ASSERT_GT(records, kRecordProgressInterval);
  ASSERT_LT(records, 2 * kRecordProgressInterval);

  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  const auto record = [&](std::int64_t done, std::int64_t total) {
    reports.emplace_back(done, total);
    return true;
  };
  tConversationStorage set;
  ASSERT_TRUE(set.AddConversationsFromStore(file, 1, record));
  EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{kRecordProgressInterval, records}}));
  EXPECT_EQ(set.RecordCount(), records);
  reports.clear();
  const std::int64_t work = set.CalculatedValuesWork();
  ASSERT_GT(work, kRecordProgressInterval);
  ASSERT_TRUE(set.UpdateCalculatedValues(record));
  EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{kRecordProgressInterval, work}}));

  const auto stop = [](std::int64_t, std::int64_t) { return false; };
  tConversationStorage stopped;
  EXPECT_FALSE(stopped.AddConversationsFromStore(file, 1, stop));
  EXPECT_EQ(stopped.RecordCount(), kRecordProgressInterval);
  EXPECT_FALSE(set.UpdateCalculatedValues(stop));
}

TEST(StoreMerging, FlowClientAndPartnerCountsAndSockets) {
  TwoFiles files;
  const tConversationStorage& set = files.set;
  const tIPv4Conversation& pair = *set.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer)));
  EXPECT_EQ(pair.FlowCount, 1);
  EXPECT_EQ(pair.MinRTTns, 2'000'000);
  EXPECT_EQ(pair.MaxRTTns, 2'000'000);
  EXPECT_EQ(pair.AggregatedRTTns, 2'000'000);
  EXPECT_EQ(pair.RTTSampleCount, 1);
  const tIPv4Endpoint& client = *set.IPv4Endpoints().find(IPv4EndpointKey(V4(kClient)));
  const tIPv4Endpoint& server = *set.IPv4Endpoints().find(IPv4EndpointKey(V4(kServer)));
  const tIPv4Endpoint& resolver = *set.IPv4Endpoints().find(IPv4EndpointKey(V4(kResolver)));
  EXPECT_EQ(client.FlowCount, 1);
  EXPECT_EQ(server.FlowCount, 1);
  EXPECT_EQ(resolver.FlowCount, 0);  // UDP flows are not counted
  EXPECT_EQ(client.ClientCount, 1);
  EXPECT_EQ(server.ClientCount, 0);
  EXPECT_EQ(client.PartnerCount, 2);  // the server and the resolver
  EXPECT_EQ(server.PartnerCount, 1);
  EXPECT_EQ(resolver.PartnerCount, 1);

  ASSERT_EQ(set.TCPSockets().size(), 2U);
  const tSocketDetails& clientSocket = SocketDetails(set.TCPSockets(), 6, SocketOf(kClient, 50000));
  EXPECT_EQ(clientSocket.IPSocket, SocketOf(kClient, 50000));
  EXPECT_EQ(clientSocket.UseCount, 1);
  EXPECT_EQ(clientSocket.NumPacketsOut, 5);
  EXPECT_EQ(clientSocket.NumPacketsIn, 2);
  EXPECT_EQ(clientSocket.Firstseen, TimeOf(0));
  EXPECT_EQ(clientSocket.LastSeen, TimeOf(10, 3'000'000));
  const tSocketDetails& serverSocket = SocketDetails(set.TCPSockets(), 6, SocketOf(kServer, 80));
  EXPECT_EQ(serverSocket.UseCount, 1);
  EXPECT_EQ(serverSocket.NumPacketsOut, 2);
  EXPECT_EQ(serverSocket.NumPacketsIn, 5);

  ASSERT_EQ(set.UDPSockets().size(), 2U);
  const tSocketDetails& dnsSocket = SocketDetails(set.UDPSockets(), 17, SocketOf(kResolver, 53));
  EXPECT_EQ(dnsSocket.UseCount, 1);
  EXPECT_EQ(dnsSocket.NumPacketsIn, 1);
  EXPECT_EQ(dnsSocket.NumPacketsOut, 0);
  EXPECT_EQ(dnsSocket.Firstseen, TimeOf(10, 4'000'000));
  // The same socket in the TCP and the UDP dictionary are two sockets.
  EXPECT_EQ(set.TCPSockets().find(SocketKey(17, SocketOf(kServer, 80))), nullptr);
}

TEST(StoreMerging, ARebuildCountsEverySessionOnce) {
  TwoFiles files;
  files.Rebuild();
  files.Rebuild();
  const tConversationStorage& set = files.set;
  const tSocketDetails& clientSocket = SocketDetails(set.TCPSockets(), 6, SocketOf(kClient, 50000));
  EXPECT_EQ(clientSocket.UseCount, 1);
  EXPECT_EQ(clientSocket.NumPacketsOut, 5);
  EXPECT_EQ(SocketDetails(set.UDPSockets(), 17, SocketOf(kResolver, 53)).UseCount, 1);
  EXPECT_EQ(set.IPv4Endpoints().find(IPv4EndpointKey(V4(kClient)))->FlowCount, 1);
  EXPECT_EQ(set.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer)))->RTTSampleCount, 1);
}

TEST(StoreMerging, SocketsUsedBySeveralSessions) {
  // Two clients of one server socket: the server socket is used twice, over both sessions' time.
  tConversationStorage storage;
  Play(storage, {{.sequence = 5, .milliseconds = 3000, .clientPort = 50001},
                 {.fromClient = false, .sequence = 9, .milliseconds = 4000, .clientPort = 50002},
                 {.sequence = 6, .milliseconds = 5000, .clientPort = 50001}});
  storage.UpdateCalculatedValues();
  const tSocketDetails& server = SocketDetails(storage.TCPSockets(), 6, SocketOf(kServer, 80));
  EXPECT_EQ(server.UseCount, 2);
  EXPECT_EQ(server.NumPacketsIn, 2);
  EXPECT_EQ(server.NumPacketsOut, 1);
  EXPECT_EQ(server.Firstseen, TimeOf(3));
  EXPECT_EQ(server.LastSeen, TimeOf(5));
  EXPECT_EQ(storage.IPv4Endpoints().find(IPv4EndpointKey(V4(kServer)))->FlowCount, 2);
  EXPECT_EQ(storage.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer)))->FlowCount, 2);
}

TEST(StoreMerging, RoundTripStatisticsOverSessions) {
  // RTTs 0 (no third packet), 2 ms and 5 ms.
  tConversationStorage file;
  Play(file, {{.flags = kSyn, .sequence = 100, .clientPort = 50001},
              {.flags = kSyn, .sequence = 200, .milliseconds = 10, .clientPort = 50002},
              {.sequence = 201, .milliseconds = 12, .clientPort = 50002},
              {.flags = kSyn, .sequence = 300, .milliseconds = 20, .clientPort = 50003},
              {.sequence = 301, .milliseconds = 25, .clientPort = 50003}});
  tConversationStorage set;
  set.AddConversationsFromStore(file, 1);
  set.UpdateCalculatedValues();
  const tIPv4Conversation& pair = *set.IPv4Conversations().find(IPv4PairKey(V4(kClient), V4(kServer)));
  EXPECT_EQ(pair.MinRTTns, 2'000'000);
  EXPECT_EQ(pair.MaxRTTns, 5'000'000);
  EXPECT_EQ(pair.AggregatedRTTns, 7'000'000);
  EXPECT_EQ(pair.RTTSampleCount, 2);
  EXPECT_EQ(pair.FlowCount, 3);
  EXPECT_EQ(set.IPv4Endpoints().find(IPv4EndpointKey(V4(kClient)))->ClientCount, 3);
  EXPECT_EQ(set.IPv4Endpoints().find(IPv4EndpointKey(V4(kServer)))->ClientCount, 0);
}

TEST(StoreMerging, IPv6SessionsCountOnIPv6Records) {
  const test::IPv6Bytes a{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const test::IPv6Bytes b{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  const auto segment = [&](bool fromA, std::uint16_t flags, std::uint32_t sequence) {
    return FrameBuilder()
        .ethernet({})
        .ipv6({.source = fromA ? a : b, .destination = fromA ? b : a})
        .tcp({.sourcePort = std::uint16_t(fromA ? 50000 : 443),
              .destinationPort = std::uint16_t(fromA ? 443 : 50000),
              .sequence = sequence,
              .flags = flags})
        .build();
  };
  tConversationStorage storage;
  AddFrame(storage, segment(true, kSyn, 10), SpecAt(1, 0));
  AddFrame(storage, segment(false, kSynAck, 90), SpecAt(2, 3));
  AddFrame(storage, segment(true, kAck, 11), SpecAt(3, 4));
  storage.UpdateCalculatedValues();
  const tIPv6Conversation& pair = *storage.IPv6Conversations().find(IPv6PairKey(V6(a), V6(b)));
  EXPECT_EQ(pair.FlowCount, 1);
  EXPECT_EQ(pair.MinRTTns, 4'000'000);
  EXPECT_EQ(pair.RTTSampleCount, 1);
  const tIPv6Endpoint& client = *storage.IPv6Endpoints().find(IPv6EndpointKey(V6(a)));
  const tIPv6Endpoint& server = *storage.IPv6Endpoints().find(IPv6EndpointKey(V6(b)));
  EXPECT_EQ(client.Flowcount, 1);
  EXPECT_EQ(server.Flowcount, 1);
  EXPECT_EQ(client.ClientCount, 1);
  EXPECT_EQ(server.ClientCount, 0);
  EXPECT_EQ(client.PartnerCount, 1);
  tIPSocket serverSocket;
  serverSocket.initialize(V6(b), 443, 0);
  EXPECT_EQ(SocketDetails(storage.TCPSockets(), 6, serverSocket).NumPacketsIn, 2);
}

TEST(StoreMerging, ASessionWithoutItsAddressRecordsStillCountsItsSockets) {
  // As a damaged database could give it: the session alone, no endpoints or address pair.
  tConversationStorage file;
  Play(file, {{.sequence = 1}});
  tConversationStorage storage;
  storage.AddTCPConversation(file.TCPConversations().at(0));
  storage.UpdateCalculatedValues();
  EXPECT_TRUE(storage.IPv4Endpoints().empty());
  EXPECT_TRUE(storage.IPv4Conversations().empty());
  EXPECT_EQ(SocketDetails(storage.TCPSockets(), 6, SocketOf(kServer, 80)).NumPacketsIn, 1);
}

// ---------------------------------------------------------------------------------------------
// Frame positions

tFileFrameLocation Position(std::int32_t file, std::int64_t frame) {
  tFileFrameLocation position;
  position.initialize(file, frame, 24 + (frame - 1) * 116);  // the offsets of the test frames
  return position;
}

TEST(FramePositionIndex, TheKindsOfAWriteModeAreAddedToThoseEntered) {
  TwoFiles files;
  tConversationStorage& set = files.set;
  set.UpdateFirstAndLastDictionaries(mwmIPEndpoint, false);
  EXPECT_EQ(set.FirstLastSources(), (tConversationStoreRecTypeSet{csrIPv4Endpoint}));  // no IPv6 endpoints
  // The server's last frame is the client's FIN, the client's and the resolver's the DNS query.
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 3)), tConversationStoreRecTypeSet{});
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 4)), (tConversationStoreRecTypeSet{csrIPv4Endpoint}));
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 5)), (tConversationStoreRecTypeSet{csrIPv4Endpoint}));
  EXPECT_EQ(set.FirstFrames().find(FramePositionKey(Position(1, 1)))->contains(csrIPv4Endpoint), true);

  set.UpdateFirstAndLastDictionaries(mwmL4Conversation, false);
  EXPECT_EQ(set.FirstLastSources(), (tConversationStoreRecTypeSet{csrIPv4Endpoint, csrTCPConversation, csrUDPConversation}));
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 3)), tConversationStoreRecTypeSet{});
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 4)), (tConversationStoreRecTypeSet{csrIPv4Endpoint, csrTCPConversation}));
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 5)), (tConversationStoreRecTypeSet{csrIPv4Endpoint, csrUDPConversation}));
  EXPECT_EQ(*set.FirstFrames().find(FramePositionKey(Position(1, 1))),
            (tConversationStoreRecTypeSet{csrIPv4Endpoint, csrTCPConversation}));

  // Names are never entered; a kind once entered is not entered twice.
  set.UpdateFirstAndLastDictionaries(mwmNone, false);
  EXPECT_FALSE(set.FirstLastSources().contains(csrNameResolution));
  EXPECT_EQ(set.FirstLastSources(),
            (tConversationStoreRecTypeSet{csrMACEndpoint, csrIPv4Endpoint, csrMACConversation, csrIPv4Conversation,
                                          csrTCPConversation, csrUDPConversation}));
}

TEST(FramePositionIndex, TheLastFrameOfAOneFrameUDPFlow) {
  // Asked without an index: the storage builds it for every kind. The DNS query is the last
  // frame of everything but the TCP session and its address pair.
  TwoFiles files;
  tConversationStorage& set = files.set;
  EXPECT_TRUE(set.LastFrames().empty());
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 5)),
            (tConversationStoreRecTypeSet{csrMACEndpoint, csrMACConversation, csrIPv4Endpoint, csrIPv4Conversation,
                                          csrUDPConversation}));
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 4)),
            (tConversationStoreRecTypeSet{csrIPv4Endpoint, csrIPv4Conversation, csrTCPConversation}));
  // A position where nothing ends, and the right frame at another offset or in another file.
  EXPECT_EQ(set.LastFrameStatusType(Position(2, 2)), tConversationStoreRecTypeSet{});
  tFileFrameLocation moved = Position(2, 5);
  moved.FileOffset += 1;
  EXPECT_EQ(set.LastFrameStatusType(moved), tConversationStoreRecTypeSet{});
  EXPECT_EQ(set.LastFrameStatusType(Position(1, 5)), tConversationStoreRecTypeSet{});
}

TEST(FramePositionIndex, MergingAndClearingEmptyTheIndex) {
  TwoFiles files;
  tConversationStorage& set = files.set;
  set.UpdateFirstAndLastDictionaries(mwmNone, false);
  ASSERT_FALSE(set.LastFrames().empty());
  tConversationStorage third;
  Play(third, {{.sequence = 1, .milliseconds = 20'000, .clientPort = 50009}});
  set.AddConversationsFromStore(third, 3);
  EXPECT_TRUE(set.FirstFrames().empty());
  EXPECT_TRUE(set.LastFrames().empty());
  EXPECT_TRUE(set.FirstLastSources().empty());
  // Rebuilt on the next question, with the merged session's new last frame.
  EXPECT_TRUE(set.LastFrameStatusType(Position(3, 1)).contains(csrTCPConversation));

  set.Clear();
  EXPECT_TRUE(set.LastFrames().empty());
  EXPECT_TRUE(set.FirstFrames().empty());
  EXPECT_TRUE(set.FirstLastSources().empty());
  EXPECT_TRUE(set.TCPSockets().empty());
  EXPECT_TRUE(set.UDPSockets().empty());
  EXPECT_EQ(set.LastFrameStatusType(Position(3, 1)), tConversationStoreRecTypeSet{});
}

TEST(FramePositionIndex, AnEmptyStorageAnswersTheEmptySet) {
  tConversationStorage storage;
  EXPECT_EQ(storage.LastFrameStatusType(Position(1, 1)), tConversationStoreRecTypeSet{});
  storage.UpdateFirstAndLastDictionaries(mwmNone, true);
  EXPECT_TRUE(storage.FirstLastSources().empty());
}

}  // namespace
}  // namespace vvd
