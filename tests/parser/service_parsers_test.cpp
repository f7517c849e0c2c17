#include "parser/service_parsers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_builder.h"
#include "parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;
using test::Hex;
using test::FromHex;
using test::Join;

// Parses bytes with parser P at offset; the parser reads from an exact-size heap copy.
template <class P>
using Parsed = test::ParsedAt<P, 4>;

struct ParsedRTPS {
  explicit ParsedRTPS(const Bytes& bytes, std::int64_t section = -1)
      : frame(bytes),
        parser(frame.span(), 0, section < 0 ? static_cast<std::uint32_t>(bytes.size()) : static_cast<std::uint32_t>(section),
               static_cast<std::uint32_t>(bytes.size()), 4) {
    result = parser.parse();
  }
  HeapFrame frame;
  tRTPSParser parser;
  tParseResult result = prNotParsed;
};

void Put16(Bytes& out, std::uint16_t value, bool bigEndian) {
  if (bigEndian) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  } else {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
  }
}

void Put32(Bytes& out, std::uint32_t value, bool bigEndian) {
  if (bigEndian) {
    Put16(out, static_cast<std::uint16_t>(value >> 16), true);
    Put16(out, static_cast<std::uint16_t>(value), true);
  } else {
    Put16(out, static_cast<std::uint16_t>(value), false);
    Put16(out, static_cast<std::uint16_t>(value >> 16), false);
  }
}

// ---------------------------------------------------------------------------------------------
// NTP

Bytes NTPPacket(std::uint8_t first) {
  Bytes out = {first, 2, 6, 0xEC};
  Put32(out, 0x00000100, true);       // root delay
  Put32(out, 0x00000200, true);       // root dispersion
  Put32(out, 0xC0000201, true);       // reference id
  Put32(out, 0x83AA7E80, true);       // reference: 1970-01-01 00:00:00
  Put32(out, 0, true);
  Put32(out, 0, true);                // origin: 0
  Put32(out, 0, true);
  Put32(out, 0x83AA7E81, true);       // receive: 00:00:01.5
  Put32(out, 0x80000000, true);
  Put32(out, 0x83AA7E82, true);       // transmit: 00:00:02.25
  Put32(out, 0x40000000, true);
  return out;
}

TEST(NTPParser, ClientRequest) {
  Parsed<tNTPParser> p(NTPPacket(0x23));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 5);
  EXPECT_EQ(p.parser.LeapIndicator(), nliNoWarning);
  EXPECT_EQ(p.parser.VersionNumber(), 4);
  EXPECT_EQ(p.parser.NTPMode(), ntmClient);
  EXPECT_EQ(p.parser.Stratum(), 2);
  EXPECT_EQ(p.parser.Poll(), 6);
  EXPECT_EQ(p.parser.Precision(), 0xEC);
  EXPECT_EQ(p.parser.RootDelay(), 0x100u);
  EXPECT_EQ(p.parser.RootDispersion(), 0x200u);
  EXPECT_EQ(p.parser.ReferenceID(), 0xC0000201u);
  EXPECT_EQ(p.parser.ReferenceTimestamp().datetime.seconds, 0);
  EXPECT_EQ(p.parser.ReceiveTimestamp().datetime.seconds, 1);
  EXPECT_EQ(p.parser.ReceiveTimestamp().nanoseconds, 500'000'000);
  EXPECT_EQ(p.parser.TransmitTimestamp().datetime.seconds, 2);
  EXPECT_EQ(p.parser.TransmitTimestamp().nanoseconds, 250'000'000);
  EXPECT_EQ(p.parser.LayerSize(), 48u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 48}));
}

TEST(NTPParser, LeapAndModeValues) {
  const tNTPMode modes[] = {ntmReserved, ntmSymActive, ntSymPassive, ntmClient,
                            ntmServer,   ntmBroadcast, ntmNTPControlMsg, ntmReservedPrivate};
  for (std::uint8_t mode = 0; mode < 8; ++mode)
    EXPECT_EQ(Parsed<tNTPParser>(NTPPacket(static_cast<std::uint8_t>(0x18 | mode))).parser.NTPMode(), modes[mode]);
  EXPECT_EQ(Parsed<tNTPParser>(NTPPacket(0xDC)).parser.LeapIndicator(), nliUnknown);
  EXPECT_EQ(Parsed<tNTPParser>(NTPPacket(0x5C)).parser.LeapIndicator(), nli61Seconds);
  Bytes shortPacket = NTPPacket(0x23);
  shortPacket.pop_back();
  EXPECT_EQ(Parsed<tNTPParser>(shortPacket).result, prFailUndersize);
}

// ---------------------------------------------------------------------------------------------
// RTPS

Bytes RTPSHeader() {
  Bytes out = {'R', 'T', 'P', 'S', 2, 1, 1, 1};
  Put32(out, 0xC0A87A01, true);
  Put32(out, 0x00003A4C, true);
  Put32(out, 0x00000001, true);
  return out;
}

// A DATA submessage: flags (E = 1, Q = 2, D = 4), reader 0, the writer given, sequence 1,
// inline QoS bytes (already encoded), encapsulation, then the body. The length is set from
// the content unless given.
Bytes DataSubmessage(std::uint8_t flags, std::uint32_t writer, const Bytes& inlineQos, std::uint16_t encapsulation,
                     const Bytes& body, std::optional<std::uint16_t> length = {}) {
  const bool be = (flags & 1) == 0;
  Bytes content;
  Put16(content, 0, be);
  Put16(content, 16, be);
  Put32(content, 0, true);
  Put32(content, writer, true);
  Put32(content, 0, be);
  Put32(content, 1, be);
  content = Join(content, inlineQos);
  Put16(content, encapsulation, true);
  Put16(content, 0, true);
  content = Join(content, body);
  Bytes out = {kRTPSSubmessageData, flags};
  Put16(out, length.value_or(static_cast<std::uint16_t>(content.size())), be);
  return Join(out, content);
}

Bytes Parameter(std::uint16_t type, const Bytes& data, bool be) {
  Bytes out;
  Put16(out, type, be);
  Put16(out, static_cast<std::uint16_t>(data.size()), be);
  return Join(out, data);
}

TEST(RTPSParser, PingAsCaptured) {
  ParsedRTPS p(FromHex("52545053020101014e44445350494e47"));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.IsPing());
  EXPECT_TRUE(p.parser.SubMessages().empty());
  EXPECT_EQ(p.parser.MajorVersion(), 2);
  EXPECT_EQ(p.parser.MinorVersion(), 1);
  EXPECT_EQ(p.parser.VendorID(), 0x0101);
  EXPECT_EQ(p.parser.OSILayer(), 7);
  EXPECT_EQ(p.parser.LayerSize(), 16u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 16}));
}

TEST(RTPSParser, DiscoveryWriterFillsTheParameterList) {
  // INFO_TS, then DATA from the participant announcer (0x100C2) in little-endian with a
  // PL_CDR_LE parameter list: the parameters go to DataList, nothing to Data.
  Bytes info = {0x09, 0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes params = Join(Join(Parameter(0x0050, Bytes(16, 0xAB), false), Parameter(0x0015, {2, 1, 0, 0}, false)),
                            Parameter(0x0001, {}, false));
  const Bytes bytes = Join(Join(RTPSHeader(), info), DataSubmessage(0x05, 0x000100C2, {}, 0x0003, params));
  ParsedRTPS p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_FALSE(p.parser.IsPing());
  EXPECT_EQ(p.parser.GUIDHostID(), 0xC0A87A01u);
  EXPECT_EQ(p.parser.GUIDAppID(), 0x00003A4Cu);
  EXPECT_EQ(p.parser.GUIDCounter(), 1u);
  ASSERT_EQ(p.parser.SubMessages().size(), 2u);
  EXPECT_EQ(p.parser.SubMessages()[0].MessageID, 0x09);
  const tRTPSSubMessage& data = p.parser.SubMessages()[1];
  EXPECT_EQ(data.MessageID, kRTPSSubmessageData);
  EXPECT_EQ(data.Flags, (tRTPSSubMessageFlagSet{rtpsfEndianess}));
  EXPECT_EQ(data.Offset, 32u);
  const tRTPSDataMessage& message = data.DataMessage;
  EXPECT_EQ(message.LenQoS, 16);
  EXPECT_EQ(message.WriterEntity, 0x000100C2u);
  EXPECT_EQ(message.WriterSeq, 1u);
  EXPECT_EQ(message.EncapsulationKind, 3);
  ASSERT_EQ(message.DataList.size(), 3u);
  EXPECT_EQ(message.DataList[0].DataType, 0x0050);
  EXPECT_EQ(message.DataList[0].Available, 16);
  EXPECT_EQ(message.DataList[1].DataType, 0x0015);
  EXPECT_EQ(Bytes(message.DataList[1].Data.begin(), message.DataList[1].Data.end()), Hex({2, 1, 0, 0}));
  EXPECT_EQ(message.DataList[2].DataType, 1);
  EXPECT_TRUE(message.Data.empty());
  EXPECT_EQ(p.parser.LayerSize(), bytes.size());
}

TEST(RTPSParser, UserDataWithInlineQoS) {
  // Big-endian DATA with inline QoS (a key hash, then the sentinel) from a user writer.
  const Bytes qos = Join(Parameter(0x0070, Bytes(16, 0x11), true), Parameter(0x0001, {}, true));
  const Bytes body = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  const Bytes bytes = Join(RTPSHeader(), DataSubmessage(0x06, 0x00000102, qos, 0x0000, body));
  ParsedRTPS p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.SubMessages().size(), 1u);
  const tRTPSDataMessage& message = p.parser.SubMessages()[0].DataMessage;
  ASSERT_EQ(message.InlineQoSList.size(), 2u);
  EXPECT_EQ(message.InlineQoSList[0].DataType, 0x0070);
  EXPECT_EQ(message.InlineQoSList[0].DataLength, 16);
  EXPECT_EQ(message.WriterSeq, 1u);
  EXPECT_TRUE(message.DataList.empty());
  EXPECT_EQ(Bytes(message.Data.begin(), message.Data.end()), body);
}

TEST(RTPSParser, WalksStayInsideTheirSubmessage) {
  // Inline QoS without a sentinel whose last parameter claims more than the submessage holds:
  // the walk ends at the submessage's end, the entry's data is capped.
  Bytes qos = Parameter(0x0070, Bytes(4, 0x11), true);
  Put16(qos, 0x0071, true);
  Put16(qos, 200, true);
  qos = Join(qos, Bytes(6, 0x22));
  Bytes sub = {kRTPSSubmessageData, 0x02};
  Bytes content;
  Put16(content, 0, true);
  Put16(content, 16, true);
  Put32(content, 0, true);
  Put32(content, 0x102, true);
  Put32(content, 0, true);
  Put32(content, 7, true);
  content = Join(content, qos);
  Put16(sub, static_cast<std::uint16_t>(content.size()), true);
  sub = Join(sub, content);
  // A second submessage follows; the walk must not run into it.
  const Bytes next = {0x09, 0x00, 0x00, 0x08, 9, 9, 9, 9, 9, 9, 9, 9};
  const Bytes bytes = Join(Join(RTPSHeader(), sub), next);
  ParsedRTPS p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.SubMessages().size(), 2u);
  const tRTPSDataMessage& message = p.parser.SubMessages()[0].DataMessage;
  ASSERT_EQ(message.InlineQoSList.size(), 2u);
  EXPECT_EQ(message.InlineQoSList[1].DataLength, 200);
  EXPECT_EQ(message.InlineQoSList[1].Available, 6);
  EXPECT_EQ(message.EncapsulationKind, 0);
  EXPECT_TRUE(message.Data.empty());
  EXPECT_EQ(p.parser.SubMessages()[1].MessageID, 0x09);
}

TEST(RTPSParser, IncompleteSubmessagesAreNotKept) {
  // The DATA submessage claims 100 bytes more than the section holds.
  const Bytes data = DataSubmessage(0x05, 0x102, {}, 1, Bytes(8, 0), 136);
  const Bytes bytes = Join(RTPSHeader(), data);
  ParsedRTPS p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.SubMessages().empty());
  EXPECT_EQ(p.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(p.parser.LayerSize(), bytes.size());
  // The section (UDP payload) ends before the captured bytes: the rest is not RTPS.
  const Bytes info = {0x09, 0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes framed = Join(Join(RTPSHeader(), info), Bytes(6, 0));
  ParsedRTPS q(framed, 32);
  ASSERT_EQ(q.result, prSuccess);
  EXPECT_EQ(q.parser.SubMessages().size(), 1u);
  EXPECT_EQ(q.parser.LayerSize(), 32u);
  // A length of 0 runs to the end of the message.
  const Bytes open = Join(RTPSHeader(), DataSubmessage(0x01, 0x102, {}, 1, Bytes(6, 0x33), 0));
  ParsedRTPS r(open);
  ASSERT_EQ(r.parser.SubMessages().size(), 1u);
  EXPECT_EQ(r.parser.SubMessages()[0].Available, open.size() - 24);
  EXPECT_EQ(r.parser.SubMessages()[0].DataMessage.Data.size(), 6u);
  // Also when the message is longer than 65,535 bytes (the datagram of a packet captured before
  // offloading cut it, whose IP length field is 0).
  const Bytes large = Join(RTPSHeader(), DataSubmessage(0x01, 0x102, {}, 1, Bytes(70'000, 0x33), 0));
  ParsedRTPS s(large);
  ASSERT_EQ(s.parser.SubMessages().size(), 1u);
  EXPECT_EQ(s.parser.SubMessages()[0].Available, large.size() - 24);
  EXPECT_EQ(s.parser.SubMessages()[0].DataMessage.Data.size(), 70'000u);
  EXPECT_EQ(s.parser.getDiagnosticMsgCount(), 0u);
  EXPECT_EQ(ParsedRTPS(Bytes{'R', 'T', 'P', 'S', 2, 1, 1}).result, prFailUndersize);
}

// ---------------------------------------------------------------------------------------------
// HSRP

TEST(HSRPParser, HelloInStateActive) {
  const Bytes bytes = Hex({0, 0, 16, 3, 10, 120, 1, 0, 'c', 'i', 's', 'c', 'o', 0, 0, 0, 192, 168, 0, 254});
  Parsed<tHSRPParser> p(bytes);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 5);
  EXPECT_EQ(p.parser.OpCode(), hoHello);
  EXPECT_EQ(p.parser.State(), hsActive);
  EXPECT_EQ(p.parser.HelloTime(), 3);
  EXPECT_EQ(p.parser.HoldTime(), 10);
  EXPECT_EQ(p.parser.Priority(), 120);
  EXPECT_EQ(p.parser.Group(), 1);
  EXPECT_EQ(p.parser.AuthData(), (tHSRPAuthData{'c', 'i', 's', 'c', 'o', 0, 0, 0}));
  EXPECT_EQ(p.parser.VirtualIP().ValueAsLong, 0xC0A800FEu);
  EXPECT_EQ(p.parser.LayerSize(), 20u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 20}));
}

TEST(HSRPParser, AdvertiseStatesAndShortMessages) {
  Parsed<tHSRPParser> adv(Hex({0, 3, 0, 1, 0, 10, 8, 0, 0, 2, 0, 1, 0, 0, 0, 0}));
  ASSERT_EQ(adv.result, prSuccess);
  EXPECT_EQ(adv.parser.OpCode(), hoAdvertise);
  EXPECT_EQ(adv.parser.State(), hsStandby);
  EXPECT_EQ(adv.parser.AdvTLVType(), 1);
  EXPECT_EQ(adv.parser.AdvTLVLength(), 10);
  EXPECT_EQ(adv.parser.AdvActiveGroupCount(), 2);
  EXPECT_EQ(adv.parser.AdvPassiveGroupCount(), 1);
  EXPECT_EQ(adv.parser.LayerSize(), 16u);
  const std::pair<int, tHSRPState> states[] = {{0, hsInitial}, {1, hsLearn}, {2, hsListen}, {4, hsSpeak},
                                               {8, hsStandby}, {16, hsActive}, {3, hsUnknown}, {32, hsUnknown}};
  for (const auto& [value, state] : states) EXPECT_EQ(tHSRPParser::StateOf(static_cast<std::uint8_t>(value)), state);
  EXPECT_EQ(Parsed<tHSRPParser>(Bytes(19, 0)).result, prFailUndersize);
  EXPECT_EQ(Parsed<tHSRPParser>(Hex({0, 3, 0, 1, 0, 10, 8, 0, 0, 2, 0, 1, 0, 0, 0})).result, prFailUndersize);
  EXPECT_FALSE(Parsed<tHSRPParser>(Hex({0, 4})).plausible);
  EXPECT_FALSE(Parsed<tHSRPParser>(Hex({1, 0})).plausible);
  EXPECT_FALSE(Parsed<tHSRPParser>(Hex({0})).plausible);
}

// ---------------------------------------------------------------------------------------------
// NetFlow

Bytes NetFlowHeader(std::uint16_t version, std::uint16_t count, std::uint16_t sampling = 0) {
  Bytes out;
  Put16(out, version, true);
  Put16(out, count, true);
  Put32(out, 123456, true);
  Put32(out, 1700000000, true);
  Put32(out, 500, true);
  Put32(out, 77, true);
  out.push_back(1);
  out.push_back(2);
  Put16(out, sampling, true);
  return out;
}

Bytes NetFlowRecord(std::uint8_t last, std::uint8_t tcpFlags) {
  Bytes out = {10, 0, 0, last, 10, 0, 1, last, 10, 0, 0, 254};
  Put16(out, 3, true);
  Put16(out, 4, true);
  Put32(out, 12, true);
  Put32(out, 3400, true);
  Put32(out, 1000, true);
  Put32(out, 2000, true);
  Put16(out, 51000, true);
  Put16(out, 443, true);
  out.push_back(0);
  out.push_back(tcpFlags);
  out.push_back(6);
  out.push_back(0x10);
  Put16(out, 64512, true);
  Put16(out, 15169, true);
  out.push_back(24);
  out.push_back(16);
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST(NetFlowParser, VersionFiveWithTwoRecords) {
  const Bytes bytes = Join(Join(NetFlowHeader(5, 2, 0x4064), NetFlowRecord(1, 0x12)), NetFlowRecord(2, 0x11));
  Parsed<tNetFlowParser> p(bytes);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 5);
  EXPECT_EQ(p.parser.NetFlowVersion(), 5);
  const tNetFlowV5Header& header = p.parser.NetFlowV5Header();
  EXPECT_EQ(header.RecordCount, 2);
  EXPECT_EQ(header.SystemUptime, 123456u);
  EXPECT_EQ(header.UnixSeconds, 1700000000u);
  EXPECT_EQ(header.UnixNanoSeconds, 500u);
  EXPECT_EQ(header.FlowSequence, 77u);
  EXPECT_EQ(header.EngineType, 1);
  EXPECT_EQ(header.EngineID, 2);
  EXPECT_EQ(header.SamplingMode, nfsmPacketInterval);
  EXPECT_EQ(header.SamplingInterval, 100);
  ASSERT_EQ(p.parser.NetFlowV5Records().size(), 2u);
  const tNetFlowV5Record& r = p.parser.NetFlowV5Records()[1];
  EXPECT_EQ(r.SourceAddress.ValueAsLong, 0x0A000002u);
  EXPECT_EQ(r.DestinationAddress.ValueAsLong, 0x0A000102u);
  EXPECT_EQ(r.NextHop.ValueAsLong, 0x0A0000FEu);
  EXPECT_EQ(r.SNMPInputInterfaceId, 3);
  EXPECT_EQ(r.SNMPOutputInterfaceId, 4);
  EXPECT_EQ(r.FlowPacketCount, 12u);
  EXPECT_EQ(r.FlowPacketOctets, 3400u);
  EXPECT_EQ(r.FlowFirstSysUptime, 1000u);
  EXPECT_EQ(r.FlowLastSysUptime, 2000u);
  EXPECT_EQ(r.SourcePort, 51000);
  EXPECT_EQ(r.DestinationPort, 443);
  EXPECT_EQ(r.TCPFlags, (tTCPFlagSet{tcpACK, tcpFIN}));
  EXPECT_EQ(p.parser.NetFlowV5Records()[0].TCPFlags, (tTCPFlagSet{tcpACK, tcpSYN}));
  EXPECT_EQ(r.IPProtocolType, 6);
  EXPECT_EQ(r.IPToS, 0x10);
  EXPECT_EQ(r.SourceAS, 64512);
  EXPECT_EQ(r.DestinationAS, 15169);
  EXPECT_EQ(r.SourceMask, 24);
  EXPECT_EQ(r.DestinationMask, 16);
  EXPECT_EQ(p.parser.LayerSize(), 120u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 120}));
}

TEST(NetFlowParser, RecordsThatDoNotFitLeaveTheHeaderAndPayload) {
  const Bytes bytes = Join(Join(NetFlowHeader(5, 3, 0x8000), NetFlowRecord(1, 0)), NetFlowRecord(2, 0));
  Parsed<tNetFlowParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.NetFlowV5Header().SamplingMode, nfsmRandom);
  EXPECT_TRUE(p.parser.NetFlowV5Records().empty());
  EXPECT_EQ(p.parser.LayerSize(), 24u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 24}));
  EXPECT_EQ(p.parser.getDiagnosticMsgCount(), 1u);
  // Thirty records (a full export) stay inside the object; more are kept too.
  Bytes full = NetFlowHeader(5, 31);
  for (int i = 0; i < 31; ++i) full = Join(full, NetFlowRecord(static_cast<std::uint8_t>(i), 0));
  Parsed<tNetFlowParser> many(full);
  ASSERT_EQ(many.result, prSuccess);
  EXPECT_EQ(many.parser.NetFlowV5Records().size(), 31u);
  EXPECT_EQ(many.parser.NetFlowV5Records()[30].SourceAddress.ValueAsLong, 0x0A00001Eu);
}

TEST(NetFlowParser, OtherVersionsAndShortHeaders) {
  Parsed<tNetFlowParser> v9(Join(Hex({0, 9, 0, 1}), Bytes(30, 0)));
  EXPECT_FALSE(v9.plausible);
  ASSERT_EQ(v9.result, prSuccess);
  EXPECT_EQ(v9.parser.NetFlowVersion(), 9);
  EXPECT_EQ(v9.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 2}));
  EXPECT_EQ(Parsed<tNetFlowParser>(Hex({0})).result, prFailUndersize);
  EXPECT_EQ(Parsed<tNetFlowParser>(Join(Hex({0, 5}), Bytes(21, 0))).result, prFailUndersize);
}


// ---------------------------------------------------------------------------------------------
// Messages as captured (bytes from the corpus)

TEST(CapturedServices, NTPAndHSRP) {
  Parsed<tNTPParser> ntp(FromHex("230207eb00000450000003ab83bc03dfd94f51c33165b860d944575530336fd0d944575531b4e978d94f51f42d26e2f4"));
  ASSERT_EQ(ntp.result, prSuccess);
  EXPECT_EQ(ntp.parser.NTPMode(), ntmClient);
  EXPECT_EQ(ntp.parser.VersionNumber(), 4);
  EXPECT_EQ(ntp.parser.TransmitTimestamp().asFullString(), "2015-07-14 09:16:36.176374611");
  Parsed<tHSRPParser> hsrp(FromHex("000004030ac80100636973636f000000c0a80001"));
  EXPECT_TRUE(hsrp.plausible);
  ASSERT_EQ(hsrp.result, prSuccess);
  EXPECT_EQ(hsrp.parser.State(), hsSpeak);
  EXPECT_EQ(hsrp.parser.Priority(), 200);
  EXPECT_EQ(hsrp.parser.VirtualIP().ValueAsLong, 0xC0A80001u);
}

}  // namespace
}  // namespace vvd
