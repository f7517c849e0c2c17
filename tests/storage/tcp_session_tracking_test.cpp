// TCP sessions through handshake and teardown: frame scripts fed to a conversation storage,
// and whole stored sessions merged into another storage.
#include "storage/conversation_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/conversation_attributes.h"
#include "conversation_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::FrameBuilder;
using test::FrameSpec;
using test::MakeFrame;
using test::SpecAt;
using test::TimeOf;
using test::V4;

// Every script runs between these two hosts. The fromClient of a segment only picks the sender;
// whom the storage takes for the client is checked apart, so the case on ports 40000 and 41000 can
// set fromClient and still expect no client.
constexpr test::IPv4Bytes kClient{10, 0, 0, 1};
constexpr test::IPv4Bytes kServer{10, 0, 0, 2};
constexpr std::uint16_t kSyn = test::kTcpSyn;
constexpr std::uint16_t kSynAck = test::kTcpSyn | test::kTcpAck;
constexpr std::uint16_t kAck = test::kTcpAck;
// Teardown segments carry ACK as they do on a live connection, and a host that refuses a SYN
// likewise answers with RST and ACK.
constexpr std::uint16_t kFin = test::kTcpFin | test::kTcpAck;
constexpr std::uint16_t kRst = test::kTcpRst | test::kTcpAck;

// One segment of a script.
using Segment = test::TcpSegment;

// Feeds the script frame by frame; the states the session showed after each frame.
std::vector<int> Play(tConversationStorage& storage, const std::vector<Segment>& script) {
  // One state is kept for each frame, so a mismatch shows at which step of the script the session
  // went wrong. The storage must hold no other TCP conversation beforehand, since exactly one is
  // expected after every frame.
  std::vector<int> states;
  std::int64_t number = 0;
  for (const Segment& segment : script) {
    // Frame numbers start at 1 in each call, while the times come from the script alone.
    const auto frame = MakeFrame(test::TcpSegmentFrame(segment, kClient, kServer), SpecAt(++number, segment.milliseconds));
    EXPECT_TRUE(storage.AddFrame(*frame));
    EXPECT_EQ(storage.TCPConversations().size(), 1U);
    states.push_back(storage.TCPConversations().at(0).SessionStatus);
  }
  return states;
}

// None expects the session's ClientIP to stay the zero address.
enum class Client { A, B, None };  // A = kClient

// Every field is checked for every case, so one left out is not ignored but expected to be zero:
// "SYN rejected" names no rttNs and thereby demands that no round trip was measured. Only the
// attributes are looser, as those in neither set are not looked at.
struct SessionCase {
  std::string name;
  std::vector<Segment> script;
  std::vector<int> states;
  Client client = Client::A;
  // Measured from the SYN to the client's third packet, not to the SYN/ACK: 0 ms and 2 ms give
  // 2'000'000, and a third packet at 1500 ms gives 1'500'000'000 although the SYN/ACK came at 1000
  // ms.
  std::int64_t rttNs = 0;
  std::uint32_t initialSequence = 0;
  // The sequence number due in the third packet: the SYN's own, plus one, plus its payload, modulo
  // 2^32. So 1000 + 1 + 10 = 1011, and 0xFFFFFFFF + 1 = 0. It follows from the SYN alone and is
  // therefore also expected where the handshake never completes.
  std::uint32_t handshakeThird = 0;
  // Both totals leave out payload that came before the client was known. With ports that name no
  // client, 40 and 60 bytes are sent and both totals stay 0.
  std::int64_t clientPayload = 0;
  std::int64_t serverPayload = 0;
  std::int32_t synRetries = 0;
  // The third packet is what completes a handshake: SYN and SYN/ACK alone give 0, while a SYN and
  // a fitting third packet give 1 even with no SYN/ACK in the script.
  std::int32_t handshakes = 0;
  tConversationAttributeSet marked;    // attributes the session must carry
  tConversationAttributeSet unmarked;  // and must not
};

const Segment kClientSyn{.fromClient = true, .flags = kSyn, .sequence = 1000};
const Segment kServerSynAck{.fromClient = false, .flags = kSynAck, .sequence = 7000, .milliseconds = 1};
const Segment kClientAck{.fromClient = true, .flags = kAck, .sequence = 1001, .milliseconds = 2};

// Segments in rest should go on from sequence 1001 for the client and 7001 for the server, at
// times after 2 ms. Their expected states come after the 1, 1, 6 of the three opening packets.
std::vector<Segment> Handshake(std::vector<Segment> rest) {
  std::vector<Segment> script{kClientSyn, kServerSynAck, kClientAck};
  script.insert(script.end(), rest.begin(), rest.end());
  return script;
}

// Serves as the set a plain handshake must not carry, and as the mask that keeps unrelated
// attributes out of a comparison.
const tConversationAttributeSet kSessionMarks{caTCPSYNReset, caTCPMultiSYNRetry, caTCPPortReused, caTCPMultiSession};

// A new SYN after teardown does not restart a session that is fed frame by frame: state 7, the
// first round trip and a handshake count of 1 all stay, and only caTCPPortReused tells of the
// second connection. A repeated SYN with the same sequence number is a retry instead, counted in
// synRetries.
std::vector<SessionCase> SessionCases() {
  // Three cases fix when a server FIN to a silent client gives state 10 and when 11. At 900 ms it
  // comes 898 ms after the third packet, within a second: 10. At 3500 ms it comes 2000 ms after
  // it, more than a second but less than twice the 1500 ms round trip: 10. At 5002 ms it is 5000
  // ms late with a 2 ms round trip, outside both limits: 11. Had the client sent data first, the
  // same late FIN would give 7.
  return {
      {.name = "handshake",
       .script = Handshake({}),
       .states = {1, 1, 6},
       .rttNs = 2'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .handshakes = 1,
       .unmarked = kSessionMarks},
      {.name = "SYN with payload",
       .script = {{.flags = kSyn, .sequence = 1000, .payload = 10},
                  {.fromClient = true, .sequence = 1011, .milliseconds = 3}},
       .states = {1, 6},
       .rttNs = 3'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1011,
       .clientPayload = 10,
       .handshakes = 1},
      {.name = "SYN whose sequence wraps",
       .script = {{.flags = kSyn, .sequence = 0xFFFFFFFF}, {.sequence = 0, .milliseconds = 1}},
       .states = {1, 6},
       .rttNs = 1'000'000,
       .initialSequence = 0xFFFFFFFF,
       .handshakeThird = 0,
       .handshakes = 1},
      {.name = "SYN rejected",
       .script = {kClientSyn, {.fromClient = false, .flags = kRst, .sequence = 0, .milliseconds = 1}},
       .states = {1, 5},
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .marked = {caTCPSYNReset}},
      {.name = "SYN repeated",
       .script = {kClientSyn, {.flags = kSyn, .sequence = 1000, .milliseconds = 3000}},
       .states = {1, 1},
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .synRetries = 1,
       .marked = {caTCPMultiSYNRetry},
       .unmarked = {caTCPSYNReset}},
      {.name = "SYN and SYN/ACK only",
       .script = {kClientSyn, kServerSynAck},
       .states = {1, 1},
       .initialSequence = 1000,
       .handshakeThird = 1001},
      {.name = "simultaneous open",
       .script = {kClientSyn, {.fromClient = false, .flags = kSyn, .sequence = 7000, .milliseconds = 1}},
       .states = {1, 3},
       .initialSequence = 7000,  // the later SYN's, taken while no round trip is known
       .handshakeThird = 1001},
      {.name = "SYN/ACK to the other host, then reset",
       .script = {kClientSyn, {.fromClient = true, .flags = kSynAck, .sequence = 3000, .milliseconds = 1},
                  {.fromClient = true, .flags = kRst, .sequence = 3001, .milliseconds = 2}},
       .states = {1, 4, 9},
       .initialSequence = 1000,
       .handshakeThird = 1001},
      {.name = "first frame a SYN/ACK",
       .script = {kServerSynAck},
       .states = {2}},
      {.name = "first frame data from the server, then FIN",
       .script = {{.fromClient = false, .sequence = 7001, .payload = 30},
                  {.fromClient = false, .flags = kFin, .sequence = 7031, .payload = 5, .milliseconds = 10}},
       .states = {0, 8},
       .serverPayload = 5},  // the first frame's payload came before the client was known
      {.name = "server FIN long after the handshake",
       .script = Handshake({{.fromClient = false, .flags = kFin, .sequence = 7001, .milliseconds = 5002}}),
       .states = {1, 1, 6, 11},
       .rttNs = 2'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .handshakes = 1},
      {.name = "server FIN within the third packet's second",
       .script = Handshake({{.fromClient = false, .flags = kFin, .sequence = 7001, .milliseconds = 900}}),
       .states = {1, 1, 6, 10},
       .rttNs = 2'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .handshakes = 1},
      {.name = "server FIN within twice the round trip",
       .script = {kClientSyn, {.fromClient = false, .flags = kSynAck, .sequence = 7000, .milliseconds = 1000},
                  {.sequence = 1001, .milliseconds = 1500},
                  {.fromClient = false, .flags = kFin, .sequence = 7001, .milliseconds = 3500}},
       .states = {1, 1, 6, 10},
       .rttNs = 1'500'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .handshakes = 1},
      {.name = "client data before the server's FIN",
       .script = Handshake({{.sequence = 1001, .payload = 20, .milliseconds = 3},
                            {.fromClient = false, .flags = kFin, .sequence = 7001, .milliseconds = 5003}}),
       .states = {1, 1, 6, 6, 7},
       .rttNs = 2'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .clientPayload = 20,
       .handshakes = 1},
      {.name = "client FIN without payload",
       .script = Handshake({{.fromClient = true, .flags = kFin, .sequence = 1001, .milliseconds = 5003}}),
       .states = {1, 1, 6, 7},
       .rttNs = 2'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .handshakes = 1},
      {.name = "port reused after teardown",
       .script = Handshake({{.fromClient = true, .flags = kFin, .sequence = 1001, .milliseconds = 100},
                            {.fromClient = false, .flags = kFin, .sequence = 7001, .milliseconds = 101},
                            {.flags = kSyn, .sequence = 90000, .milliseconds = 10000},
                            {.fromClient = false, .flags = kSynAck, .sequence = 1, .milliseconds = 10001},
                            {.sequence = 90001, .milliseconds = 10002}}),
       .states = {1, 1, 6, 7, 7, 7, 7, 7},
       .rttNs = 2'000'000,
       .initialSequence = 1000,
       .handshakeThird = 1001,
       .handshakes = 1,
       .marked = {caTCPPortReused},
       .unmarked = {caTCPMultiSession}},
      {.name = "ports that name no client",
       .script = {{.fromClient = true, .sequence = 5, .payload = 40, .clientPort = 40000, .serverPort = 41000},
                  {.fromClient = false, .sequence = 9, .payload = 60, .milliseconds = 1, .clientPort = 40000,
                   .serverPort = 41000}},
       .states = {0, 0},
       .client = Client::None},
  };
}

TEST(TCPSessionTracking, FrameScripts) {
  for (const SessionCase& c : SessionCases()) {
    SCOPED_TRACE(c.name);
    // A new storage for each case, because all cases use the same two hosts and Play expects a
    // single conversation.
    tConversationStorage storage;
    EXPECT_EQ(Play(storage, c.script), c.states);
    const tTCPConversation& session = storage.TCPConversations().at(0);
    tIPAddress client;
    if (c.client == Client::A) client.initialize(V4(kClient));
    if (c.client == Client::B) client.initialize(V4(kServer));
    if (c.client == Client::None)
      EXPECT_TRUE(session.ClientIP.isZeroAddress());
    else
      EXPECT_EQ(session.ClientIP, client);
    EXPECT_EQ(session.InitialRTTns, c.rttNs);
    EXPECT_EQ(session.InitialSequenceNo, c.initialSequence);
    EXPECT_EQ(session.HandshakeThird, c.handshakeThird);
    EXPECT_EQ(session.ClientPayloadBytes, c.clientPayload);
    EXPECT_EQ(session.ServerPayloadBytes, c.serverPayload);
    EXPECT_EQ(session.SynRetries, c.synRetries);
    EXPECT_EQ(session.HandshakeCount, c.handshakes);
    // Masking with both sets and comparing with marked alone tests two things at once: each marked
    // attribute is present and each unmarked one absent. An attribute outside both sets cannot
    // fail the case.
    EXPECT_EQ(AttributesToLong(session.Attributes & (c.marked | c.unmarked)), AttributesToLong(c.marked));
  }
}

TEST(TCPSessionTracking, HandshakeTimesAndFlags) {
  tConversationStorage storage;
  Play(storage, Handshake({{.fromClient = false, .flags = kFin, .sequence = 7001, .milliseconds = 5002}}));
  const tTCPConversation& session = storage.TCPConversations().at(0);
  EXPECT_EQ(session.SynTimestamp, TimeOf(0));
  EXPECT_EQ(session.HandshakeThirdTime, TimeOf(0, 2'000'000));
  // The FIN's 5002 ms, split into 5 seconds and 2'000'000 nanoseconds.
  EXPECT_EQ(session.FinTimestamp, TimeOf(5, 2'000'000));
  EXPECT_TRUE(session.SynSeen && session.FinSeen && !session.RstSeen);
  // This script ends in state 11, as the same one does in the case table.
  EXPECT_EQ(TCPSessionStatusText(session.SessionStatus), "New socket closed due to client inactivity");
}

// A session of one file merged whole into the storage holding its other part.
const tTCPConversation& MergeWhole(tConversationStorage& target, const std::vector<Segment>& first,
                                   const std::vector<Segment>& second) {
  // The two parts get different file indexes before their frames are played, which is what lets a
  // merged session show that it spans files.
  target.setCurrentFileIndex(1);
  Play(target, first);
  tConversationStorage other;
  other.setCurrentFileIndex(2);
  Play(other, second);
  target.AddTCPConversation(other.TCPConversations().at(0));
  EXPECT_EQ(target.TCPConversations().size(), 1U);
  // The reference points into target, which the caller owns and must keep alive; other ends with
  // this function.
  return target.TCPConversations().at(0);
}

TEST(TCPSessionTracking, WholeSessionsAddTheirSideTotals) {
  tConversationStorage storage;
  const tTCPConversation& session =
      MergeWhole(storage, Handshake({{.sequence = 1001, .payload = 100, .milliseconds = 3}}),
                 {{.sequence = 1101, .payload = 50, .milliseconds = 4},  // counted to no side: creates
                  {.fromClient = false, .sequence = 7001, .payload = 200, .milliseconds = 5},
                  {.fromClient = false, .sequence = 7201, .payload = 70, .milliseconds = 6}});
  // Only the first part's 100 bytes; the 50 that open the second part add nothing.
  EXPECT_EQ(session.ClientPayloadBytes, 100);
  EXPECT_EQ(session.ServerPayloadBytes, 270);
  // Four frames of the first part and three of the second, so a frame whose payload went to no
  // side is still counted as a frame.
  EXPECT_EQ(session.FramesSrcToDst + session.FramesDstToSrc, 7);
  EXPECT_TRUE(session.Attributes.contains(caSpansMultipleFiles));
  // The second part saw no handshake, yet merging it must not take back the state the first part
  // reached.
  EXPECT_EQ(session.SessionStatus, 6);
  EXPECT_EQ(session.HandshakeCount, 1);
}

TEST(TCPSessionTracking, WholeSessionsAddTheirHandshakesAndRetries) {
  tConversationStorage storage;
  const tTCPConversation& session = MergeWhole(
      storage, Handshake({{.flags = kFin, .sequence = 1001, .milliseconds = 10}}),
      {{.flags = kSyn, .sequence = 5000, .milliseconds = 20'000},
       {.flags = kSyn, .sequence = 5000, .milliseconds = 21'000},
       {.fromClient = false, .flags = kSynAck, .sequence = 9000, .milliseconds = 21'001},
       {.sequence = 5001, .milliseconds = 21'002}});
  // Each part completed one handshake, and the merge adds them. Fed as frames into one storage, a
  // second handshake after teardown leaves the count at 1.
  EXPECT_EQ(session.HandshakeCount, 2);
  EXPECT_EQ(session.SynRetries, 1);
  // The state of the first part, closed by its FIN, although the second connection is still open.
  EXPECT_EQ(session.SessionStatus, 7);
  // The mask also holds caTCPSYNReset, so this demands that it is absent as well.
  EXPECT_EQ(AttributesToLong(session.Attributes & kSessionMarks),
            AttributesToLong({caTCPMultiSession, caTCPMultiSYNRetry, caTCPPortReused}));
  EXPECT_EQ(session.InitialRTTns, 2'000'000);  // the first session's
}

TEST(TCPSessionTracking, StoredOneFrameSessionCountsItsPayloadToItsSender) {
  tConversationStorage storage;
  const tTCPConversation& session =
      MergeWhole(storage, Handshake({}), {{.fromClient = false, .sequence = 7001, .payload = 33, .milliseconds = 5}});
  // A session of several frames loses its first frame's payload from the side totals, but one
  // stored with a single frame must still give its 33 bytes to the sender when merged.
  EXPECT_EQ(session.ClientPayloadBytes, 0);
  EXPECT_EQ(session.ServerPayloadBytes, 33);
}

}  // namespace
}  // namespace vvd
