// Unified2 alert files: events, their packets, records that carry no alert, and damaged files.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "filters/snort_alert_readers.h"
#include "filters/unified2_bytes.h"
#include "parser/frame_builder.h"

namespace vvd {
namespace {

using test::EventBody;
using test::ExtraDataBody;
using test::PacketBody;
using test::Record;
using test::U2Event;

// A record starts with an eight-byte header, type and then body length, both 32-bit big-endian.
// Type 2 therefore appears in a file as the bytes 00 00 00 02.
constexpr std::uint32_t kPacket = 2;
constexpr std::uint32_t kIPv4Event = 7;
constexpr std::uint32_t kIPv6Event = 72;
constexpr std::uint32_t kIPv4EventV2 = 104;
constexpr std::uint32_t kIPv6EventV2 = 105;
constexpr std::uint32_t kExtraData = 110;

// Records are joined as strings. Copying by iterators keeps zero bytes, which a conversion from a
// C string would cut off at the first one.
std::string AsText(const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The TCP segment of event U2Event{} as captured: TTL 60, id 0x0BCD, sequence 123456789.
std::string TcpPacket(std::size_t payloadSize = 10) {
  // The payload size sets the IP total length: 20 + 20 + 10 = 50 by default. The test with two
  // packets for one event tells them apart by it.
  return AsText(test::FrameBuilder()
                    .ethernet()
                    .ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}, .identification = 0x0BCD, .ttl = 60})
                    .tcp({.sourcePort = 49152,
                          .destinationPort = 80,
                          .sequence = 123456789,
                          .acknowledgement = 987654321,
                          .flags = test::kTcpPsh | test::kTcpAck,
                          .window = 4096})
                    .payload(test::Bytes(payloadSize, 0x41))
                    .build());
}

// Holds both outputs of one call, since the alerts stay available even when the result reports a
// failure.
struct Read {
  tSnortAlertList alerts;
  tUnified2ReadResult result;
};

// Without rules the events are read just the same; the dictionary supplies rule names by sid.
Read ReadBytes(const std::string& bytes, const tSnortRuleDictionary& rules = {}) {
  Read read;
  read.result = ReadUnified2Alerts(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), rules, read.alerts);
  return read;
}

TEST(Unified2, EventWithItsOwnPacket) {
  tSnortRuleDictionary rules;
  rules[2000].RuleName = "ET TEST rule";
  // The packet names event 1, the id of a default U2Event. That match is what ties the two records
  // together.
  const std::string file = Record(kIPv4Event, EventBody(U2Event{})) + Record(kPacket, PacketBody(0, 1, TcpPacket()));
  const Read read = ReadBytes(file, rules);
  EXPECT_FALSE(read.result.Failure);
  // Counts records, not alerts: the packet is one of the two.
  EXPECT_EQ(read.result.RecordsRead, 2u);
  ASSERT_EQ(read.alerts.size(), 1u);
  const tSnortAlert& alert = read.alerts[0];
  EXPECT_EQ(alert.sid, 2000);
  EXPECT_EQ(alert.gid, 1);
  EXPECT_EQ(alert.revision, 3);
  EXPECT_EQ(alert.priority, 2);
  EXPECT_EQ(alert.rulename, "ET TEST rule");
  EXPECT_EQ(alert.classification, "");
  EXPECT_EQ(alert.timestamp.datetime.seconds, 1'700'000'000);
  EXPECT_EQ(alert.timestamp.nanoseconds, 250'000'000);
  EXPECT_EQ(alert.IPVersion, 4);
  EXPECT_EQ(alert.IPv4SocketPair.ValueAsString(true), "10.0.0.1:49152-10.0.0.2:80");
  EXPECT_EQ(alert.Layer4Protocol, l4TCP);
  // The TTL and the IP and TCP header values that follow come from the packet record. An event
  // without a packet of its own keeps zeros here, as the next test shows.
  EXPECT_EQ(alert.TTL, 60);
  EXPECT_EQ(alert.IPID, 0x0BCD);
  EXPECT_EQ(alert.IPHdrLen, 20);
  // IP header, TCP header and payload; the Ethernet header is not part of the IP length.
  EXPECT_EQ(alert.IPTotalLen, 20 + 20 + 10);
  EXPECT_EQ(alert.TCPSequenceNo, 123456789u);
  EXPECT_EQ(alert.TCPAcknowledge, 987654321u);
  EXPECT_EQ(alert.TCPWindow, 4096u);
  EXPECT_EQ(alert.TCPFlags, (tTCPFlagSet{tcpPSH, tcpACK}));
}

TEST(Unified2, AnotherEventsPacketAddsNothingToTheEvent) {
  // Event 99 does not occur in the file, so this packet has no event to complete. Standing
  // directly after event 1 must not be enough to join it.
  const std::string file = Record(kIPv4Event, EventBody(U2Event{})) + Record(kPacket, PacketBody(0, 99, TcpPacket()));
  const Read read = ReadBytes(file);
  EXPECT_FALSE(read.result.Failure);
  ASSERT_EQ(read.alerts.size(), 1u);  // the packet is no event: no alert of its own
  EXPECT_EQ(read.alerts[0].TTL, 0);
  EXPECT_EQ(read.alerts[0].TCPSequenceNo, 0u);
}

// Records of one event need not follow each other.
TEST(Unified2, ALaterPacketStillFindsItsEvent) {
  U2Event second;
  second.event = 2;
  second.sid = 3000;
  // Event 2 lies between event 1 and its two packets, so a reader that looks at the latest event
  // alone would fill the wrong alert. The payloads of 10 and 1 bytes give total lengths of 50 and
  // 41, which shows whether the second packet overwrote the first.
  const std::string file = Record(kIPv4Event, EventBody(U2Event{})) + Record(kIPv4Event, EventBody(second)) +
                           Record(kPacket, PacketBody(0, 1, TcpPacket())) + Record(kPacket, PacketBody(0, 1, TcpPacket(1)));
  const Read read = ReadBytes(file);
  ASSERT_EQ(read.alerts.size(), 2u);
  EXPECT_EQ(read.alerts[0].TCPSequenceNo, 123456789u);
  EXPECT_EQ(read.alerts[0].IPTotalLen, 50);  // the first packet of the event, not the second
  EXPECT_EQ(read.alerts[1].sid, 3000);
  EXPECT_EQ(read.alerts[1].TCPSequenceNo, 0u);
}

TEST(Unified2, ExtraDataAddsNoAlert) {
  // The first extra data record comes before the event it refers to, and so also puts type 110 at
  // the start of the file.
  const std::string file = Record(kExtraData, ExtraDataBody(0, 1, "X-Forwarded-For: 1.2.3.4")) +
                           Record(kIPv4Event, EventBody(U2Event{})) + Record(kExtraData, ExtraDataBody(0, 1, "more"));
  // Four bytes, the type of the first record, are enough to tell the format.
  EXPECT_EQ(DetectSnortAlertFormat(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), 4)),
            sfUnified2);
  const Read read = ReadBytes(file);
  EXPECT_FALSE(read.result.Failure);
  // Extra data records count as read although they give no alert.
  EXPECT_EQ(read.result.RecordsRead, 3u);
  ASSERT_EQ(read.alerts.size(), 1u);
  EXPECT_EQ(read.alerts[0].sid, 2000);
}

// Only the first 65,535 bytes of a packet are decoded, and the record after it is read where
// it starts.
TEST(Unified2, OversizedPacketsDoNotMisalignTheRecordsAfterThem) {
  U2Event second;
  second.event = 2;
  second.sid = 3000;
  // At least 4,465 bytes lie past the decoding limit (70,000 - 65,535). The next record has to be
  // found from the record's length; going on from the last decoded byte would land inside the
  // payload.
  const std::string big = TcpPacket(70'000);
  const std::string file = Record(kIPv4Event, EventBody(U2Event{})) + Record(kPacket, PacketBody(0, 1, big)) +
                           Record(kIPv4Event, EventBody(second));
  const Read read = ReadBytes(file);
  EXPECT_FALSE(read.result.Failure) << read.result.Warning;
  ASSERT_EQ(read.alerts.size(), 2u);
  // The headers are at the front of the packet, so the cut does not affect them.
  EXPECT_EQ(read.alerts[0].TCPSequenceNo, 123456789u);
  EXPECT_EQ(read.alerts[1].sid, 3000);
}

// A packet length beyond the record's body reads only the body.
TEST(Unified2, PacketLengthsAreBoundedByTheBody) {
  U2Event second;
  second.event = 2;
  second.sid = 3000;
  // The oversized value is the packet's own length field, while the record header stays right, so
  // the event after it can be found. Added to the 28 bytes before the packet data in 32 bits,
  // 0xFFFFFFF0 would wrap round to 12 and slip past a simple bounds check.
  const std::string file = Record(kIPv4Event, EventBody(U2Event{})) +
                           Record(kPacket, PacketBody(0, 1, TcpPacket(), 0xFFFFFFF0)) + Record(kIPv4Event, EventBody(second));
  const Read read = ReadBytes(file);
  EXPECT_FALSE(read.result.Failure);
  ASSERT_EQ(read.alerts.size(), 2u);
  EXPECT_EQ(read.alerts[0].TCPSequenceNo, 123456789u);
}

TEST(Unified2, VersionTwoEventsAreEventsAndTheNextRecordFollowsThem) {
  U2Event v4;
  v4.sid = 104;
  // Used for both IPv6 record types, so the second and the fourth alert come from the same event
  // values.
  U2Event v6;
  v6.sid = 105;
  v6.source = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  v6.destination = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  v6.protocol = 17;
  U2Event plain;
  plain.sid = 7;
  // The version two bodies are longer than the plain ones. Both stand before plain events, so a
  // wrong body size would show up as misread records after them. The two flags of EventBody choose
  // IPv6 and version two.
  const std::string file = Record(kIPv4EventV2, EventBody(v4, false, true)) + Record(kIPv6EventV2, EventBody(v6, true, true)) +
                           Record(kIPv4Event, EventBody(plain)) + Record(kIPv6Event, EventBody(v6, true));
  const Read read = ReadBytes(file);
  EXPECT_FALSE(read.result.Failure);
  ASSERT_EQ(read.alerts.size(), 4u);
  EXPECT_EQ(read.alerts[0].sid, 104);
  EXPECT_EQ(read.alerts[0].IPv4SocketPair.ValueAsString(true), "10.0.0.1:49152-10.0.0.2:80");
  EXPECT_EQ(read.alerts[1].sid, 105);
  EXPECT_EQ(read.alerts[1].IPVersion, 6);
  // Protocol 17 in the event itself is enough; no packet record is present.
  EXPECT_EQ(read.alerts[1].Layer4Protocol, l4UDP);
  EXPECT_EQ(read.alerts[1].IPv6SocketPair.ValueAsString(true), "[2001:db8::1]:49152-[2001:db8::2]:80");
  EXPECT_EQ(read.alerts[2].sid, 7);
  EXPECT_EQ(read.alerts[3].IPVersion, 6);
}

TEST(Unified2, ICMPEventsCarryTypeAndCode) {
  U2Event ping;
  ping.protocol = 1;
  // For ICMP the event's two port fields hold type and code: 8 and 0 are an echo request.
  ping.sourcePort = 8;
  ping.destinationPort = 0;
  U2Event ping6 = ping;
  // Protocol 58 is ICMPv6, where an echo request has type 128. It is reported under the same
  // l4ICMP as version 4.
  ping6.protocol = 58;
  ping6.sourcePort = 128;
  U2Event gre = ping;
  // Protocol 47 is GRE, neither TCP, UDP nor ICMP, and gives l4unknown.
  gre.protocol = 47;
  const std::string file =
      Record(kIPv4Event, EventBody(ping)) + Record(kIPv6Event, EventBody(ping6, true)) + Record(kIPv4Event, EventBody(gre));
  const Read read = ReadBytes(file);
  ASSERT_EQ(read.alerts.size(), 3u);
  EXPECT_EQ(read.alerts[0].Layer4Protocol, l4ICMP);
  EXPECT_EQ(read.alerts[0].ICMPType, 8);
  // The 8 must move to ICMPType and not remain as a port.
  EXPECT_EQ(read.alerts[0].IPv4SocketPair.Source.Port, 0);
  EXPECT_EQ(read.alerts[1].Layer4Protocol, l4ICMP);
  EXPECT_EQ(read.alerts[1].ICMPType, 128);
  EXPECT_EQ(read.alerts[2].Layer4Protocol, l4unknown);
}

TEST(Unified2, DamagedFilesKeepTheAlertsBeforeTheDamage) {
  const std::string good = Record(kIPv4Event, EventBody(U2Event{}));
  struct Case {
    const char* name;
    std::string tail;
  };
  // The first four tails hold whole records with an unknown type or a body one byte short: 51 of
  // 52, 27 of 28 and 31 of 32 bytes. A good event follows them and must not be read, since reading
  // ends at the damage. The last three run past the end of the file, in the body, in the header or
  // by the stated length.
  const std::vector<Case> cases = {
      {"unknown record type", Record(3, "abcd") + good},
      {"event body too short", Record(kIPv4Event, EventBody(U2Event{}).substr(0, 51)) + good},
      {"packet body too short", Record(kPacket, std::string(27, '\0')) + good},
      {"extra data too short", Record(kExtraData, std::string(31, '\0')) + good},
      {"record cut by the end", good.substr(0, 30)},
      {"header cut by the end", good.substr(0, 5)},
      {"length beyond the end", Record(kIPv4Event, EventBody(U2Event{}), 0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    const Read read = ReadBytes(good + c.tail);
    EXPECT_TRUE(read.result.Failure) << c.name;
    // The number is that of the last alert read, here the good event in front of the tail.
    EXPECT_EQ(read.result.Warning, "Failed parsing Snort Unified2 alert file after alert #1") << c.name;
    EXPECT_EQ(read.alerts.size(), 1u) << c.name;
  }
  // An empty file ends on a record boundary, so it is no failure.
  const Read empty = ReadBytes("");
  EXPECT_FALSE(empty.result.Failure);
  EXPECT_TRUE(empty.alerts.empty());
}

// Only a damaged file has a microsecond field of a second or more; the time stays in range.
TEST(Unified2, MicrosecondsBeyondASecondStayInRange) {
  U2Event event;
  // Whole seconds are dropped and not carried over: 3,000,123 leaves 123 microseconds, or 123,000
  // ns, and the seconds stay at 1,700,000,000.
  event.microsecond = 3'000'123;
  const Read read = ReadBytes(Record(kIPv4Event, EventBody(event)));
  ASSERT_EQ(read.alerts.size(), 1u);
  EXPECT_EQ(read.alerts[0].timestamp.datetime.seconds, 1'700'000'000);
  EXPECT_EQ(read.alerts[0].timestamp.nanoseconds, 123'000);
}

TEST(Unified2, ProgressCanStopTheReading) {
  const std::string file = Record(kIPv4Event, EventBody(U2Event{})) + Record(kIPv4Event, EventBody(U2Event{}));
  tSnortAlertList alerts;
  std::vector<std::uint64_t> positions;
  const auto result = ReadUnified2Alerts(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), {}, alerts,
      [&](std::uint64_t position, std::uint64_t total) {
        EXPECT_EQ(total, file.size());
        positions.push_back(position);
        return false;
      });
  EXPECT_TRUE(result.Stopped);
  // The callback runs after a record is taken in, so the first alert is kept although the first
  // call already stops the reading.
  EXPECT_EQ(alerts.size(), 1u);
  // Positions are byte offsets behind the record: 8 bytes of header and 52 of body make 60.
  EXPECT_EQ(positions, std::vector<std::uint64_t>{60});
}

TEST(SnortFormat, DetectedByTheFirstBytes) {
  struct Case {
    std::string bytes;
    tSnortAlertFileFormat format;
  };
  // Strings with zero bytes need an explicit length, or they would end at the first zero. Text may
  // start with a UTF-8 or UTF-16 byte order mark, but not with a space, and "[**" is too short.
  // For Unified2 all four bytes count: 00 00 01 07 is type 263, not 7.
  const std::vector<Case> cases = {
      {"[**] [1:2:3]", sfTextAlerts},
      {"\xEF\xBB\xBF[**] [1", sfTextAlerts},
      {std::string("\xFF\xFE[\0*\0*\0]\0", 10), sfTextAlerts},
      {std::string("\xFE\xFF\0[\0*\0*\0]", 10), sfTextAlerts},
      {std::string("\0\0\0\x07", 4), sfUnified2},
      {std::string("\0\0\0\x02", 4), sfUnified2},
      {std::string("\0\0\0\x48", 4), sfUnified2},
      {std::string("\0\0\0\x68", 4), sfUnified2},
      {std::string("\0\0\0\x69", 4), sfUnified2},
      {std::string("\0\0\0\x6E", 4), sfUnified2},
      {std::string("\0\0\0\x03", 4), sfUnknownFormat},
      {std::string("\0\0\x01\x07", 4), sfUnknownFormat},
      {"[**", sfUnknownFormat},
      {" [**] [", sfUnknownFormat},
      {"", sfUnknownFormat},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectSnortAlertFormat(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                                                   c.bytes.size())),
              c.format)
        << c.bytes;
}

}  // namespace
}  // namespace vvd
